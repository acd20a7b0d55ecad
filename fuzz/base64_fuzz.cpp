// The Base64 decoder on any bytes; encoding then decoding gives the bytes
// back, and what decodes re-encodes to text that decodes the same.
#include "fuzz.h"
#include "util/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::asText(data, size);
  auto back = util::base64Decode(util::base64Encode(input));
  fuzz::check(back && *back == input, "decode(encode(bytes)) is not the bytes", input);

  auto decoded = util::base64Decode(input);
  if (!decoded) return 0;
  auto again = util::base64Decode(util::base64Encode(*decoded));
  fuzz::check(again && *again == *decoded, "a decoded text re-encodes to another value", input);
  return 0;
}
