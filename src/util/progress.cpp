#include "util/progress.h"

namespace util {

void Progress::advance(size_t count) {
  count_.store(count);
  // Sequentially consistent, as the waiter's store of wakeAt_ before it
  // reads the count: one of the two sees the other's store.
  if (count >= wakeAt_.load()) {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_.notify_one();
  }
}

void Progress::end() {
  ended_.store(true);
  std::lock_guard<std::mutex> lock(mutex_);
  wake_.notify_one();
}

void Progress::waitFor(size_t least) {
  std::unique_lock<std::mutex> lock(mutex_);
  wakeAt_.store(least);
  wake_.wait(lock, [&] { return count_.load() >= least || ended_.load(); });
  wakeAt_.store(SIZE_MAX);
}

}  // namespace util
