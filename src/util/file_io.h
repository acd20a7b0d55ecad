#pragma once
// Whole reads and writes on file descriptors, the error text of a failed
// file operation, opening the program's own files without blocking, a
// file's status, and the home directory.
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace util {

/// "<op> <path>: <cause>", e.g. "open /x/y: Permission denied".
Error osError(std::string_view op, const std::string& path, int code = errno);

/// The file's status, links followed; errors read "stat <path>: <cause>".
Result<struct stat> lookUp(const std::string& path);

/// Writes all of the bytes, retrying short and interrupted writes: 0, or
/// the errno of the failure (EIO for a write that wrote nothing).
int writeAll(int fd, std::string_view bytes);

/// Appends what is left to read on `fd` to `data`, until its end or until
/// `data` holds `max` bytes, retrying interrupted reads: 0, or the errno of
/// the failure (ENOMEM when `data` could not grow). A regular file gets its
/// room first (one byte more, to see its end without growing), so that it
/// is held once, never copied into a larger buffer.
int readRest(int fd, std::string& data, size_t max = SIZE_MAX);

/// The file's content, up to `max` bytes; on failure "open <path>: ..." or
/// "read <path>: ...", with the errno in `code` when asked.
Result<std::string> readFile(const std::string& path, int* code = nullptr, size_t max = SIZE_MAX);

/// Opens one of the program's own files (stored login, skill documents and
/// marker, project link) without ever blocking on what stands at the path: a
/// FIFO, a socket or a device is refused with "open <shown>: not a regular
/// file" and ENXIO in `code` (as open(2) itself refuses a FIFO that nobody
/// reads). A directory is left to fail as the caller's read or write does.
/// `dirFd`, `name`, `flags` and `mode` as for openat(2); O_NOFOLLOW refuses a
/// symbolic link with ELOOP. The descriptor is blocking and close-on-exec.
Result<int> openOwnFile(int dirFd, const char* name, const std::string& shown, int flags, mode_t mode = 0,
                        int* code = nullptr);

/// readFile for one of the program's own files (see openOwnFile); symbolic
/// links are followed.
Result<std::string> readOwnFile(const std::string& path, int* code = nullptr, size_t max = SIZE_MAX);

/// $HOME, or the error "$HOME is not defined".
Result<std::string> homeDir();

}  // namespace util
