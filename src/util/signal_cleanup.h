#pragma once
// Temporary files that must not outlive a process ended by SIGINT, SIGTERM
// or SIGHUP: the handler removes them, then ends the process by the same
// signal, so that whoever waits for it sees what it would have seen anyway.
#include <signal.h>

#include <string>

namespace util {

/// Remembers a temporary file for removal should one of the signals end the
/// process, and makes sure the handler is in place: it is installed for each
/// of the signals whose disposition is the default one, so an ignored signal
/// stays ignored and another handler (the login wait's) is left alone.
/// Returns the entry, or -1 when the path cannot be remembered (too long, or
/// every entry taken); the file is then not removed by a signal.
int removeOnSignal(const std::string& path);

/// Forgets an entry of removeOnSignal (-1: nothing).
void forgetOnSignal(int entry);

/// Holds the signals back on this thread while alive, so that a temporary
/// file is created and remembered, or renamed and forgotten, as one step.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace util
