#!/usr/bin/env python3
"""Large replies, a large upload and an HTTPS call: brixvale next to curl
fetching or sending the same bytes, against bench/replies.py, in one run.

For each piece of work the commands run in interleaved rounds (the order
shuffled each round); per command the median wall time (net of the cost of
starting a program through the harness) and the median peak resident memory
(GNU time's %M) are printed, with the ratio to curl and the targets.
Masking: a 500 whose body is a seed of the masking fuzz target (hostile
shapes among them; PIECES=masking) or a shape of bench/masking_shapes.py
(PIECES=shapes) at 4 and at 16 MiB, masked for the error line. Per shape its
peak must stay within 6 times the body plus 50 MB, and its CPU time (user and
system) be linear: 16 MiB at most 4.5 times 4 MiB, medians of the rounds; one
line per shape says PASS or FAIL.
Usage: large.py BIN PORT TLS_PORT FIXTURES; RUNS sets the rounds (default 5;
the HTTPS call runs 6 times as many; masking 3, as one run is too noisy for
its ratio), BEFORE names another brixvale binary to measure beside (e.g. a build of the previous commit),
PIECES (default large,masking,shapes) names those to run; SHAPES=a,b runs only
those shapes; a masking run past MASKING_LIMIT seconds (default 120) is stopped
and fails its shape.
"""
import os, random, shutil, statistics, subprocess, sys, tempfile, time

import masking_shapes

bin_path, port, tls_port, fixtures = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
before = os.environ.get("BEFORE")
runs = int(os.environ.get("RUNS", "5"))
pieces_wanted = os.environ.get("PIECES", "large,masking,shapes").split(",")
curl = shutil.which("curl")
work = tempfile.mkdtemp(prefix="brixvale-bench-")
MB = 1 << 20


def env_for(base, extra=None):
    e = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work, "BRIXVALE_TOKEN": "bxv_u_bench",
         "BRIXVALE_NO_UPDATE_CHECK": "1", "BRIXVALE_NO_AGENT_SKILLS": "1", "BRIXVALE_BACKEND_URL": base}
    e.update(extra or {})
    return e


plain = f"http://127.0.0.1:{port}"
secure = f"https://localhost:{tls_port}"
tool = lambda base, name: f"{base}/internal/tools/{name}/execute"

def brixvale_builds():
    yield "brixvale", bin_path
    if before:
        yield "before", before


def cmd(argv, env, stdin=None, fails=False):
    return {"argv": argv, "env": env, "stdin": stdin, "fails": fails}


def curl_post(url, data=("-d", '{"arguments":{}}'), extra=(), fails=False):
    return cmd([curl, "-s", "-o", "/dev/null", "-X", "POST", "-H", "Content-Type: application/json", *data,
                *extra, url], env_for(plain, {"CURL_HOME": work}), fails=fails)


