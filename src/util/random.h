#pragma once
// Secure random bytes from the kernel.
#include <cstddef>

#include "util/result.h"

namespace util {

/// Fills `out` with `size` bytes from getrandom(2); the error is the system's text.
Status randomBytes(void* out, size_t size);

}  // namespace util
