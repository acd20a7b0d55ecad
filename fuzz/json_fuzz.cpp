// The JSON decoder on any bytes; a decoded value survives encoding: the
// encoding decodes again to a value with the same encoding, compact or
// indented, with or without HTML escaping.
#include "fuzz.h"
#include "json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  json::Decoded first = json::decode(fuzz::asText(data, size));
  if (!first) {
    fuzz::check(!first.error.empty(), "a failed decode has no message", fuzz::asText(data, size));
    return 0;
  }
  const std::string compact = json::encode(*first.value);
  json::Decoded second = json::decode(compact);
  fuzz::check(second.value.has_value(), "the encoding does not decode", compact);
  fuzz::check(json::encode(*second.value) == compact, "decode(encode(v)) encodes differently", compact);

  for (json::EncodeOptions opts : {json::EncodeOptions{2, true}, json::EncodeOptions{0, false}}) {
    const std::string other = json::encode(*first.value, opts);
    json::Decoded again = json::decode(other);
    fuzz::check(again.value.has_value(), "an encoding with options does not decode", other);
    fuzz::check(json::encode(*again.value) == compact, "an encoding with options decodes to another value", other);
  }
  return 0;
}
