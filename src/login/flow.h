#pragma once
// The two ways `login` and `signup` obtain a credential: the browser flow
// (loopback callback and proof key) and the device-code flow.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace login {

/// What sets `login` and `signup` apart.
struct AuthMode {
  std::string_view name;        // the command, in messages asking for a new attempt
  std::string_view verb;        // fills the progress lines
  std::string_view screenHint;  // the start request's screen_hint, when not empty
  std::string_view success;     // printed once the credential is saved
  bool isSignup;                // chooses the first-company hint
};

/// The credential a login flow obtained.
struct LoginResult {
  std::string token;
  std::string userEmail;
  std::string conglomerateID;
  std::optional<std::string> expiresAt;
  std::string env;         // config::envForURL of backendURL
  std::string backendURL;  // the base URL the flow talked to
};

/// The browser flow: a loopback server for the callback, the browser sent
/// to the start URL, the code exchanged with the proof key.
util::Result<LoginResult> loopbackLogin(const AuthMode& mode);

/// What the device flow's polling reads and waits on.
class PollClock {
 public:
  virtual ~PollClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  /// Waits until the deadline; false when Ctrl-C ended the wait.
  virtual bool sleepUntil(std::chrono::steady_clock::time_point deadline) = 0;
};

/// The device-code flow. Without a clock it uses the steady clock and
/// catches Ctrl-C from the first wait on.
util::Result<LoginResult> deviceLogin(const AuthMode& mode, PollClock* clock = nullptr);

}  // namespace login
