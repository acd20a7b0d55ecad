/*
 * Grows a string's capacity. Requests of 4 MiB or more get a fresh buffer whose whole huge pages
 * are advised with madvise before the old content is copied in and swapped into place. Allocation
 * failures come back as false.
 */
#include "util/room.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>

namespace util {
namespace {

// The huge pages that lie wholly within [begin, end).
void adviseHugePages(char* begin, char* end) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHuge = kHugePage;
  const auto at = reinterpret_cast<uintptr_t>(begin);
  // Rounds begin up and end down to a 2 MiB boundary: begin 0x1000 and end 0x500000 give 0x200000
  // to 0x400000, which is one huge page.
  const uintptr_t from = (at + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t to = reinterpret_cast<uintptr_t>(end) & ~(kHuge - 1);
  if (to > from) ::madvise(begin + (from - at), to - from, MADV_HUGEPAGE);
#else
  (void)begin;
  (void)end;
#endif
}

}  // namespace

bool reserveRoom(std::string& s, size_t n) {
  if (n <= s.capacity()) return true;
  try {
    if (n < 2 * kHugePage) {
      s.reserve(n);
      return true;
    }
    // Fresh room, advised before the content is copied in.
    std::string room;
    room.reserve(n);
    adviseHugePages(room.data(), room.data() + room.capacity());
    room.append(s);
    s.swap(room);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

bool growRoom(std::string& s, size_t need, size_t most) {
  if (need <= s.capacity()) return true;
  // Doubles the capacity as append would, capped at most but never below need: capacity 10, need
  // 15 and most 16 ask for 16.
  return reserveRoom(s, std::max(need, std::min(2 * s.capacity(), most)));
}

}  // namespace util
