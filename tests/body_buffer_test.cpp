// The room a reply's body takes and the pages taken ahead of its writer.
#include "http/body_buffer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "util/room.h"

namespace {

// The bytes of the body's room that are in memory.
size_t residentBytes(std::string& body) {
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  char* begin = body.data() - reinterpret_cast<uintptr_t>(body.data()) % page;
  const auto length = static_cast<size_t>(body.data() + body.capacity() - begin);
  std::vector<unsigned char> pages((length + page - 1) / page);
  EXPECT_EQ(::mincore(begin, length, pages.data()), 0);
  size_t resident = 0;
  for (unsigned char p : pages) resident += (p & 1) * page;
  return resident;
}

// A reply may announce far more than it sends: the pages of its room are
// taken a window ahead of the bytes received, never the whole room.
TEST(BodyBuffer, AnAnnouncedLengthTakesItsPagesAWindowAhead) {
  constexpr size_t kAnnounced = size_t(256) << 20;
  http::Response resp;
  resp.headers = {{"Content-Length", std::to_string(kAnnounced)}};
  ASSERT_TRUE(http::reserveKnownLength(resp, kAnnounced));
  ASSERT_GE(resp.body.capacity(), kAnnounced);
  resp.body.append("{\"success\"");
  http::PageAhead pages;
  pages.start(resp.body, true);
  pages.wrote(resp.body.size());
  while (!pages.settled()) std::this_thread::yield();
  const size_t resident = residentBytes(resp.body);
  pages.stop();
  // The window, the writer's own huge page and the one the window ends in.
  EXPECT_LE(resident, http::PageAhead::kWindow + 2 * util::kHugePage);
}

}  // namespace
