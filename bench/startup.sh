#!/bin/sh
# Start-up and request cost: brixvale's commands that make no request next to
# a bare C++ hello, and one tool call next to curl making the same POST to a
# local server. See bench/startup.py for what is measured.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIXVALE_TESTS=OFF -DBRIXVALE_BENCH=ON >/dev/null
cmake --build build-release >/dev/null
PORT=${PORT:-18765}
python3 bench/replies.py "$PORT" >/dev/null &
SERVER=$!
trap 'kill $SERVER 2>/dev/null' EXIT
sleep 0.5
python3 bench/startup.py "$PWD/build-release/brixvale" "$PWD/build-release/bench/bench_hello" "$PORT"
