#pragma once
// Shared between the files of config; not for its users.
#include <string_view>

namespace config {

/// Hands a warning line to the sink the command layer gave, if any.
void warn(std::string_view line);

}  // namespace config
