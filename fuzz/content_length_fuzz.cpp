// The announced length on any Content-Length fields (one per line of the
// input): a length is given only when every element of every field is a
// run of digits naming that same number, and any other fields are refused
// with the reason.
#include <algorithm>
#include <string>

#include "fuzz.h"
#include "http/content_length.h"
#include "text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::asText(data, size);
  http::Headers headers;
  for (const std::string& line : text::split(input, "\n")) headers.emplace_back("Content-Length", line);
  headers.emplace_back("Content-Type", "text/plain");  // other fields count for nothing
  auto length = http::announcedLength(headers);
  if (!length) {
    fuzz::check(length.error().starts_with("reply has "), "a refusal without its reason", input);
    return 0;
  }
  fuzz::check(length->has_value(), "fields without a length", input);
  const std::string n = std::to_string(**length);
  for (const std::string& line : text::split(input, "\n")) {
    for (const std::string& item : text::split(line, ",")) {
      std::string digits = text::trimSpace(item);
      digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
      fuzz::check(digits == n, "an element that is not the length", input);
    }
  }
  return 0;
}
