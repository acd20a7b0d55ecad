// Masking on any bytes, through an oracle: the input's bytes choose a text
// holding a secret and how it is written, and the secret never shows.
//
// The text is a line of one of these kinds: a secret's name and a
// separator (`: `, ` = `, `=>`, `:=`, tabs, a type; or the value on the
// next line, after nothing or a block indicator) with the value wrapped at
// random (quotes at JSON depth 0 to 2, brackets with items before, calls,
// prefixes, backticks, schemes, escapes, closed or not); a shape a secret
// takes as written (a member, a query pair, an authorization field, a
// credential after its scheme, a private key, a Python dict's member, query
// text percent-encoded in a value); an element named like a secret; an
// address whose password holds `/` or `@`. Before it on its line: other
// fields, an apostrophe, a quote, a bracket, the token in use; after it, a
// tail. The whole is written inside up to three outer encodings (a JSON
// string in `\"` or `\u0022` style, percent-encoding, HTML entities), alone
// or after the input with the secrets the run knows put between its pieces,
// as they are or escaped. It is masked whole and cut inside the secret.
//
// A secret "never shows" when no four bytes of it in a row, as written in
// the text, are in the masked text, and the masked text keeps neither the
// text up to and including the secret's first byte nor the text from its
// last byte on: a mask that ends one byte early, or starts one late, fails.
// No known secret shows in any form. And for a JSON input: any value under a
// secret name is masked whole, and a secret member, a secret {"name",
// "value"} pair or JSON with a secret inside a text, put first into the
// input's object, never shows.
#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "client/redact.h"
#include "fuzz.h"
#include "json/json.h"
#include "output/output.h"

namespace {

// Every byte a rule might stop at: an address's, a form's and a token's
// punctuation. No mask text starts with its first byte or ends with its last.
constexpr std::string_view kCanary = "QzJ.W~K=X+V/M-Y";
constexpr std::string_view kKnown = "Qz9known-credential";
// A known secret with characters an address encodes, and as one echoes it.
constexpr std::string_view kKnownReserved = "Qz9known/cred+ential=";
// Escaped as addresses and JSON texts may write it; with its first byte
// escaped, after a blank, as after a backslash or "%" of the input it would
// read as another escape.
constexpr std::string_view kKnownEscaped[] = {
    "Qz9known%2Fcred%2Bential%3D", "Qz9known%2fcred%2Bential%3d", R"(Qz9known\/cred\u002Bential\u003d)",
    R"(Qz9known\\/cred+ential=)",  " %51z9known-credential",      R"( \u0051z9known-credential)"};
// In every form above, and nowhere in an input that is used.
constexpr std::string_view kKnownMark = "z9known";
// A known secret that overlaps itself, put after its own first half, and
// what of it shows if a search for it steps past its start.
constexpr std::string_view kKnownOverlapping = "Qz9ab-Qz9ab-z9Z";
constexpr std::string_view kKnownOverlapped = "Qz9ab-Qz9ab-Qz9ab-z9Z";
constexpr std::string_view kKnownOverlappingEnd = "-z9Z";

// The shapes a secret takes on a line of its own; it follows each.
constexpr std::string_view kShapes[] = {"\"password\": \"",
                                        "?token=",
                                        "&sig=",
                                        "password: ",
                                        "api_key = \"",
                                        "Bearer:",
                                        "Bearer\\t",
                                        "-----BEGIN PRIVATE KEY-----\\n",
                                        "Authorization: Token ",
                                        "Proxy-Authorization: Negotiate ",
                                        "password: `",
                                        "{'api_key': '",
                                        "{'password': b'",
                                        "{'api_keys': ['",
                                        "{u'token': u'",
                                        R"({'password': 'p\'w")",
                                        "Authorization: Token token=\"",
                                        "Authorization: OAuth oauth_signature=\"",
                                        "Proxy-Authorization: Hawk mac=\"",
                                        "Authorization: Token \"",
                                        "Authorization: Bearer \"",
                                        "password: ``",
                                        "next=/login%3Fnext%3D%252F%26access_token%3D"};
