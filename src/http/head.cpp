#include "http/head.h"

#include <optional>

#include "text/text.h"

namespace http {

namespace {

// The status of an HTTP status line, its line end taken off: three digits,
// 100 or more.
std::optional<long> statusOf(std::string_view line) {
  for (std::string_view version : {"HTTP/1.0 ", "HTTP/1.1 ", "HTTP/2 "}) {
    if (!line.starts_with(version)) continue;
    const std::string_view rest = line.substr(version.size());
    if (rest.size() < 3 || (rest.size() > 3 && rest[3] != ' ')) return std::nullopt;
    long status = 0;
    for (char ch : rest.substr(0, 3)) {
      if (ch < '0' || ch > '9') return std::nullopt;
      status = status * 10 + (ch - '0');
    }
    // Below 100 a status has no class; libcurl refuses it too.
    if (status < 100) return std::nullopt;
    return status;
  }
  return std::nullopt;
}

// The fields libcurl acts on as it reads a reply, as http.cpp sets it up:
// the body's framing and coding, a redirect's target, the connection's
// reuse and authentication. It reads each from its first line alone.
constexpr std::string_view kReadByLibcurl[] = {
    "Content-Length", "Transfer-Encoding", "Content-Encoding", "Connection",         "Proxy-Connection",
    "Location",       "Content-Range",     "WWW-Authenticate", "Proxy-Authenticate",
};

}  // namespace

util::Result<bool> HeadReader::read(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) {
    atStatus_ = true;
    return true;
  }
  if (atStatus_) {
    atStatus_ = false;
    inField_ = false;
    fields_.clear();
    const std::optional<long> status = statusOf(line);
    if (!status) return util::Error{"reply has an invalid status line: " + text::quote(line)};
    status_ = *status;
    return false;
  }
  if (line.front() == ' ' || line.front() == '\t') {
    if (!inField_) return false;  // continues nothing kept: libcurl refuses or drops it too
    for (std::string_view name : kReadByLibcurl) {
      if (text::iequals(fields_.back().first, name)) {
        return util::Error{"reply has a " + std::string(name) + " field folded onto another line"};
      }
    }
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
