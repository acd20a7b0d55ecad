// Ctrl-C during the login waits: a self-pipe the waits can poll, installed
// only for as long as a wait may run.
#include "login/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

namespace login {

namespace {

constinit std::atomic<int> interruptFd{-1};

void onInterrupt(int) {
  int saved = errno;
  int fd = interruptFd.load();
  char b = 1;
  if (fd >= 0) (void)!write(fd, &b, 1);
  errno = saved;
}

}  // namespace

std::chrono::steady_clock::time_point later(std::chrono::steady_clock::time_point from, std::chrono::seconds d) {
  using Clock = std::chrono::steady_clock;
  auto room = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - from);
  return d >= room ? Clock::time_point::max() : from + d;
}

InterruptWatch::InterruptWatch() {
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    pipe_[0] = pipe_[1] = -1;
    return;
  }
  interruptFd.store(pipe_[1]);
  struct sigaction sa = {};
  sa.sa_handler = onInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  installed_ = sigaction(SIGINT, &sa, &previous_) == 0;
}

InterruptWatch::~InterruptWatch() {
  if (installed_) sigaction(SIGINT, &previous_, nullptr);
  interruptFd.store(-1);
  for (int fd : pipe_)
    if (fd >= 0) close(fd);
}

InterruptWatch::Woken InterruptWatch::waitUntil(std::chrono::steady_clock::time_point deadline, int fd) {
  using namespace std::chrono;
  for (;;) {
    // Rounded up, so the wait never ends a little early; a past deadline
    // still looks once, so an interrupt already caught wins.
    auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
    int timeout = left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
    pollfd fds[2] = {{pipe_[0], POLLIN, 0}, {fd, POLLIN, 0}};
    int n = poll(fds, fd >= 0 ? 2 : 1, timeout);
    if (n < 0 && errno != EINTR) return Woken::Timeout;
    if (n > 0 && fds[0].revents != 0) return Woken::Interrupt;
    if (n > 0 && fd >= 0 && fds[1].revents != 0) return Woken::Ready;
    if (n == 0 && left <= 0) return Woken::Timeout;
  }
}

}  // namespace login