// Elements named like a secret, as written and JSON-escaped: the secret
// stands between the two halves.
constexpr std::pair<std::string_view, std::string_view> kElements[] = {{"<password>", "</password>"},
                                                                       {"\\u003cToken\\u003e", "\\u003c/Token\\u003e"}};

// Choices drawn from the input's bytes in turn; 0 once they run out.
class Choices {
 public:
  explicit Choices(std::string_view s) : s_(s) {}
  size_t next(size_t n) { return at_ < s_.size() ? static_cast<unsigned char>(s_[at_++]) % n : 0; }
  template <size_t N>
  std::string_view pick(const std::string_view (&from)[N]) {
    return from[next(N)];
  }

 private:
  std::string_view s_;
  size_t at_ = 0;
};

// A text with one secret in it, as three parts, so that each keeps its
// place when the whole is written inside another text.
struct Secret {
  std::string before, secret, after;
  // Whether a text cut inside the secret still shows it is one: an address
  // cut before its "@" reads as a host and port, an element without its end
  // tag as text.
  bool cutIsSecret = true;
  std::string text() const { return before + secret + after; }
};

// A quote as written inside JSON `depth` times.
std::string quoteAt(char q, size_t depth) { return std::string((size_t{1} << depth) - 1, '\\') + q; }

// On the value's line before its name: other fields, an apostrophe, a
// quote, a bracket, the token in use.
constexpr std::string_view kBefore[] = {"",
                                        "it's ",
                                        "\"",
                                        "'",
                                        "[",
                                        "(",
                                        "{",
                                        "sent ",
                                        "GET /ws?",
                                        "n=1&",
                                        "\"n\": 1, ",
                                        "{\"detail\":\"",
                                        "Authorization: Token abc | ",
                                        "token=x; ",
                                        "{'api_key': 'k', ",
                                        "password: \"p\" ",
                                        "Bearer \"q\" ",
                                        "api_key=`k` ",
                                        "Authorization: Bearer abc, ",
                                        "a password: 'b' ",
                                        "Qz9known-credential ",
                                        "[\"Qz9known-credential\", ",
                                        "Qz9known/cred+ential=, "};
constexpr std::string_view kNames[] = {
    "password",    "api_key",  "'password'", "\"token\"",    "\"password\"", "client_secret",       "Authorization",
    "X-Api-Key",   "`secret`", "u'token'",   "access_token", "tokens",       "Proxy-Authorization", "authorization",
    "DB_PASSWORD", "passwd"};
// A name, then these, then the value on the same line.
constexpr std::string_view kSeparators[] = {": ", "=",    ":",  " = ", ":\t", "\t=\t",    "\t:\t",    " => ",  "=>",
                                            ":=", " := ", "= ", ":  ", "\t=", ": str = ", ": !!str ", ":\t\t", " =\t"};
// A name at the start of its line, then these: the value on the next line.
constexpr std::string_view kNextLine[] = {":\n  ", ": |\n  ", ": >\n  ", ":\n\t", ": |-\n    "};
constexpr std::string_view kCalls[] = {"SecretStr", "bytearray", "frozenset", "OrderedDict",
                                       "Creds",     "Bearer ",   "Basic "};
constexpr std::string_view kPrefixes[] = {"", "b", "u", "r", "f", "rb"};
constexpr std::string_view kEscapes[] = {"%2F", "%22", "%27", "\\/", "\\u0041", "\\\\", "%"};
// A list's items before the value, the token in use among them.
constexpr std::string_view kItems[] = {"''", "'ok'", "\"aaa\"", "b'ok'", "\"Qz9known-credential\"", "'aaa'"};
constexpr std::string_view kItemSeparators[] = {", ", ",", "\n ", ",\n  "};
constexpr std::string_view kSchemes[] = {"Bearer", "Basic", "Token", "Digest", "Negotiate", "NTLM", "Custom"};
constexpr std::string_view kSchemeSeparators[] = {" ", "+", "%20", "\t", "  "};
constexpr std::string_view kTails[] = {"",  ", n=1", " ok", "\nnext: 1", "\", \"n\": 1}", ")", "&x=1", "; y",
                                       "]", "'}",    "}",   "'",         "&n=1"};
