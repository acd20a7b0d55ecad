// The login callback's query reader on any request target: the first line
// is the parameter asked for, the rest the target.
#include "fuzz.h"
#include "login/loopback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::asText(data, size);
  size_t nl = input.find('\n');
  std::string_view key = input.substr(0, nl);
  std::string_view target = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
  std::string value = login::queryParam(target, key);
  fuzz::check(value.size() <= target.size(), "a value longer than the target", target);
  for (std::string_view k : {"code", "state", "error", "error_description"}) login::queryParam(target, k);
  return 0;
}
