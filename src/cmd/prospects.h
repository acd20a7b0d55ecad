#pragma once
// The readers behind `prospects search`'s list flags, shared with their tests.
#include <string>
#include <string_view>
#include <vector>

namespace cmd {

/// Reads --company-size values into canonical employee ranges: "11,20" for a
/// closed range, "10001," for one without upper bound; first-seen order, no
/// repeats. Throws BuildError with the user-facing message.
std::vector<std::string> parseCompanySizeRanges(const std::vector<std::string>& values);

/// The text for an error message: at most 200 code points, then a note of how
/// many more were cut.
std::string shortValue(std::string_view s);

}  // namespace cmd
