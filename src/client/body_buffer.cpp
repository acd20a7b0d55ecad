#include "client/body_buffer.h"

#include <sys/mman.h>

#include <charconv>
#include <cstdint>
#include <new>

#include "text/text.h"

namespace http {
namespace {

// Room for `n` bytes of body, in huge pages where the system offers them:
// a fault per 4 KiB page costs more than the copy that causes it. Where
// address space is limited the string simply grows as it would.
bool reserveBody(std::string& body, size_t n) {
  try {
    body.reserve(n);
  } catch (const std::bad_alloc&) {
    return false;
  }
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  auto begin = reinterpret_cast<uintptr_t>(body.data()) + body.size();
  auto end = reinterpret_cast<uintptr_t>(body.data()) + body.capacity();
  begin = (begin + kHuge - 1) & ~(kHuge - 1);
  end &= ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
  return true;
}

}  // namespace

bool reserveKnownLength(Response& resp, size_t maxBody) {
  std::string encoding = text::lower(resp.header("Content-Encoding"));
  if (maxBody == 0 || (!encoding.empty() && encoding != "identity")) return false;
  std::string length = resp.header("Content-Length");
  size_t n = 0;
  auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), n);
  return ec == std::errc() && end == length.data() + length.size() && n <= maxBody && reserveBody(resp.body, n);
}

bool reserveUnknownLength(std::string& body, size_t maxBody) {
  constexpr size_t kLarge = size_t(8) << 20;
  return maxBody != 0 && body.size() >= kLarge && reserveBody(body, maxBody);
}

}  // namespace http
