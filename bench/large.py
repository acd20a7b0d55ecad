#!/usr/bin/env python3
"""Large replies, a large upload and an HTTPS call: brixvale next to curl
fetching or sending the same bytes, against bench/replies.py, in one run.

For each piece of work the commands run in interleaved rounds (the order
shuffled each round); per command the median wall time (net of the cost of
starting a program through the harness) and the median peak resident memory
(GNU time's %M) are printed, with the ratio to curl and the targets.
Masking: a 500 whose body is a seed of the masking fuzz target (hostile
shapes among them) repeated to 4 and to 16 MiB, masked for the error line; its
peak must stay within 10 times the body plus 50 MB, and its time linear (16
MiB at most 5 times 4 MiB).
Usage: large.py BIN PORT TLS_PORT FIXTURES; RUNS sets the rounds (default 5;
the HTTPS call runs 6 times as many; masking 3, as one run is too noisy for
its ratio), BEFORE names another brixvale binary to measure beside (e.g. a build of the previous commit),
PIECES=large or PIECES=masking runs only those.
"""
import os, random, shutil, statistics, subprocess, sys, tempfile, time

bin_path, port, tls_port, fixtures = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
before = os.environ.get("BEFORE")
runs = int(os.environ.get("RUNS", "5"))
pieces_wanted = os.environ.get("PIECES", "large,masking").split(",")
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
if "masking" in pieces_wanted:
    corpus = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz", "corpus", "redact")
    # A known secret of the run, which some seeds echo in part.
    masking_env = env_for(plain, {"BRIXVALE_TOKEN": "bxv_u_benchsecret42"})
    for seed in sorted(os.listdir(corpus)):
        for mib in (4, 16):
            rows = {b: cmd([p, "tool", "exec", f"hostile_{seed}_{mib}"], masking_env, fails=True)
                    for b, p in brixvale_builds()}
            pieces.append((f"masking {seed}, {mib} MiB", rows, None, 10 * mib + 50,
                           int(os.environ.get("RUNS", "3"))))


def run_once(c):
    with tempfile.NamedTemporaryFile("r") as report:
        stdin = open(c["stdin"], "rb") if c["stdin"] else subprocess.DEVNULL
        start = time.perf_counter()
        p = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + c["argv"], env=c["env"],
                           stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        ms = (time.perf_counter() - start) * 1000
        if c["stdin"]:
            stdin.close()
        if (p.returncode != 0) != c["fails"]:
            sys.exit(f"{' '.join(c['argv'])}: exit status {p.returncode}: {p.stderr.decode()[-300:]}")
        report.seek(0)
        return ms, int(report.read().split()[-1]) / 1024


# What starting a program through this harness costs by itself (fork, exec,
# GNU time): taken off every median before the ratios, which would otherwise
# lean towards 1 for short runs.
harness = statistics.median(run_once(cmd(["/bin/true"], env_for(plain)))[0] for _ in range(30))
print(f"times net of the harness's own {harness:.1f} ms per run (a run of /bin/true through it)")
print(f"{'work':42s} {'command':18s} {'median ms':>10s} {'x curl':>7s} {'target':>7s} {'peak MB':>8s} {'target':>7s}")
missed = 0
quarter = {}  # per command, the last masking piece's time at 4 MiB
for label, rows, time_target, peak_target, n in pieces:
    times = {k: [] for k in rows}
    peaks = {k: [] for k in rows}
    for _ in range(n):
        order = list(rows.items())
        random.shuffle(order)
        for k, c in order:
            ms, peak = run_once(c)
            times[k].append(ms)
            peaks[k].append(peak)
    ref = statistics.median(times["curl"]) - harness if "curl" in rows else None
    for k in rows:
        m, pk = statistics.median(times[k]) - harness, statistics.median(peaks[k])
        ratio = f"{m / ref:.2f}" if ref and k != "curl" else ""
        # A masking piece at 16 MiB is held to its own 4 MiB time, measured just before.
        if label.startswith("masking ") and label.endswith(", 4 MiB"):
            quarter[k] = m
        if label.startswith("masking ") and label.endswith(", 16 MiB") and quarter.get(k):
            ratio = f"{m / quarter[k]:.2f}x4"
            time_target = 5.0 if k == "brixvale" else None
            ref_ok = m / quarter[k] <= 5.0
        else:
            ref_ok = not time_target or (ref and m / ref <= time_target)
        tt = f"<={time_target}" if time_target and k == "brixvale" else ""
        pt = f"<={peak_target:.0f}" if peak_target and k == "brixvale" else ""
        if k == "brixvale":
            ok = ref_ok and (not peak_target or pk <= peak_target)
            missed += not ok
            pt += "" if ok else " MISSED"
        print(f"{label:42s} {k:18s} {m:10.1f} {ratio:>7s} {tt:>7s} {pk:8.1f} {pt:>7s}")
        label = ""
print("targets: all met" if missed == 0 else f"targets: {missed} MISSED")
shutil.rmtree(work, ignore_errors=True)
