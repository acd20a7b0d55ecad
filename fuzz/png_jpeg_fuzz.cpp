// The PNG to JPEG path on any bytes (a tool's image, decoded from Base64):
// a JPEG, or an error naming the failed step.
#include "fuzz.h"
#include "image/png_jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte is the quality, including values outside 1..100.
  const int64_t quality = static_cast<int8_t>(data[0]);  // NOLINT(bugprone-signed-char-misuse): -128..127
  std::string_view png = fuzz::asText(data + 1, size - 1);
  auto jpeg = image::pngToJPEG(png, quality);
  if (!jpeg) {
    const std::string& e = jpeg.error();
    fuzz::check(e.starts_with("decode png: ") || e.starts_with("encode jpeg: "), "an error of no step", e);
    return 0;
  }
  fuzz::check(jpeg->size() > 4 && jpeg->starts_with("\xff\xd8") && jpeg->ends_with("\xff\xd9"),
              "the result is not a JPEG", png);
  return 0;
}
