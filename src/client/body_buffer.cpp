#include "client/body_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>

#include "client/content_coding.h"
#include "util/room.h"

namespace http {

bool reserveKnownLength(Response& resp, size_t maxBody) {
  // An unpacked body has another length than the one announced.
  if (maxBody == 0 || codingOf(resp.headers) != Coding::Identity) return false;
  std::string length = resp.header("Content-Length");
  size_t n = 0;
  auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), n);
  return ec == std::errc() && end == length.data() + length.size() && n <= maxBody && util::reserveRoom(resp.body, n);
}

bool reserveUnknownLength(std::string& body, size_t maxBody) {
  constexpr size_t kLarge = size_t(8) << 20;
  return maxBody != 0 && body.size() >= kLarge && util::reserveRoom(body, maxBody);
}

void PageAhead::start(std::string& body, bool known) {
#ifdef MADV_POPULATE_WRITE
  if (helper_.joinable() || body.capacity() < kFrom) return;
  // A body of unknown length ends anywhere in its room: pages taken past it
  // would be memory used for nothing.
  written_.advance(body.size());
  try {
    helper_ = std::thread(&PageAhead::run, this, body.data(), body.capacity(),
                          known ? body.capacity() : util::kHugePage);
  } catch (const std::system_error&) {
    // Without a thread the writer takes its pages itself.
  }
#else
  (void)body;
  (void)known;
#endif
}

void PageAhead::stop() {
  if (!helper_.joinable()) return;
  written_.end();
  helper_.join();
}

void PageAhead::run(char* data, size_t capacity, size_t ahead) {
#ifdef MADV_POPULATE_WRITE
  // Steps of a huge page, at addresses aligned to one.
  constexpr uintptr_t kStep = util::kHugePage;
  const auto base = reinterpret_cast<uintptr_t>(data);
  const uintptr_t pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t last = (base + capacity) & ~(pageSize - 1);
  uintptr_t done = base & ~(pageSize - 1);
  while (!written_.ended() && done < last) {
    const size_t written = written_.count();
    // The writer takes the pages it is on by itself.
    uintptr_t from = std::max(done, ((base + written) & ~(kStep - 1)) + kStep);
    uintptr_t limit = std::min(last, base + std::min(capacity, written + ahead));
    if (from >= limit) {
      written_.waitFor(written + kStep);
      continue;
    }
    from &= ~(pageSize - 1);
    uintptr_t to = std::min(limit, (from & ~(kStep - 1)) + kStep);
    // Before Linux 5.14 this fails, and the pages are left to the writer.
    if (::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) != 0) return;
    done = to;
  }
#else
  (void)data;
  (void)capacity;
  (void)ahead;
#endif
}

}  // namespace http
