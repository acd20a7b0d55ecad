#pragma once
// The naming and redaction rules of `files get`, exposed for tests.
#include <string>
#include <string_view>

namespace cmd {

/// The default destination for a stored file: the last element of its
/// path (a trailing "/" removed first), or "download" when that is empty,
/// "." or "/".
std::string defaultOutPath(std::string_view path);

/// The text with every occurrence of the download address replaced by
/// "<download url>"; an empty address changes nothing.
std::string redactURL(std::string_view text, std::string_view url);

}  // namespace cmd
