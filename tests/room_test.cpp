// Room for large buffers: the content stays, large room is advised to huge
// pages (the VMA's "hg" flag) before anything is written to it, and room
// that grows doubles within the most it may take.
#include "util/room.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The VmFlags of the mapping that holds `p`, from /proc/self/smaps.
std::string vmFlagsAt(const void* p) {
  const auto at = reinterpret_cast<uintptr_t>(p);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> from >> dash >> to && dash == '-') {
      inside = from <= at && at < to;
      continue;
    }
    if (inside && line.rfind("VmFlags:", 0) == 0) return line;
  }
  return "";
}

bool hugePagesOnAdvice() {
  std::ifstream f("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(f, modes);
  return modes.find("[madvise]") != std::string::npos || modes.find("[always]") != std::string::npos;
}

TEST(ReserveRoom, KeepsTheContent) {
  for (size_t n : {size_t(10), size_t(100), size_t(3) << 20, size_t(64) << 20}) {
    std::string s = "content that must survive the move";
    const std::string before = s;
    ASSERT_TRUE(util::reserveRoom(s, n)) << n;
    EXPECT_EQ(s, before) << n;
    EXPECT_GE(s.capacity(), n) << n;
    const char* data = s.data();
    ASSERT_TRUE(util::reserveRoom(s, n / 2)) << n;
    EXPECT_EQ(s.data(), data) << "room it has is not taken again";
  }
}

TEST(ReserveRoom, LargeRoomIsAdvisedToHugePages) {
  if (!hugePagesOnAdvice()) GTEST_SKIP() << "no transparent huge pages here";
  std::string s(1000, 'x');
  ASSERT_TRUE(util::reserveRoom(s, size_t(64) << 20));
  EXPECT_NE(vmFlagsAt(s.data() + (size_t(32) << 20)).find(" hg"), std::string::npos);
  EXPECT_EQ(s, std::string(1000, 'x'));
}

TEST(ReserveRoom, RoomThatCannotBeHadIsRefused) {
  std::string s = "kept";
  EXPECT_FALSE(util::reserveRoom(s, s.max_size() + 1));
  EXPECT_EQ(s, "kept");
}

// Room grows as append grows a string, to twice its capacity, but never
// past the most asked for, and never less than is needed.
TEST(GrowRoom, DoublesWithinTheMost) {
  constexpr size_t kMiB = size_t(1) << 20;
  struct Case {
    size_t need, most, want;  // from room for 8 MiB
  };
  const Case cases[] = {
      {8 * kMiB + 1, SIZE_MAX, 16 * kMiB}, {20 * kMiB, SIZE_MAX, 20 * kMiB}, {9 * kMiB, 12 * kMiB, 12 * kMiB},
      {9 * kMiB, 9 * kMiB, 9 * kMiB},      {4 * kMiB, 6 * kMiB, 8 * kMiB},  // the room it has is enough
  };
  for (const Case& c : cases) {
    std::string s = "kept";
    s.reserve(8 * kMiB);
    ASSERT_TRUE(util::growRoom(s, c.need, c.most)) << c.need;
    EXPECT_EQ(s, "kept");
    EXPECT_EQ(s.capacity(), c.want) << c.need;
  }
  std::string s = "kept";
  EXPECT_FALSE(util::growRoom(s, s.max_size() + 1));
  EXPECT_EQ(s, "kept");
}

}  // namespace
