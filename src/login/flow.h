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
  std::string_view Name;        // the command, in messages asking for a new attempt
  std::string_view Verb;        // fills the progress lines
  std::string_view ScreenHint;  // the start request's screen_hint, when not empty
  std::string_view Success;     // printed once the credential is saved
  bool IsSignup;                // chooses the first-company hint
};

/// The credential a login flow obtained.
struct LoginResult {
  std::string Token;
  std::string UserEmail;
  std::string ConglomerateID;
  std::optional<std::string> ExpiresAt;
  std::string Env;         // config::envForURL of BackendURL
  std::string BackendURL;  // the base URL the flow talked to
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
