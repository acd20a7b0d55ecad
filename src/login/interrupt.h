#pragma once
// Ctrl-C during the login waits.
#include <chrono>
#include <csignal>

namespace login {

/// Catches Ctrl-C while alive and restores the previous disposition after.
class InterruptWatch {
 public:
  InterruptWatch();
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  enum class Woken { Timeout, Interrupt, Ready };
  /// Waits until the deadline, an interrupt, or `fd` (when >= 0) is readable.
  Woken waitUntil(std::chrono::steady_clock::time_point deadline, int fd = -1);

 private:
  int pipe_[2] = {-1, -1};
  struct sigaction previous_ = {};
  bool installed_ = false;
};

/// `from` + `d`, held at the clock's end instead of overflowing.
std::chrono::steady_clock::time_point later(std::chrono::steady_clock::time_point from, std::chrono::seconds d);

}  // namespace login
