// Masking on any bytes: a secret the run knows, put anywhere as it is,
// percent-encoded or JSON-escaped, never shows, nor does a secret in any of
// its shapes (a member, name=value in a query, name: value, a value in
// backticks, a Python dict's member of any type, an authorization field
// with quoted parameters, a credential after its scheme, a private key,
// query text percent-encoded in a value) on a line
// of its own after any text, whole or cut, nor the content of an element
// named like a secret; in a JSON reply, any value under a secret name is
// masked whole, and a secret member, a secret {"name", "value"} pair or
// JSON with a secret inside a text, added to the reply, never shows.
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
