#pragma once
// What the whoami and token commands share beside their group files (the
// identity block, the --expires reader), exposed for the unit tests.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace cmd {

// ---------------------------------------------------------------- identity

/// The value, or the fallback when the value is empty.
std::string orElse(std::string value, std::string_view fallback);

/// Asks the backend who the token is and prints the answer (the block, or
/// the record under --json); `source` tells where the token came from.
util::Status fetchAndPrintWhoami(const std::string& token, std::string_view source);

// ---------------------------------------------------------------- tokens

/// The whole seconds of an --expires value: none for an empty value.
util::Result<std::optional<int64_t>> parseExpiresToSeconds(std::string_view value);

}  // namespace cmd
