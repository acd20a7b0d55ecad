#pragma once
// The rules `init` applies to its flags, exposed for their unit tests.
#include <string_view>

#include "util/result.h"

namespace cmd {

util::Status validateNameFlag(std::string_view name);
util::Status validateHandleFlag(std::string_view handle);

}  // namespace cmd
