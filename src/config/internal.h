#pragma once
// Shared between the files of config; not for its users.
#include <string_view>

namespace config {

/// Hands a warning line to the warning sink (see SetWarningSink).
void warn(std::string_view line);

}  // namespace config
