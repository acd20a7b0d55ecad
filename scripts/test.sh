#!/bin/sh
# Builds and runs the whole test suite. With CI set, a compiler warning
# fails the build, and line tables are all the debug information it carries
# (full debug information costs a third of each compile).
set -e
cd "$(dirname "$0")/.."
if [ -n "$CI" ]; then
  set -- -DBRIXVALE_WERROR=ON "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build
cd build && ctest --output-on-failure -j"$(nproc)"
