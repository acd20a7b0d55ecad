"""Hostile 500 bodies for the masking pieces of bench/large.py, one per shape
kind: a head, a unit repeated to the size asked for, and a tail. Most units
hold a secret every few bytes (a secret member at each JSON depth in both
escape styles, named values with each separator, authorization fields,
quotes and brackets left open, values on the next line, addresses,
percent runs, HTML entities, the token in use); a few hold none, so that
reading alone is measured too. bench/replies.py serves them as
shape_<kind>_<MiB>.
"""
import urllib.parse

# The token of the run in bench/large.py's masking pieces.
KNOWN = "bxv_u_benchsecret42"


def json_string(text, style):
    """The content of a JSON string holding text, quotes escaped as \\" or
    as \\u0022."""
    out = text.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")
    return out.replace('"', '\\"' if style == "quoted" else "\\u0022")


def in_json(head, unit, tail, depth, style):
    """The shape held in JSON strings `depth` deep, each the detail of an
    error."""
    for _ in range(depth):
        head, unit, tail = ('{"detail":"' + json_string(head, style), json_string(unit, style),
                            json_string(tail, style) + '"}')
    return head, unit, tail


def percent(text, plus=False):
    """The text percent-encoded, a blank as "+" in a query (plus) or %20."""
    encoded = urllib.parse.quote(text, safe="-._~")
    return encoded.replace("%20", "+") if plus else encoded


def html(text):
    return text.replace("&", "&amp;").replace('"', "&quot;").replace("'", "&#39;").replace("<", "&lt;")


SEPARATORS = {"colon": ": ", "equals": "=", "spaced": " = ", "walrus": " := ", "arrow": " => ", "tabs": "\t=\t",
              "typed": ": str = ", "tag": ": !!str "}

SHAPES = {}
for depth in range(4):
    for style in ("quoted", "unicode") if depth else ("quoted",):
        # A secret member every 16 bytes, at the depth and in the style.
        SHAPES[f"json{depth}-{style}-members"] = in_json('{"a":1,', '"password":"s3",', '"z":0}', depth, style)
        # Pairs in text at that depth.
        SHAPES[f"json{depth}-{style}-pairs"] = in_json("", "password: s3, ", "", depth, style)
# The head of an error's detail with JSON in it, never closed.
SHAPES["json1-open-members"] = ('{"detail":"{', '\\"code\\":1,', "")
SHAPES["json1-open-secret-members"] = ('{"detail":"{', '\\"password\\":\\"s3\\",', "")
for name, sep in SEPARATORS.items():
    SHAPES[f"named-{name}"] = ("", f"password{sep}s3\n", "")
for name in ("colon", "arrow"):
    SHAPES[f"named-{name}-one-line"] = ("", f"password{SEPARATORS[name]}'s3', ", "")
SHAPES["authorization-lines"] = ("", "Authorization: Basic+s3cr\n", "")
SHAPES["authorization-one-line"] = ("sent ", "Authorization: Bearer%20s3 ", "")
SHAPES["scheme-words"] = ("", "Bearer s3 Basic s4 ", "")
SHAPES["open-quotes"] = ("", 'password: "s3 ', "")
SHAPES["open-brackets"] = ("", "password: [s3 (", "")
SHAPES["open-brackets-lines"] = ("", "{'password': ('aaa'\n", "")
SHAPES["next-line"] = ("", "password:\n  s3\n", "")
SHAPES["block"] = ("", "password: |\n  s3\n  s4\n", "")
SHAPES["addresses"] = ("", "mongodb://app:ab/s3@db:27017/x ", "")
SHAPES["percent-pairs"] = ("GET /cb?next=", percent("password=s3&"), "&n=1")
SHAPES["percent-run"] = ("q=", percent("password: s3, ", plus=True), "")
SHAPES["percent-json"] = ("q=", percent('{"password":"s3"},'), "")
SHAPES["html-entities"] = ("<pre>", html('"password": "s3", '), "</pre>")
SHAPES["html-in-json"] = in_json("", html("password: 's3' "), "", 1, "unicode")
SHAPES["token-in-use"] = ("", f'tokens: ["{KNOWN}", "s3"]\n', "")
SHAPES["token-in-use-encoded"] = ("", f"%62{KNOWN[1:]} \\u0062{KNOWN[1:]} ", "")
# Nothing to mask: one long JSON string, and prose.
SHAPES["json1-no-secret"] = ('{"detail":"', "all is well, ", '"}')
SHAPES["prose"] = ("", "The order shipped on time; no token was needed. ", "")


def body(kind, size):
    """The body of the kind, `size` bytes long."""
    head, unit, tail = (part.encode() for part in SHAPES[kind])
    count = max(1, (size - len(head) - len(tail)) // len(unit))
    out = head + unit * count + tail
    return out + b" " * (size - len(out)) if len(out) < size else out
