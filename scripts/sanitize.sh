#!/bin/sh
# Builds everything with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), runs the whole test suite there,
# then the program and the test programs whose threads meet under
# ThreadSanitizer (build-tsan/; tests/CMakeLists.txt names them), then fuzzes
# every target under fuzz/ for FUZZ_SECONDS (default 25) each from its seed
# corpus. Any sanitizer report, crash or broken property fails the run; the
# input that broke a target is kept in build-asan/fuzz-artifacts/.
#   scripts/sanitize.sh           build, test and fuzz
#   scripts/sanitize.sh --build   only build both trees (CI builds them beside
#                                 the suite's tests; see .ci/run)
# With CI set, a compiler warning fails the build.
set -e
cd "$(dirname "$0")/.."
BUILD=build-asan

if [ "$1" = "--fuzz-one" ]; then
  name=$2
  mkdir -p "$BUILD/fuzz-work/$name" "$BUILD/fuzz-artifacts" "$BUILD/fuzz-logs"
  log=$BUILD/fuzz-logs/$name.log
  # New inputs go to the work directory; the seeds in the repository stay as they are.
  if "$BUILD/fuzz/${name}_fuzz" -max_total_time="${FUZZ_SECONDS:-25}" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$BUILD/fuzz-artifacts/$name-" "$BUILD/fuzz-work/$name" "fuzz/corpus/$name" >"$log" 2>&1; then
    echo "fuzz $name: passed, $(grep -o 'Done [0-9]* runs' "$log" | tail -1)"
  else
    echo "fuzz $name: FAILED"
    tail -n 60 "$log"
    exit 1
  fi
  exit 0
fi

# Assertions on; -O1 with line tables builds faster than -O2 -g and still
# gives exact stack traces. ThreadSanitizer cannot share a build with
# AddressSanitizer: it has a tree of its own.
mode=$1
werror=OFF
if [ -n "$CI" ]; then werror=ON; fi
for tree in "$BUILD -DBRIXVALE_FUZZ=ON" "build-tsan -DBRIXVALE_SANITIZE_THREAD=ON"; do
  set -- $tree
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
    -DCMAKE_CXX_COMPILER=clang++ -DBRIXVALE_WERROR=$werror "$2" >/dev/null
  cmake --build "$1" --parallel "$(nproc)"
done
if [ "$mode" = "--build" ]; then exit 0; fi

(cd "$BUILD" && ctest --output-on-failure -j"$(nproc)")
(cd build-tsan && ctest --output-on-failure -j"$(nproc)")

targets=$(cd fuzz/corpus && ls)
count=$(echo "$targets" | wc -l)
if echo "$targets" | xargs -P "$(nproc)" -n 1 "$0" --fuzz-one; then
  echo "fuzz: $count passed, 0 failed"
else
  echo "fuzz: a target failed (see above)"
  exit 1
fi
