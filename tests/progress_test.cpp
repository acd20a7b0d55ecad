// util::Progress: a waiter is let go once the count it needs is reached, or
// when the progress ends, never before.
#include "util/progress.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(Progress, WaiterSeesEveryCountItAsksFor) {
  util::Progress p;
  std::vector<size_t> seen;
  std::thread waiter([&] {
    for (size_t want = 100; want <= 10000; want += 100) {
      p.waitFor(want);
      seen.push_back(p.count());
    }
  });
  for (size_t n = 1; n <= 10000; n++) p.advance(n);
  waiter.join();
  ASSERT_EQ(seen.size(), 100u);
  for (size_t i = 0; i < seen.size(); i++) EXPECT_GE(seen[i], (i + 1) * 100);
}

TEST(Progress, EndLetsTheWaiterGo) {
  util::Progress p;
  p.advance(5);
  std::thread waiter([&] { p.waitFor(1000); });
  p.end();
  waiter.join();
  EXPECT_TRUE(p.ended());
  EXPECT_EQ(p.count(), 5u);
  p.waitFor(2000);  // returns at once once ended
}

}  // namespace
