// The announced length on any Content-Length fields (one per line of the
// input), against an oracle of its own: an element is digits between
// blanks and tabs, nothing else (HTTP's white space, not \v \f \r); the
// fields give a length exactly when every element is one that fits in 63
// bits (the most libcurl holds) and all name the same number, and are otherwise refused with the
// first fault met.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz.h"
#include "http/content_length.h"

namespace {

std::vector<std::string_view> pieces(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (size_t at = s.find(sep); at != std::string_view::npos; at = s.find(sep)) {
    out.push_back(s.substr(0, at));
    s.remove_prefix(at + 1);
  }
  out.push_back(s);
  return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The element's number without leading zeros; "" when it is not a number
// that fits in 63 bits.
std::string number(std::string_view item) {
  while (!item.empty() && isBlank(item.front())) item.remove_prefix(1);
  while (!item.empty() && isBlank(item.back())) item.remove_suffix(1);
  if (item.empty()) return "";
  for (char c : item) {
    if (c < '0' || c > '9') return "";
  }
  while (item.size() > 1 && item.front() == '0') item.remove_prefix(1);
  constexpr std::string_view kMost = "9223372036854775807";
  if (item.size() > kMost.size() || (item.size() == kMost.size() && item > kMost)) return "";
  return std::string(item);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::asText(data, size);
  http::Headers headers;
  for (std::string_view line : pieces(input, '\n')) headers.emplace_back("Content-Length", line);
  headers.emplace_back("Content-Type", "text/plain");  // other fields count for nothing

  std::string want, fault;  // the length, or the refusal expected
  for (std::string_view line : pieces(input, '\n')) {
    for (std::string_view item : pieces(line, ',')) {
      const std::string n = number(item);
      if (n.empty()) {
        fault = "reply has an invalid Content-Length: ";
      } else if (!want.empty() && n != want) {
        fault = "reply has conflicting Content-Length values " + want + " and " + n;
      }
      if (!fault.empty()) break;
      want = n;
    }
    if (!fault.empty()) break;
  }

  auto length = http::announcedLength(headers);
  if (!fault.empty()) {
    fuzz::check(!length, "a length from fields that are not one", input);
    // An invalid value is named as %q shows it: only the start is fixed.
    fuzz::check(length.error().starts_with(fault), "a refusal for another reason", input);
    return 0;
  }
  fuzz::check(static_cast<bool>(length), "equal well-formed values refused", input);
  fuzz::check(length->has_value() && std::to_string(**length) == want, "another length", input);
  return 0;
}