// An address whose password holds what an address should encode.
constexpr std::string_view kUrlHeads[] = {"mongodb://app:", "http://u:", "https://a.b:", "postgres://:", "redis://x:"};
constexpr std::string_view kPasswordHeads[] = {"", "ab/", "Xy7@", "x/y@", "@"};
constexpr std::string_view kPasswordTails[] = {"", "/abc", "@z", "/p@q", "/"};
constexpr std::string_view kHosts[] = {"db:27017/x", "127.0.0.1:3128", "h", "[::1]:5432/d?ssl=1", "h/p?q=1#f"};

// The value's wrapping: what opens before the secret and closes after it.
void wrapValue(Choices& c, std::string& open, std::string& close) {
  for (size_t layers = c.next(5), k = 0; k < layers; ++k) {
    switch (c.next(9)) {
      case 0: {
        const size_t depth = c.next(3);
        open += quoteAt('"', depth);
        close = quoteAt('"', depth) + close;
        break;
      }
      case 1:
        open += std::string(c.pick(kPrefixes)) + "'";
        close = "'" + close;
        break;
      case 2: {
        const size_t kind = c.next(3);
        open += "([{"[kind];
        close = ")]}"[kind] + close;
        break;
      }
      case 3:
        open += std::string(c.pick(kCalls)) + "(";
        close = ")" + close;
        break;
      case 4: {
        const std::string ticks(1 + c.next(3), '`');
        open += ticks;
        close = ticks + close;
        break;
      }
      case 5: open += c.pick(kEscapes); break;
      case 6: open += std::string(c.pick(kSchemes)) + std::string(c.pick(kSchemeSeparators)); break;
      case 7: {  // a list or tuple with items before
        const size_t kind = c.next(3);
        open += "([{"[kind];
        for (size_t items = 1 + c.next(2); items > 0; --items)
          open += std::string(c.pick(kItems)) + std::string(c.pick(kItemSeparators));
        close = ")]}"[kind] + close;
        break;
      }
      default:  // a tuple with an item before
        open += "(" + std::string(c.pick(kPrefixes)) + "\"ok\", ";
        close = ")" + close;
        break;
    }
  }
  if (c.next(4) == 0) close.clear();  // not closed
}

Secret oracleLine(Choices& c) {
  std::string before;
  for (size_t n = c.next(4); n > 0; --n) before += c.pick(kBefore);
  switch (c.next(6)) {
    case 0: {  // an address
      std::string head = before + std::string(c.pick(kUrlHeads)) + std::string(c.pick(kPasswordHeads));
      return {std::move(head), std::string(kCanary),
              std::string(c.pick(kPasswordTails)) + "@" + std::string(c.pick(kHosts)) + std::string(c.pick(kTails)),
              false};
    }
    case 1:  // a shape as it is written on its own line
      return {before + std::string(c.pick(kShapes)), std::string(kCanary), "\"" + std::string(c.pick(kTails))};
    case 2: {
      const auto& [start, end] = kElements[c.next(std::size(kElements))];
      // An element cut before its end tag is not one.
      return {before + std::string(start), std::string(kCanary), std::string(end) + std::string(c.pick(kTails)), false};
    }
    default: {
      std::string head = before + std::string(c.pick(kNames));
      // The value on the next line belongs to a name that starts its line.
      head += before.empty() && c.next(3) == 0 ? c.pick(kNextLine) : c.pick(kSeparators);
      std::string open, close;
      wrapValue(c, open, close);
      return {head + open, std::string(kCanary), close + std::string(c.pick(kTails))};
    }
  }
}

