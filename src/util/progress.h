#pragma once
// A count that one thread raises and another waits on, for work that
// follows a buffer being filled. The waiter names the count it needs, so
// that the raiser wakes it once per stretch rather than at every step.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace util {

class Progress {
 public:
  Progress() = default;
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  /// Raises the count to `count` (it never falls).
  void advance(size_t count);
  /// No more progress: a wait returns at once, now and later.
  void end();

  size_t count() const { return count_.load(std::memory_order_acquire); }
  bool ended() const { return ended_.load(std::memory_order_acquire); }
  /// Waits until the count reaches `least` or the progress ends.
  void waitFor(size_t least);
  /// A thread is in waitFor.
  bool waiting() const { return wakeAt_.load() != SIZE_MAX; }

 private:
  std::atomic<size_t> count_{0};
  std::atomic<bool> ended_{false};
  // What the waiter waits for; the raiser takes the lock only past it.
  std::atomic<size_t> wakeAt_{SIZE_MAX};
  std::mutex mutex_;
  std::condition_variable wake_;
};

}  // namespace util
