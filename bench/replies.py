#!/usr/bin/env python3
"""The local backend of the benchmarks: large tool replies, an image reply with
one 100 MB base64 string, a sink for uploads and a small reply, over HTTP on
PORT (the HTTPS peer of bench/large.py is bench/tls_peer.cpp). A large reply is
made on its first request, so bench/startup.sh, which asks for none, starts it
at once.

Usage: replies.py PORT. Tools: reply_10mb, reply_100mb,
generate_image, create_document (reads the body), lying_length (announces
256 MiB, sends 10 bytes, holds the connection a moment and closes it),
hostile_<seed>_<MiB> (a 500 whose body is the seed of the same name in
fuzz/corpus/redact repeated to MiB mebibytes, or its last byte drawn out when
it ends in a run of it, for the masking pieces of bench/large.py),
shape_<kind>_<MiB> (a 500 whose body is that shape of bench/masking_shapes.py),
anything else a small reply.
"""
import base64, http.server, json, os, socket, sys, threading, time

import masking_shapes

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz", "corpus", "redact")


def rows(size):
    out, i, total = [], 0, 0
    while total < size:
        row = json.dumps({"id": i, "name": f"row {i}", "email": f"user{i}@example.com", "score": i * 0.001,
                          "tags": ["alpha", "beta"], "note": "text with \"quotes\", <tags> & é"})
        out.append(row)
        total += len(row) + 1
        i += 1
    return ('{"success":true,"result":{"rows":[' + ",".join(out) + ']}}').encode()


MAKERS = {
    "reply_10mb": lambda: rows(10 << 20),
    "reply_100mb": lambda: rows(100 << 20),
    "generate_image": lambda: ('{"success":true,"result":{"b64_json":"' +
                               base64.b64encode(os.urandom(75 << 20)).decode() +
                               '","output_format":"png","size":"1024x1024","quality":"medium",'
                               '"credits_charged":1}}').encode(),
}
SMALL = b'{"success":true,"result":{"tasks":[]}}'
REPLIES, MAKING = {}, threading.Lock()


def hostile(tool):
    seed, mib = tool[len("hostile_"):].rsplit("_", 1)
    with open(os.path.join(CORPUS, seed), "rb") as f:
        shape = f.read()
    size = int(mib) << 20
    # A seed that ends in a run (16 unclosed brackets, say) has the run drawn out.
    if len(shape) > 16 and len(set(shape[-16:])) == 1:
        return (shape + shape[-1:] * size)[:size]
    return (shape * (size // len(shape) + 1))[:size]


def shape(tool):
    kind, mib = tool[len("shape_"):].rsplit("_", 1)
    return masking_shapes.body(kind, int(mib) << 20)


def masking_reply(tool):
    """A hostile 500, for the masking pieces of bench/large.py."""
    if tool.startswith("hostile_"):
        return hostile(tool)
    if tool.startswith("shape_"):
        return shape(tool)
    return None


def reply(tool):
    if tool.startswith(("hostile_", "shape_")):
        with MAKING:
            if tool not in REPLIES:
                REPLIES.clear()  # one at a time: they are large
                REPLIES[tool] = masking_reply(tool)
            return REPLIES[tool]
    if tool not in MAKERS:
        return SMALL
    with MAKING:
        if tool not in REPLIES:
            REPLIES[tool] = MAKERS[tool]()
        return REPLIES[tool]
SINK = memoryview(bytearray(1 << 20))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def do_POST(self):
        # Read into one buffer: a new block per read would cost the server
        # fresh pages, which some virtual machines make slow.
        n = int(self.headers.get("Content-Length", 0))
        while n > 0:
            got = self.rfile.readinto(SINK[:min(n, len(SINK))])
            if not got:
                break
            n -= got
        tool = self.path.split("/")[3] if self.path.count("/") >= 4 else ""
        if tool == "lying_length":
            # Long enough for pages taken ahead of the bytes to show.
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(256 << 20))
            self.end_headers()
            self.wfile.write(b'{"success"')
            self.wfile.flush()
            time.sleep(0.2)
            self.close_connection = True
            return
        body = reply(tool)
        self.send_response(500 if tool.startswith(("hostile_", "shape_")) else 200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


port = int(sys.argv[1])
plain = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
print("ready", flush=True)
plain.serve_forever()
