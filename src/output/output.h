#pragma once
#include <string>
#include <string_view>

namespace output {

/// Writes the bytes to standard output, then one newline.
void PrintResult(std::string_view bytes);

/// Writes the bytes to standard output as they are, in one write where the
/// system allows (tables and blocks that must not interleave).
void PrintRaw(std::string_view bytes);

/// Writes the text to standard error as it is: progress lines and notes
/// for the person at the terminal.
void PrintNotice(std::string_view text);

/// Writes {"error":"<message>"} and a newline to standard error, then exits 1.
[[noreturn]] void PrintError(std::string_view message);

/// The one-line JSON error object, without the newline.
std::string errorLine(std::string_view message);

}  // namespace output
