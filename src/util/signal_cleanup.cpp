#include "util/signal_cleanup.h"

#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace util {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A command writes one file at a time; a few entries leave room to spare.
constexpr int kEntries = 8;

enum : int { Free, Filling, Armed };

// The handler may run on any thread, so an entry is read only once it is
// armed, and its path is a plain array: nothing to allocate or lock.
struct Entry {
  std::atomic<int> state;
  char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free);

constinit Entry entries[kEntries] = {};

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kSignals) sigaddset(&set, sig);
  return set;
}

// Async-signal-safe: unlink, sigaction and raise only. The signal raised
// again stays blocked until the handler returns, then ends the process with
// the default action.
void onEndingSignal(int sig) {
  for (Entry& e : entries)
    if (e.state.load(std::memory_order_acquire) == Armed) ::unlink(e.path);
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

void catchEndingSignals() {
  for (int sig : kSignals) {
    struct sigaction current;
    if (::sigaction(sig, nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction sa = {};
    sa.sa_handler = onEndingSignal;
    sa.sa_mask = endingSignals();  // one cleanup at a time
    sa.sa_flags = SA_RESTART;
    ::sigaction(sig, &sa, nullptr);
  }
}

}  // namespace

int removeOnSignal(const std::string& path) {
  catchEndingSignals();
  if (path.size() >= sizeof entries[0].path) return -1;
  for (int i = 0; i < kEntries; i++) {
    int expected = Free;
    if (!entries[i].state.compare_exchange_strong(expected, Filling)) continue;
    std::memcpy(entries[i].path, path.c_str(), path.size() + 1);
    entries[i].state.store(Armed, std::memory_order_release);
    return i;
  }
  return -1;
}

void forgetOnSignal(int entry) {
  if (entry >= 0 && entry < kEntries) entries[entry].state.store(Free, std::memory_order_release);
}

SignalsHeld::SignalsHeld() {
  sigset_t set = endingSignals();
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace util
