// Room for large buffers: the content stays, and large room is advised to
// huge pages (the VMA's "hg" flag) before anything is written to it.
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

}  // namespace
