#pragma once
// The --expires reader of `token create`, exposed for its unit tests.
#include <cstdint>
#include <optional>
#include <string_view>

#include "util/result.h"

namespace cmd {

/// The whole seconds of an --expires value: none for an empty value.
util::Result<std::optional<int64_t>> parseExpiresToSeconds(std::string_view value);

}  // namespace cmd
