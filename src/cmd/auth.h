#pragma once
// What the login and token group files share, and the --expires reader of
// `token create`, exposed for its unit tests.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace cmd {

/// The value, or the fallback when the value is empty.
std::string orElse(std::string value, std::string_view fallback);

/// The whole seconds of an --expires value: none for an empty value.
util::Result<std::optional<int64_t>> parseExpiresToSeconds(std::string_view value);

}  // namespace cmd
