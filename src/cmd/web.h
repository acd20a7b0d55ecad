#pragma once
// The text rules of `web fetch`, exposed for tests.
#include <cstddef>
#include <string>
#include <string_view>

namespace cmd {

/// Keeps newline and tab, drops every other C0 control, DEL and the C1
/// controls, and writes each byte of malformed UTF-8 as U+FFFD.
std::string sanitizeTerminal(std::string_view s);

/// sanitizeTerminal, then each newline and tab as one blank.
std::string sanitizeSingleLine(std::string_view s);

/// The first n characters of s (each malformed UTF-8 byte counts as one).
std::string_view firstChars(std::string_view s, size_t n);

}  // namespace cmd
