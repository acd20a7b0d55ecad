#pragma once
// The redaction rule of `files get`, exposed for tests.
#include <string>
#include <string_view>

namespace cmd {

/// The text with every occurrence of the download address replaced by
/// "<download url>"; an empty address changes nothing.
std::string redactURL(std::string_view text, std::string_view url);

}  // namespace cmd
