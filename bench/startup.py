#!/usr/bin/env python3
"""Start-up and request cost of brixvale, measured side by side.

Runs every command of the table in interleaved rounds (the order shuffled in
each round, so a burst of load on the machine hits all rows alike) and prints
per command the median wall time, the median peak resident memory and, when
valgrind is installed, the instructions executed (a count that machine load
does not change). Usage: startup.py BIN HELLO PORT; RUNS sets the rounds
(default 200), INSTRUCTIONS=0 skips valgrind.
"""
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

bin_path, hello, port = sys.argv[1], sys.argv[2], sys.argv[3]
runs = int(os.environ.get("RUNS", "200"))
curl = shutil.which("curl")
url = f"http://127.0.0.1:{port}/internal/tools/list_tasks/execute"
env = {
    "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
    "HOME": os.environ.get("BENCH_HOME", "/tmp"),
    "BRIXVALE_TOKEN": "bxv_u_bench",
    "BRIXVALE_NO_UPDATE_CHECK": "1",
    "BRIXVALE_NO_AGENT_SKILLS": "1",
    "BRIXVALE_BACKEND_URL": f"http://127.0.0.1:{port}",
}
# (label, argv, makes a request)
rows = [
    ("hello (bare C++)", [hello], False),
    ("brixvale --version", [bin_path, "--version"], False),
    ("brixvale help", [bin_path, "help"], False),
    ("brixvale __complete tas", [bin_path, "__complete", "tas"], False),
    ("curl POST", [curl, "-s", "-X", "POST", "-H", "Content-Type: application/json",
                   "-d", '{"arguments":{}}', url], True),
    ("brixvale tool exec", [bin_path, "tool", "exec", "list_tasks"], True),
]
quiet = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
         (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]


def run_once(argv):
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, env, file_actions=quiet)
    _, status, _ = os.wait4(pid, 0)
    return (time.perf_counter() - start) * 1000, os.waitstatus_to_exitcode(status)


def instructions(argv):
    if os.environ.get("INSTRUCTIONS") == "0" or not shutil.which("valgrind"):
        return None
    out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + argv,
                         env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True).stderr
    m = re.search(r"Collected : (\d+)", out)
    return int(m.group(1)) if m else None


# A child spawned from here starts out sharing this process's memory, which
# its peak would count: GNU time forks from its own small image instead.
def peak_kb(argv, n=20):
    if not os.path.exists("/usr/bin/time"):
        return None
    peaks = []
    with tempfile.NamedTemporaryFile("r") as report:
        for _ in range(n):
            subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + argv, env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            report.seek(0)
            peaks.append(int(report.read().split()[-1]))
    return int(statistics.median(peaks))


for label, argv, _ in rows:
    _, code = run_once(argv)
    if code != 0:
        sys.exit(f"{label}: exit status {code}; is the server up?")

times = {label: [] for label, _, _ in rows}
for _ in range(runs):
    order = list(rows)
    random.shuffle(order)
    for label, argv, _ in order:
        times[label].append(run_once(argv)[0])

median = {label: statistics.median(v) for label, v in times.items()}
base, ref = median["hello (bare C++)"], median["curl POST"]
print(f"{runs} interleaved runs each")
print(f"{'command':26s} {'median ms':>10s} {'compared':>12s} {'peak KB':>9s} {'instructions':>14s}")
for label, argv, request in rows:
    m = median[label]
    if label.startswith("hello") or label.startswith("curl"):
        cmp = ""
    elif request:
        cmp = f"{m / ref:.2f}x curl"
    else:
        cmp = f"{m - base:+.3f} ms"
    ins = instructions(argv)
    ins_text = f"{ins:,}" if ins is not None else "-"
    peak = peak_kb(argv)
    peak_text = str(peak) if peak is not None else "-"
    print(f"{label:26s} {m:10.3f} {cmp:>12s} {peak_text:>9s} {ins_text:>14s}")

worst = max(median[label] - base for label, _, request in rows if not request and not label.startswith("hello"))
ratio = median["brixvale tool exec"] / ref
print(f"target: no-request commands within 1 ms of hello: {'met' if worst <= 1 else 'MISSED'} (worst {worst:+.3f} ms)")
print(f"target: tool call within 1.2x curl: {'met' if ratio <= 1.2 else 'MISSED'} ({ratio:.2f}x)")
