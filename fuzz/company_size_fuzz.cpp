// The --company-size reader on any values (one a line): it accepts or
// refuses with a message, and what it accepts is canonical: "low,high" with
// low <= high, or "low,", each once.
#include <algorithm>
#include <charconv>

#include "cmd/cmd.h"
#include "cmd/prospects.h"
#include "fuzz.h"
#include "text/text.h"

namespace {

bool canonical(std::string_view range) {
  size_t comma = range.find(',');
  if (comma == std::string_view::npos) return false;
  auto number = [](std::string_view s, int64_t& n) {
    if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    return ec == std::errc() && end == s.data() + s.size();
  };
  int64_t low = 0, high = 0;
  if (!number(range.substr(0, comma), low)) return false;
  std::string_view upper = range.substr(comma + 1);
  return upper.empty() || (number(upper, high) && low <= high);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::asText(data, size);
  std::vector<std::string> ranges;
  try {
    ranges = cmd::parseCompanySizeRanges(text::split(input, "\n"));
  } catch (const cmd::BuildError& e) {
    fuzz::check(*e.what() != '\0', "a refusal without a message", input);
    return 0;
  }
  for (size_t i = 0; i < ranges.size(); i++) {
    fuzz::check(canonical(ranges[i]), "a range that is not canonical", ranges[i]);
    fuzz::check(std::count(ranges.begin(), ranges.end(), ranges[i]) == 1, "a range given twice", ranges[i]);
  }
  return 0;
}
