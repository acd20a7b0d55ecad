#pragma once
// Room for large buffers. Taking a fresh buffer a 4 KiB page at a time
// costs a fault per page, more than writing it does (far more in some
// virtual machines); room of some megabytes is asked of the kernel in huge
// pages where it offers them.
#include <cstddef>
#include <cstdint>
#include <string>

namespace util {

/// The size of a huge page on the machines we run on.
inline constexpr size_t kHugePage = size_t(2) << 20;

/// Makes room for `n` bytes in all in `s`, its content unchanged. Large
/// room is advised to huge pages before any byte is written to it, also
/// when the content has to move. False when the memory could not be had.
bool reserveRoom(std::string& s, size_t n);

/// Room for `need` bytes in all, grown as append grows a string (to twice
/// its capacity at least) but never past `most` (which is at least `need`),
/// through reserveRoom. False when the memory could not be had.
bool growRoom(std::string& s, size_t need, size_t most = SIZE_MAX);

}  // namespace util
