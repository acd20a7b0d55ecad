#include "http/body_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <system_error>

#include "http/content_coding.h"
#include "http/content_length.h"
#include "util/room.h"

namespace http {

bool reserveKnownLength(Response& resp, size_t maxBody) {
  // An unpacked body has another length than the one announced.
  if (maxBody == 0) return false;
  if (auto codings = codingsOf(resp.headers); !codings || !codings->empty()) return false;
  auto length = announcedLength(resp.headers);
  return length && length->has_value() && **length <= maxBody && util::reserveRoom(resp.body, **length);
}

bool growBody(std::string& body, size_t more, size_t maxBody) {
  constexpr size_t kLarge = size_t(8) << 20;
  if (maxBody != 0 && body.size() >= kLarge && util::reserveRoom(body, maxBody)) return true;
  return util::growRoom(body, body.size() + more, maxBody != 0 ? maxBody : SIZE_MAX);
}

void PageAhead::start(std::string& body, bool known) {
#ifdef MADV_POPULATE_WRITE
  if (helper_.joinable() || body.capacity() < kFrom) return;
  written_.emplace();
  written_->advance(body.size());
  finished_ = false;
  // A body of unknown length ends anywhere in its room: pages taken far
  // past it would be memory used for nothing.
  try {
    helper_ = std::thread(&PageAhead::run, this, body.data(), body.capacity(), known ? kWindow : util::kHugePage);
  } catch (const std::system_error&) {
    // Without a thread the writer takes its pages itself.
  } catch (const std::bad_alloc&) {
  }
#else
  (void)body;
  (void)known;
#endif
}

void PageAhead::stop() {
  if (!helper_.joinable()) return;
  written_->end();
  helper_.join();
}

void PageAhead::run(char* data, size_t capacity, size_t ahead) {
#ifdef MADV_POPULATE_WRITE
  util::Progress& written = *written_;
  // Steps of a huge page, at addresses aligned to one.
  constexpr uintptr_t kStep = util::kHugePage;
  const auto base = reinterpret_cast<uintptr_t>(data);
  const uintptr_t pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t last = (base + capacity) & ~(pageSize - 1);
  uintptr_t done = base & ~(pageSize - 1);
  while (!written.ended() && done < last) {
    const size_t count = written.count();
    // The writer takes the pages it is on by itself.
    uintptr_t from = std::max(done, ((base + count) & ~(kStep - 1)) + kStep);
    uintptr_t limit = std::min(last, base + std::min(capacity, count + ahead));
    if (from >= limit) {
      written.waitFor(count + kStep);
      continue;
    }
    from &= ~(pageSize - 1);
    uintptr_t to = std::min(limit, (from & ~(kStep - 1)) + kStep);
    // Before Linux 5.14 this fails, and the pages are left to the writer.
    if (::madvise(data + (from - base), to - from, MADV_POPULATE_WRITE) != 0) break;
    done = to;
  }
  finished_ = true;
#else
  (void)data;
  (void)capacity;
  (void)ahead;
#endif
}

}  // namespace http
