#!/bin/sh
# Large replies, a large upload and an HTTPS call next to curl, and masking
# on large hostile error replies (see bench/large.py; PIECES=masking,shapes runs only
# those), then the JSON decoder on a 100 MB reply next to RapidJSON
# when its headers are installed (apt-get install rapidjson-dev; benchmark
# only, never a dependency of the build). BEFORE=path/to/brixvale adds
# another build to compare with.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIXVALE_TESTS=OFF -DBRIXVALE_BENCH=ON >/dev/null
cmake --build build-release >/dev/null
PORT=${PORT:-18766}
TLS_PORT=${TLS_PORT:-18767}
FIXTURES=$PWD/tests/fixtures/tls
log=$(mktemp)
tls_log=$(mktemp)
python3 bench/replies.py "$PORT" >"$log" 2>&1 &
SERVER=$!
build-release/bench/bench_tls_peer "$TLS_PORT" "$FIXTURES/server.pem" "$FIXTURES/server.key" >"$tls_log" 2>&1 &
TLS=$!
trap 'kill $SERVER $TLS 2>/dev/null; rm -f "$log" "$tls_log"' EXIT
until grep -q ready "$log" && grep -q ready "$tls_log"; do
  kill -0 $SERVER 2>/dev/null && kill -0 $TLS 2>/dev/null || { cat "$log" "$tls_log"; exit 1; }
  sleep 0.2
done
python3 bench/large.py "$PWD/build-release/brixvale" "$PORT" "$TLS_PORT" "$FIXTURES"
case ${PIECES:-large} in
*large*) ;;
*) exit 0 ;;
esac
if [ -x build-release/bench/bench_json ]; then
  doc=$(mktemp)
  curl -s -X POST -d '{}' -o "$doc" "http://127.0.0.1:$PORT/internal/tools/reply_100mb/execute"
  build-release/bench/bench_json "$doc"
  rm -f "$doc"
else
  echo "JSON decoder next to RapidJSON: skipped (apt-get install rapidjson-dev, then run again)"
fi