// One encoding of a text inside another: each takes a byte at a time, so a
// part of the text becomes the same part of the encoded text.
enum class Layer { JsonQuoted, JsonUnicode, Percent, Html };

std::string hex2(unsigned char b, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  return {digits[b >> 4], digits[b & 15]};
}

std::string encode(std::string_view s, Layer layer, size_t style) {
  std::string out;
  for (char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    switch (layer) {
      case Layer::JsonQuoted:
      case Layer::JsonUnicode: {
        const bool unicode = layer == Layer::JsonUnicode;
        if (ch == '"') out += unicode ? "\\u0022" : "\\\"";
        else if (ch == '\\') out += unicode && style % 2 ? "\\u005c" : "\\\\";
        else if (ch == '\n') out += "\\n";
        else if (ch == '\t') out += unicode ? "\\u0009" : "\\t";
        else if (ch == '/' && style % 3 == 1) out += "\\/";
        else if (b < 0x20 || ((ch == '<' || ch == '>' || ch == '&' || ch == '\'') && unicode))
          out += "\\u00" + hex2(b, style % 2);
        else out += ch;
        break;
      }
      case Layer::Percent: {
        const bool unreserved = std::isalnum(b) || ch == '-' || ch == '.' || ch == '_' || ch == '~';
        if (unreserved) out += ch;
        else if (ch == ' ' && style % 2) out += '+';
        else out += "%" + hex2(b, style % 3 != 2);
        break;
      }
      case Layer::Html:
        if (ch == '"') out += style % 2 ? "&quot;" : "&#34;";
        else if (ch == '\'') out += style % 2 ? "&#39;" : "&#x27;";
        else if (ch == '<') out += "&lt;";
        else if (ch == '>') out += "&gt;";
        else if (ch == '&') out += "&amp;";
        else out += ch;
        break;
    }
  }
  return out;
}

// The text written inside up to three outer encodings, each in a text of
// its kind: a JSON reply's string, an address's query, an HTML page.
void wrapOuter(Choices& c, Secret& s) {
  for (size_t layers = c.next(4); layers > 0; --layers) {
    const auto layer = static_cast<Layer>(c.next(4));
    size_t style = c.next(6);
    std::string lead, trail;
    switch (layer) {
      case Layer::JsonQuoted:
      case Layer::JsonUnicode: {
        constexpr std::pair<std::string_view, std::string_view> kHolders[] = {
            {"{\"detail\":\"", "\"}"}, {"[\"", "\"]"}, {"\"", "\""}, {"{\"error\":{\"message\":\"", "\",\"type\":1}}"}};
        std::tie(lead, trail) = kHolders[c.next(4)];
        break;
      }
      case Layer::Percent: {
        constexpr std::pair<std::string_view, std::string_view> kHolders[] = {
            {"", ""}, {"GET /cb?next=", "&n=1"}, {"q=", ""}, {"/login?state=", "#x"}};
        std::tie(lead, trail) = kHolders[c.next(4)];
        if (lead.empty()) style -= style % 2;  // "+" is a blank only in a query
        break;
      }
      case Layer::Html: {
        constexpr std::pair<std::string_view, std::string_view> kHolders[] = {{"", ""}, {"<pre>\n", "</pre>"}};
        std::tie(lead, trail) = kHolders[c.next(2)];
        break;
      }
    }
    s = {lead + encode(s.before, layer, style), encode(s.secret, layer, style), encode(s.after, layer, style) + trail,
         s.cutIsSecret};
  }
}

