#!/bin/sh
# Checks what the tools keep: the layout of .clang-format and the checks of
# .clang-tidy, over src/, tests/, fuzz/ and bench/. Any finding fails the run.
#   scripts/lint.sh          check both
#   scripts/lint.sh --fix    lay the files out with clang-format first, then check
# clang-tidy reads the compile commands of build-lint/, a configure-only clang
# tree with the fuzz targets and the benchmark programs in it (nothing is
# built). A source that is in none of them (bench/json_speed.cpp without
# RapidJSON) gets the layout check only.
set -e
cd "$(dirname "$0")/.."
BUILD=build-lint

sources=$(git ls-files --cached --others --exclude-standard -- \
  'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'fuzz/*.cpp' 'fuzz/*.h' 'bench/*.cpp' 'bench/*.h')

status=0
if [ "$1" = "--fix" ]; then
  echo "$sources" | xargs clang-format -i
fi
# Each file that differs is shown as the change clang-format would make.
mkdir -p "$BUILD"
if ! echo "$sources" | xargs clang-format --dry-run 2>"$BUILD/format.log"; then
  cat "$BUILD/format.log"
  echo "clang-format: failed"
  exit 1
fi
unformatted=$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' "$BUILD/format.log" |
  sort -u)
if [ -z "$unformatted" ]; then
  echo "clang-format: $(echo "$sources" | wc -l) files laid out"
else
  for f in $unformatted; do clang-format "$f" | diff -u --label "$f" --label "$f (clang-format)" "$f" - || true; done
  echo "clang-format: $(echo "$unformatted" | wc -l) files differ from the layout above (scripts/lint.sh --fix applies it)"
  status=1
fi

# No precompiled header: it is never built here, and each file must name
# what it includes.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DBRIXVALE_FUZZ=ON -DBRIXVALE_BENCH=ON \
  -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON >/dev/null
units=$(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$BUILD/compile_commands.json" |
  awk -v root="$(pwd)/" 'index($0, root) == 1 && substr($0, length(root) + 1) ~ /^(src|tests|fuzz|bench)\//' |
  sort -u)
# A header's finding comes once per file that includes it: each is shown once.
if echo "$units" | xargs -P "$(nproc)" -n 1 sh -c \
    'out=$(clang-tidy -p "$0" --quiet "$1" 2>&1) || { printf "%s\n" "$out"; exit 1; }' "$BUILD" >"$BUILD/tidy.log"; then
  echo "clang-tidy: $(echo "$units" | wc -l) files pass"
else
  grep -v -E '^([0-9]+ (warning|error)s? .*(generated|as error)|Error while processing )' "$BUILD/tidy.log" |
    awk '/^([^ ].*:[0-9]+:[0-9]+: )?(warning|error): / { show = !seen[$0]++ } show'
  echo "clang-tidy: findings above"
  status=1
fi
exit $status
