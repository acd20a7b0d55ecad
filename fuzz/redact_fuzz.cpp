// Masking on any bytes: a secret the run knows, put anywhere as it is,
// percent-encoded or JSON-escaped, never shows, nor does a secret in any of
// its shapes (a member, name=value in a query, name: value, a value in
// backticks, a Python dict's member of any type, an authorization field
// with quoted parameters, a credential after its scheme, a private key,
// query text percent-encoded in a value) on a line
// of its own after any text, whole or cut, nor the content of an element
// named like a secret; in a JSON reply, any value under a secret name is
// masked whole, and a secret member, a secret {"name", "value"} pair or
// JSON with a secret inside a text, added to the reply, never shows. And an
// oracle: the input's bytes choose a line of a secret's name, a separator
// and a value wrapped at random (quotes at JSON depth 0 to 2, brackets,
// calls, prefixes, backticks, percent and JSON escapes, closed or not),
// after another secret's field and before a tail, the line as written or
// JSON-quoted once or twice; the value's canary never shows.
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "client/redact.h"
#include "fuzz.h"
#include "json/json.h"
#include "output/output.h"

namespace {

constexpr std::string_view kCanary = "Qz9canary";
constexpr std::string_view kKnown = "Qz9known-credential";
// A known secret with characters an address encodes, and as one echoes it.
constexpr std::string_view kKnownReserved = "Qz9known/cred+ential=";
// Escaped as addresses and JSON texts may write it.
constexpr std::string_view kKnownEscaped[] = {"Qz9known%2Fcred%2Bential%3D", "Qz9known%2fcred%2Bential%3d",
                                              R"(Qz9known\/cred\u002Bential\u003d)", R"(Qz9known\\/cred+ential=)"};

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

// A quote as written inside JSON `depth` times.
std::string quoteAt(char q, size_t depth) { return std::string((size_t{1} << depth) - 1, '\\') + q; }

constexpr std::string_view kNames[] = {"password",      "api_key",   "'password'", "\"token\"", "client_secret",
                                       "Authorization", "X-Api-Key", "`secret`",   "u'token'",  "access_token"};
constexpr std::string_view kSeparators[] = {": ", "=", ":", " = ", ":\t"};
constexpr std::string_view kCalls[] = {"SecretStr", "bytearray", "frozenset", "OrderedDict",
                                       "Creds",     "Bearer ",   "Basic "};
constexpr std::string_view kPrefixes[] = {"", "b", "u", "r", "f", "rb"};
constexpr std::string_view kEscapes[] = {"%2F", "%22", "%27", "\\/", "\\u0041", "\\\\", "%"};
constexpr std::string_view kFieldsBefore[] = {"",
                                              "Authorization: Token abc | ",
                                              "token=x; ",
                                              "{'api_key': 'k', ",
                                              "password: \"p\" ",
                                              "Bearer \"q\" ",
                                              "api_key=`k` ",
                                              "Authorization: Bearer abc, "};
constexpr std::string_view kTails[] = {"", ", n=1", " ok", "\nnext: 1", "\", \"n\": 1}", ")", "&x=1", "; y", "]"};

std::string oracleLine(Choices& c) {
  std::string open, close;
  for (size_t layers = c.next(5), k = 0; k < layers; ++k) {
    switch (c.next(7)) {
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
      default:  // a tuple with an item before
        open += "(" + std::string(c.pick(kPrefixes)) + "\"ok\", ";
        close = ")" + close;
        break;
    }
  }
  if (c.next(4) == 0) close.clear();  // not closed
  std::string line = std::string(c.pick(kFieldsBefore)) + std::string(c.pick(kNames)) +
                     std::string(c.pick(kSeparators)) + open + std::string(kCanary) + close +
                     std::string(c.pick(kTails));
  for (size_t depth = c.next(3); depth > 0; --depth) line = "{\"e\":" + json::encode(json::Value(line)) + "}";
  return line;
}

void checkHidden(const std::string& text) {
  fuzz::check(client::redactSecrets(text).find(kCanary) == std::string::npos, "a secret shows", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::asText(data, size);
  // Only the secrets added here count; the known one is told once.
  if (input.find("Qz9") != std::string_view::npos) return 0;
  static const bool told = [] {
    output::AddKnownSecret(kKnown);
    output::AddKnownSecret(kKnownReserved);
    return true;
  }();
  (void)told;
  // A secret the run knows, anywhere, as it is or escaped.
  std::vector<std::string_view> knowns = {kKnown, kKnownReserved};
  knowns.insert(knowns.end(), std::begin(kKnownEscaped), std::end(kKnownEscaped));
  for (std::string_view known : knowns) {
    const std::string withKnown =
        std::string(input.substr(0, size / 2)) + std::string(known) + std::string(input.substr(size / 2));
    fuzz::check(client::redactSecrets(withKnown).find("Qz9") == std::string::npos, "a known secret shows", withKnown);
  }
  // A secret in each shape on a line of its own after anything at all,
  // whole and as a text cut inside it.
  for (std::string_view shape : kShapes) {
    const std::string line = "\n" + std::string(shape) + std::string(kCanary);
    checkHidden(std::string(input) + line + "\"\n");
    const std::string cut = std::string(input) + line.substr(0, line.size() - 4);
    fuzz::check(client::redactSecrets(cut).find("Qz9") == std::string::npos, "the start of a cut secret shows", cut);
  }
  // The oracle's line, alone and after the input.
  Choices choices(input);
  const std::string line = oracleLine(choices);
  checkHidden(line);
  checkHidden(std::string(input.substr(0, 64)) + "\n" + line);
  for (const auto& [start, end] : kElements)
    checkHidden(std::string(input) + "\n" + std::string(start) + std::string(kCanary) + std::string(end) + "\n");

  json::Decoded d = json::decode(input);
  if (!d) return 0;
  // Any value under a secret name is masked whole.
  const std::string member = "{\"password\":" + json::encode(*d.value) + "}";
  fuzz::check(client::redactSecrets(member) == R"({"password":"<redacted>"})", "a value is not masked whole", member);
  // Secrets put first into an object as the input writes it.
  size_t open = input.find_first_not_of(" \t\r\n");
  if (d.value->isObject() && !d.value->asObject().empty()) {
    std::string head(input.substr(0, open + 1)), tail(input.substr(open + 1));
    checkHidden(head + R"("Api-Key":")" + std::string(kCanary) + "\"," + tail);
    checkHidden(head + R"("env":[{"value":")" + std::string(kCanary) + R"(","name":"DB_PASSWORD"}],)" + tail);
    checkHidden(head + R"("note":"said {\"secret\":\")" + std::string(kCanary) + R"(\"}",)" + tail);
  }
  return 0;
}
