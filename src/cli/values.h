#pragma once
// The value syntax of flags: how a word of the command line, or a declared
// default, becomes the value of each kind of flag. Each parser gives an
// explanation on failure.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"

namespace cli {

/// An int64 in base 10, or with a 0b, 0o or 0x prefix (a bare leading 0:
/// octal), after an optional sign; single underscores may stand between
/// digits and after the prefix.
std::optional<std::string> parseInt(std::string_view s, int64_t& out);
/// 1, t, T, TRUE, true, True, and the same for false.
std::optional<std::string> parseBool(std::string_view s, bool& out);
/// One record of comma-separated values: quoted fields with "" for a quote,
/// which may span lines; empty lines before the record are skipped, lines
/// after it ignored.
std::optional<std::string> parseCSVRecord(std::string_view s, std::vector<std::string>& out);

/// A declared flag with its default set; a default that does not parse is
/// a bug of the program and aborts.
Flag makeFlag(const FlagSpec& spec);
/// Sets a flag from one command-line value. The first value of a list flag
/// replaces its default, the next ones add to it. The error names the value
/// and the flag.
std::optional<std::string> setValue(Flag& f, std::string_view value);

}  // namespace cli
