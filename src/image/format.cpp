#include "image/format.h"

#include "text/text.h"

namespace image {

std::string_view extensionOf(std::string_view path) {
  std::string_view name = path.substr(path.rfind('/') + 1);
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::string formatFromExt(std::string_view path) {
  std::string ext = text::lower(extensionOf(path));
  if (ext == ".png") return "png";
  if (ext == ".jpg" || ext == ".jpeg") return "jpeg";
  if (ext == ".webp") return "webp";
  return {};
}

}  // namespace image
