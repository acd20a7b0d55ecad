#include "http/head.h"

#include <optional>
#include <string>
#include <vector>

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

// The Transfer-Encoding fields of a head, as written but for the blanks
// and tabs around each. A body is chunked to libcurl when an element of one
// is "chunked" alone, and in any other coding named it passes through
// untouched: chunked named once, and nothing else, is the only framing
// every reader takes alike. A field that names no coding is refused too.
util::Status checkTransferCoding(const std::vector<std::string>& values) {
  bool chunked = false;
  for (const std::string& value : values) {
    const util::Error other{"reply has a Transfer-Encoding other than chunked: " + text::quote(value)};
    bool named = false;
    for (const std::string& item : text::split(value, ",")) {
      const std::string_view element = text::trimBlanks(item);
      if (element.empty()) continue;  // an empty element of a list counts for nothing
      if (!text::iequals(element, "chunked")) return other;
      if (chunked) return util::Error{std::string("reply has a Transfer-Encoding that names chunked twice")};
      chunked = named = true;
    }
    if (!named) return other;
  }
  return {};
}

}  // namespace

util::Result<bool> HeadReader::read(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) {
    atStatus_ = true;
    if (util::Status s = checkTransferCoding(codings_); !s) return util::Error{s.error()};
    return true;
  }
  if (atStatus_) {
    atStatus_ = false;
    inField_ = false;
    codings_.clear();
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
  if (!inField_) return false;
  const std::string_view name = line.substr(0, colon), value = line.substr(colon + 1);
  // libcurl does not take "Transfer-Encoding :" for the field it reads;
  // another reader may, and HTTP forbids the blank.
  if (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
    return util::Error{"reply has a blank between a field's name and its colon: " + text::quote(name)};
  }
  if (text::iequals(name, "Transfer-Encoding")) codings_.emplace_back(text::trimBlanks(value));
  fields_.emplace_back(std::string(name), text::trimSpace(value));
  return false;
}

}  // namespace http
