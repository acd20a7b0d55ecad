#pragma once
// PNG to JPEG transcoding, for images the backend gives only as PNG.
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace image {

/// Re-encodes a PNG as a baseline JPEG. A quality outside 1..100 becomes 80.
/// The samples are taken as stored, with no gamma conversion; 16-bit ones
/// keep their high byte. Transparent pixels are composited onto black.
/// Errors begin "decode png: " or "encode jpeg: ".
util::Result<std::string> pngToJPEG(std::string_view png, int64_t quality);

/// Largest image pngToJPEG accepts, checked before any pixel is allocated.
inline constexpr uint32_t kMaxImageSide = 16384;
inline constexpr uint64_t kMaxImagePixels = uint64_t{1} << 25;

}  // namespace image
