#pragma once
// Whole reads and writes on file descriptors, the error text of a failed
// file operation, and the home directory.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace util {

/// "<op> <path>: <cause>", e.g. "open /x/y: Permission denied".
Error osError(std::string_view op, const std::string& path, int code = errno);

/// Writes all of the bytes, retrying short and interrupted writes: 0, or
/// the errno of the failure (EIO for a write that wrote nothing).
int writeAll(int fd, std::string_view bytes);

/// The file's content, up to `max` bytes; on failure "open <path>: ..." or
/// "read <path>: ...", with the errno in `code` when asked.
Result<std::string> readFile(const std::string& path, int* code = nullptr, size_t max = SIZE_MAX);

/// $HOME, or the error "$HOME is not defined".
Result<std::string> homeDir();

}  // namespace util
