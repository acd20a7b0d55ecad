#!/bin/sh
# Start-up and request cost: median wall time of `brixvale --version` next to a bare `true`, and of one
# tool call against a local server next to curl making the same POST.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIXVALE_TESTS=OFF >/dev/null
cmake --build build-release >/dev/null
BIN=$PWD/build-release/brixvale
PORT=${PORT:-18765}
python3 bench/fake_backend.py "$PORT" &
SERVER=$!
trap 'kill $SERVER 2>/dev/null' EXIT
sleep 0.5
python3 - "$BIN" "$PORT" <<'PY'
import os, statistics, subprocess, sys, time
bin, port = sys.argv[1], sys.argv[2]
env = dict(os.environ, HOME="/tmp", BRIXVALE_TOKEN="bxv_u_bench", BRIXVALE_NO_UPDATE_CHECK="1",
           BRIXVALE_NO_AGENT_SKILLS="1", BRIXVALE_BACKEND_URL=f"http://127.0.0.1:{port}")
def median_ms(cmd, n=200):
    times = []
    for _ in range(n):
        t = time.perf_counter()
        subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        times.append((time.perf_counter() - t) * 1000)
    return statistics.median(times)
url = f"http://127.0.0.1:{port}/internal/tools/list_tasks/execute"
rows = [
    ("true", ["true"]),
    ("brixvale --version", [bin, "--version"]),
    ("brixvale help", [bin, "help"]),
    ("curl POST", ["curl", "-s", "-X", "POST", "-H", "Content-Type: application/json",
                   "-d", '{"arguments":{}}', url]),
    ("brixvale tool exec", [bin, "tool", "exec", "list_tasks"]),
]
for name, cmd in rows:
    print(f"{name:24s} {median_ms(cmd):8.3f} ms")
PY
