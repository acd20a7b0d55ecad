#include "http/content_length.h"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "text/text.h"

namespace http {

util::Result<std::optional<uint64_t>> announcedLength(const Headers& headers) {
  std::optional<uint64_t> length;
  for (const auto& [name, value] : headers) {
    if (!text::iequals(name, "Content-Length")) continue;
    for (const std::string& item : text::split(value, ",")) {
      // HTTP allows only blanks and tabs around a value; libcurl too
      // refuses any other white space before the number.
      const std::string_view digits = text::trimBlanks(item);
      const char* end = digits.data() + digits.size();
      uint64_t n = 0;
      auto [stop, ec] = std::from_chars(digits.data(), end, n);
      // libcurl holds a length in 63 bits: a larger one it takes for none
      // and reads to the close.
      if (digits.empty() || ec != std::errc() || stop != end || n > static_cast<uint64_t>(INT64_MAX))
        return util::Error{"reply has an invalid Content-Length: " + text::quote(value)};
      if (length && *length != n) {
        return util::Error{text::sprintf("reply has conflicting Content-Length values %llu and %llu",
                                         static_cast<unsigned long long>(*length), static_cast<unsigned long long>(n))};
      }
      length = n;
    }
  }
  return length;
}

}  // namespace http