size_t commonPrefix(std::string_view a, std::string_view b) {
  return static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

size_t commonSuffix(std::string_view a, std::string_view b) {
  return static_cast<size_t>(std::mismatch(a.rbegin(), a.rend(), b.rbegin(), b.rend()).first - a.rbegin());
}

bool knownShows(std::string_view masked) {
  return masked.find(kKnownMark) != std::string::npos || masked.find(kKnownOverlappingEnd) != std::string::npos;
}

void fail(const char* what, const std::string& text, const std::string& masked) {
  fuzz::check(false, what, text + "\n-- masked as:\n" + masked);
}

// The secret never shows in the masked text, nor does a known secret.
void checkHidden(const Secret& s) {
  const std::string text = s.text();
  const std::string masked = client::redactSecrets(text);
  for (size_t i = 0; i + 4 <= s.secret.size(); ++i) {
    const std::string_view four = std::string_view(s.secret).substr(i, 4);
    // Bytes the rest of the text holds too prove nothing.
    if (s.before.find(four) != std::string::npos || s.after.find(four) != std::string::npos) continue;
    if (masked.find(four) != std::string::npos) fail("four bytes of a secret show", text, masked);
  }
  if (commonPrefix(text, masked) > s.before.size()) fail("the first byte of a secret shows", text, masked);
  if (commonSuffix(text, masked) > s.after.size()) fail("the last byte of a secret shows", text, masked);
  if (knownShows(masked)) fail("a known secret shows", text, masked);
}

// The secret, whole and as a text cut inside it.
void checkWholeAndCut(Secret s, Choices& c) {
  checkHidden(s);
  if (!s.cutIsSecret) return;
  s.secret.resize(1 + c.next(s.secret.size() - 1));
  s.after.clear();
  checkHidden(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::asText(data, size);
  // Only the secrets added here count; the known one is told once.
  if (input.find("z9") != std::string_view::npos) return 0;
  static const bool told = [] {
    output::AddKnownSecret(kKnown);
    output::AddKnownSecret(kKnownReserved);
    output::AddKnownSecret(kKnownOverlapping);
    return true;
  }();
  (void)told;
  Choices choices(input);
  // Known secrets, each as it is or escaped, put in turn between pieces of
  // the input.
  std::vector<std::string_view> knowns = {kKnown, kKnownReserved, kKnownOverlapped};
  knowns.insert(knowns.end(), std::begin(kKnownEscaped), std::end(kKnownEscaped));
  std::string withKnown;
  for (size_t i = 0, from = 0; i <= knowns.size(); ++i) {
    const size_t to = i == knowns.size() ? size : size * (i + 1) / (knowns.size() + 1);
    withKnown.append(input.substr(from, to - from));
    if (i < knowns.size()) withKnown.append(knowns[i]);
    from = to;
  }
  // The oracle's text in its encodings, alone or on a line after that; alone,
  // the known secrets are masked on their own.
  Secret line = oracleLine(choices);
  wrapOuter(choices, line);
  if (choices.next(2)) {
    line.before = withKnown + "\n" + line.before;
  } else {
    const std::string masked = client::redactSecrets(withKnown);
    if (knownShows(masked)) fail("a known secret shows", withKnown, masked);
  }
  checkWholeAndCut(line, choices);

  json::Decoded d = json::decode(input);
  if (!d) return 0;
  // Any value under a secret name is masked whole.
  const std::string member = "{\"password\":" + json::encode(*d.value) + "}";
  fuzz::check(client::redactSecrets(member) == R"({"password":"<redacted>"})", "a value is not masked whole", member);
  // Secrets put first into an object as the input writes it.
  size_t open = input.find_first_not_of(" \t\r\n");
  if (d.value->isObject() && !d.value->asObject().empty()) {
    std::string head(input.substr(0, open + 1)), tail(input.substr(open + 1));
    constexpr std::pair<std::string_view, std::string_view> kMembers[] = {
        {R"("Api-Key":")", "\","},
        {R"("env":[{"value":")", R"(","name":"DB_PASSWORD"}],)"},
        {R"("note":"said {\"secret\":\")", R"(\"}",)"}};
    const auto& [start, end] = kMembers[choices.next(std::size(kMembers))];
    checkHidden({head + std::string(start), std::string(kCanary), std::string(end) + tail});
  }
  return 0;
}