pieces = []
if "large" in pieces_wanted:
    # The system's CA store with the bench CA added, as a bundle and as a hashed
    # directory: curl gets both (its defaults on Debian), brixvale the directory.
    store = os.path.join(work, "certs")
    os.mkdir(store)
    for name in os.listdir("/etc/ssl/certs"):
        if len(name) >= 10 and name[8] == ".":
            os.symlink(os.path.join("/etc/ssl/certs", name), os.path.join(store, name))
    ca_hash = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", f"{fixtures}/ca.pem"],
                             capture_output=True, text=True, check=True).stdout.strip()
    for i in range(10):
        link = os.path.join(store, f"{ca_hash}.{i}")
        if not os.path.exists(link):
            os.symlink(f"{fixtures}/ca.pem", link)
            break
    bundle = os.path.join(work, "bundle.crt")
    with open(bundle, "wb") as out:
        for part in ("/etc/ssl/certs/ca-certificates.crt", f"{fixtures}/ca.pem"):
            with open(part, "rb") as f:
                out.write(f.read())

    # The upload: 100 MB of markdown; its encoding is some 3% larger (newlines,
    # quotes, "<" and ">" escaped).
    upload = os.path.join(work, "doc.md")
    with open(upload, "w") as f:
        line = ("## Notes on the café\nCustomers ask for \"oat milk\" most mornings; sales peak between 8 and 10,\n"
                "and the new pastry line sells out by noon on weekdays. Next: a loyalty card -> more visits.\n\n")
        f.write(line * (100 * MB // len(line)))
    upload_size = os.path.getsize(upload)
    sizes = {"reply_10mb": 0, "reply_100mb": 0, "generate_image": 0}
    for name in sizes:
        out = subprocess.run([curl, "-s", "-X", "POST", "-d", "{}", tool(plain, name)], capture_output=True).stdout
        sizes[name] = len(out)
        if name == "reply_100mb":
            with open(os.path.join(work, "reply_100mb.json"), "wb") as f:
                f.write(out)

    image_out = os.path.join(work, "image.png")
    for name, label in (("reply_10mb", "tool reply 10 MB"), ("reply_100mb", "tool reply 100 MB")):
        body = sizes[name] / MB
        rows = {b: cmd([p, "tool", "exec", name], env_for(plain)) for b, p in brixvale_builds()}
        rows["curl"] = curl_post(tool(plain, name))
        pieces.append((f"{label} ({body:.0f} MB)", rows, 2.0, body + 20, runs))
    rows = {b: cmd([p, "image", "generate", "--prompt", "p", "--output", image_out], env_for(plain))
            for b, p in brixvale_builds()}
    rows["curl"] = curl_post(tool(plain, "generate_image"))
    body = sizes["generate_image"] / MB
    pieces.append((f"image: one {body:.0f} MB base64 string", rows, None, body * 1.75 + 20, runs))
    rows = {b: cmd([p, "docs", "create", "--type", "t", "--title", "T"], env_for(plain), upload)
            for b, p in brixvale_builds()}
    rows["curl"] = curl_post(tool(plain, "create_document"), ("--data-binary", "@" + upload))
    pieces.append((f"docs create, {upload_size / MB:.0f} MB on stdin", rows, 2.0, 2 * upload_size / MB + 20, runs))
    # A reply that announces 256 MiB and sends 10 bytes: memory follows the bytes
    # that arrive, not the length announced (pages are taken ahead of the writer
    # within a window of 32 MiB). Both fail; their time is the server's pause.
    rows = {b: cmd([p, "tool", "exec", "lying_length"], env_for(plain), fails=True) for b, p in brixvale_builds()}
    rows["curl"] = curl_post(tool(plain, "lying_length"), fails=True)
    pieces.append(("reply announcing 256 MiB, sending 10 bytes", rows, None, 32 + 20, runs))
    # (Only this build: an earlier one would not take the CA from SSL_CERT_DIR.)
    rows = {"brixvale": cmd([bin_path, "tool", "exec", "list_tasks"], env_for(secure, {"SSL_CERT_DIR": store}))}
    rows["brixvale, bundle"] = cmd([bin_path, "tool", "exec", "list_tasks"], env_for(secure, {"SSL_CERT_FILE": bundle}))
    rows["curl"] = cmd([curl, "-s", "-o", "/dev/null", "-X", "POST", "-d", '{"arguments":{}}', "--cacert", bundle,
                        "--capath", store, tool(secure, "list_tasks")], env_for(plain))
    pieces.append(("HTTPS tool call (CA among the system's)", rows, 0.5, None, runs * 6))
# Masking: per shape, the tool that serves it at each size (bench/replies.py).
masking = []
if "masking" in pieces_wanted:
    corpus = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz", "corpus", "redact")
    masking += [(f"seed {seed}", f"hostile_{seed}") for seed in sorted(os.listdir(corpus))]
if "shapes" in pieces_wanted:
    chosen = os.environ.get("SHAPES")
    masking += [(kind, f"shape_{kind}") for kind in masking_shapes.SHAPES
                if not chosen or kind in chosen.split(",")]
MASKING_SIZES = (4, 16)
MASKING_PEAK = lambda mib: 6 * mib + 50  # MB
MASKING_RATIO = 4.5  # CPU time at 16 MiB over 4 MiB
MASKING_LIMIT = float(os.environ.get("MASKING_LIMIT", "120"))  # seconds a run may take before it fails


def run_once(c, limit=None):
    """Wall milliseconds, peak MB and CPU seconds (user and system) of one
    run; None for a run stopped at `limit` seconds."""
    with tempfile.NamedTemporaryFile("r") as report:
        stdin = open(c["stdin"], "rb") if c["stdin"] else subprocess.DEVNULL
        start = time.perf_counter()
        p = subprocess.Popen(["/usr/bin/time", "-f", "%M %U %S", "-o", report.name] + c["argv"], env=c["env"],
                             stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
        try:
            _, err = p.communicate(timeout=limit)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, 9)
            p.communicate()
            return None
        finally:
            if c["stdin"]:
                stdin.close()
        ms = (time.perf_counter() - start) * 1000
        if (p.returncode != 0) != c["fails"]:
            sys.exit(f"{' '.join(c['argv'])}: exit status {p.returncode}: {err.decode()[-300:]}")
        report.seek(0)
        peak, user, system = report.read().split()[-3:]
        return ms, int(peak) / 1024, float(user) + float(system)


# What starting a program through this harness costs by itself (fork, exec,
# GNU time): taken off every median before the ratios, which would otherwise
# lean towards 1 for short runs.
harness = statistics.median(run_once(cmd(["/bin/true"], env_for(plain)))[0] for _ in range(30))
if pieces:
    print(f"times net of the harness's own {harness:.1f} ms per run (a run of /bin/true through it)")
    print(f"{'work':42s} {'command':18s} {'median ms':>10s} {'x curl':>7s} {'target':>7s} {'peak MB':>8s} "
          f"{'target':>7s}")
missed = 0
for label, rows, time_target, peak_target, n in pieces:
    times = {k: [] for k in rows}
    peaks = {k: [] for k in rows}
    for _ in range(n):
        order = list(rows.items())
        random.shuffle(order)
        for k, c in order:
            ms, peak, _ = run_once(c)
            times[k].append(ms)
            peaks[k].append(peak)
    ref = statistics.median(times["curl"]) - harness if "curl" in rows else None
    for k in rows:
        m, pk = statistics.median(times[k]) - harness, statistics.median(peaks[k])
        ratio = f"{m / ref:.2f}" if ref and k != "curl" else ""
        ref_ok = not time_target or (ref and m / ref <= time_target)
        tt = f"<={time_target}" if time_target and k == "brixvale" else ""
        pt = f"<={peak_target:.0f}" if peak_target and k == "brixvale" else ""
        if k == "brixvale":
            ok = ref_ok and (not peak_target or pk <= peak_target)
            missed += not ok
            pt += "" if ok else " MISSED"
        print(f"{label:42s} {k:18s} {m:10.1f} {ratio:>7s} {tt:>7s} {pk:8.1f} {pt:>7s}")
        label = ""

# Masking: both sizes of a shape in interleaved rounds; per build the median
# peak at each size and the ratio of the median CPU times.
masking_env = env_for(plain, {"BRIXVALE_TOKEN": masking_shapes.KNOWN})  # some shapes echo it
masking_runs = int(os.environ.get("RUNS", "3"))
if masking:
    print(f"masking: peak <= 6 x body + 50 MB at each size, CPU {MASKING_SIZES[1]}/{MASKING_SIZES[0]} MiB "
          f"<= {MASKING_RATIO}, medians of {masking_runs}")
    print(f"{'shape':34s} {'command':10s} " + " ".join(f"{f'peak {mib} MiB':>12s}" for mib in MASKING_SIZES) +
          " " + " ".join(f"{f'cpu {mib} MiB':>11s}" for mib in MASKING_SIZES) + f" {'ratio':>6s}  verdict")
failed_shapes = 0
for label, tool_prefix in masking:
    for build, path in brixvale_builds():
        runs_of = {mib: cmd([path, "tool", "exec", f"{tool_prefix}_{mib}"], masking_env, fails=True)
                   for mib in MASKING_SIZES}
        peaks = {mib: [] for mib in MASKING_SIZES}
        cpus = {mib: [] for mib in MASKING_SIZES}
        timed_out = False
        for _ in range(masking_runs):
            for mib in random.sample(MASKING_SIZES, len(MASKING_SIZES)):
                got = run_once(runs_of[mib], MASKING_LIMIT)
                if got is None:  # one run past the limit fails the shape; the others are not waited for
                    timed_out = True
                    break
                peaks[mib].append(got[1])
                cpus[mib].append(got[2])
            if timed_out:
                break
        if timed_out:
            failed_shapes += build == "brixvale"
            print(f"{label:34s} {build:10s} a run took over {MASKING_LIMIT:.0f} s  FAIL", flush=True)
            continue
        peak = {mib: statistics.median(v) for mib, v in peaks.items()}
        cpu = {mib: statistics.median(v) for mib, v in cpus.items()}
        small, large = MASKING_SIZES
        ratio = cpu[large] / max(cpu[small], 0.01)
        ok = all(peak[mib] <= MASKING_PEAK(mib) for mib in MASKING_SIZES) and ratio <= MASKING_RATIO
        if build == "brixvale":
            failed_shapes += not ok
        print(f"{label:34s} {build:10s} " + " ".join(f"{peak[mib]:12.1f}" for mib in MASKING_SIZES) + " " +
              " ".join(f"{cpu[mib]:11.2f}" for mib in MASKING_SIZES) + f" {ratio:6.2f}  {'PASS' if ok else 'FAIL'}",
              flush=True)
if masking:
    print(f"masking: {len(masking) - failed_shapes} shapes passed, {failed_shapes} failed")
missed += failed_shapes
print("targets: all met" if missed == 0 else f"targets: {missed} MISSED")
shutil.rmtree(work, ignore_errors=True)
