#include "http/head.h"

#include "text/text.h"

namespace http {

bool HeadReader::read(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) {
    atStatus_ = true;
    return true;
  }
  if (atStatus_) {
    atStatus_ = false;
    inField_ = false;
    fields_.clear();
    return false;
  }
  if (line.front() == ' ' || line.front() == '\t') {
    if (!inField_) return false;  // continues nothing kept: libcurl refuses or drops it too
    std::string& value = fields_.back().second;
    const std::string more = text::trimSpace(line);
    if (!value.empty() && !more.empty()) value += ' ';
    value += more;
    return false;
  }
  const size_t colon = line.find(':');
  inField_ = colon != std::string_view::npos;
  if (inField_) fields_.emplace_back(std::string(line.substr(0, colon)), text::trimSpace(line.substr(colon + 1)));
  return false;
}

}  // namespace http
