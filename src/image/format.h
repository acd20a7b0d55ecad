#pragma once
// The image format a file name asks for.
#include <string>
#include <string_view>

namespace image {

/// The extension of the path's last element, from its last "." on ("" when
/// it has none).
std::string_view extensionOf(std::string_view path);

/// "png", "jpeg" or "webp" from the extension of the path's last element
/// (any letter case), else "".
std::string formatFromExt(std::string_view path);

}  // namespace image
