// Masking on any bytes: a secret member on a line of its own after any text
// never shows; in a JSON reply, any value under a secret name is masked
// whole, and a secret member, a secret {"name", "value"} pair or JSON with a
// secret inside a text, added to the reply, never shows.
#include <string>

#include "client/redact.h"
#include "fuzz.h"
#include "json/json.h"

namespace {

constexpr std::string_view kCanary = "Qz9canary";

void checkHidden(const std::string& text) {
  fuzz::check(client::redactSecrets(text).find(kCanary) == std::string::npos, "a secret shows", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::asText(data, size);
  if (input.find(kCanary) != std::string_view::npos) return 0;  // only the secrets added here count
  // A secret member on a line of its own after anything at all.
  checkHidden(std::string(input) + "\n\"password\": \"" + std::string(kCanary) + "\"\n");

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
