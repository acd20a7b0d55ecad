#pragma once
// The pieces of the login, logout, whoami and token commands that stand on
// their own: the proof key, the URL opener, the interrupt watch, the loopback
// callback server and the reply readers. Exposed for the unit tests.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "client/client.h"
#include "json/json.h"
#include "util/result.h"

namespace cmd {

// ---------------------------------------------------------------- login

/// What sets `login` and `signup` apart.
struct authMode {
  std::string_view Name;        // the command, in messages asking for a new attempt
  std::string_view Verb;        // fills the progress lines
  std::string_view ScreenHint;  // the start request's screen_hint, when not empty
  std::string_view Success;     // printed once the credential is saved
  bool IsSignup;                // chooses the first-company hint
};

/// The credential a login flow obtained.
struct loginResult {
  std::string Token;
  std::string UserEmail;
  std::string ConglomerateID;
  std::optional<std::string> ExpiresAt;
  std::string Env;         // envForURL of BackendURL
  std::string BackendURL;  // the base URL the flow talked to
};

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
util::Result<loginResult> deviceLogin(const authMode& mode, PollClock* clock = nullptr);

// ---------------------------------------------------------------- proof key

/// 48 bytes from the system's secure random source, unpadded URL-safe Base64
/// (64 characters); the error is the random source's.
util::Result<std::string> generateVerifier();
/// The S256 challenge of a verifier: unpadded URL-safe Base64 of its SHA-256.
std::string s256Challenge(std::string_view verifier);

// ---------------------------------------------------------------- browser

/// False on a remote session (SSH variables set), unless
/// BRIXVALE_SUPPRESS_BROWSER asks for the browser flow without a browser.
bool browserAvailable();
/// True for an absolute http or https URL with a host and no blank or
/// control character: the only kind handed to the URL opener.
bool openableURL(std::string_view url);
/// Starts the system's URL opener on the URL without waiting for it; does
/// nothing under BRIXVALE_SUPPRESS_BROWSER.
util::Status openBrowser(std::string_view url);

// ---------------------------------------------------------------- interrupt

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

// ---------------------------------------------------------------- callback server

struct HttpReply {
  int status = 200;
  std::string contentType;
  std::string body;
};
/// Called with the request target (path and query) of each request.
using RequestHandler = std::function<HttpReply(std::string_view target)>;

/// A small HTTP/1.1 server on 127.0.0.1 at a port the system chooses,
/// serving in a background thread; every reply closes its connection.
class LoopbackServer {
 public:
  /// A connection that has not sent its whole request within this time is closed.
  static constexpr std::chrono::seconds kRequestTime{10};
  /// The largest request head (request line and headers) and the largest
  /// body served; a larger one is refused with 431 or 413.
  static constexpr size_t kMaxHead = size_t{1} << 20;
  static constexpr size_t kMaxBody = size_t{1} << 20;
  /// Connections held at once, and the bytes of request heads held over all
  /// of them; past either the oldest connection still waiting for its
  /// request is dropped, so a new one always gets through.
  static constexpr size_t kMaxConnections = 64;
  static constexpr size_t kMaxBuffered = 8 * kMaxHead;

  /// Binds and starts serving; the error names the failed step.
  static util::Result<std::unique_ptr<LoopbackServer>> start(RequestHandler handler);
  ~LoopbackServer();  // shutdown(2s) unless done
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  /// Stops accepting, gives replies being written up to `grace`, then
  /// closes every connection and the listener.
  void shutdown(std::chrono::milliseconds grace);

 private:
  LoopbackServer(int listener, int port, RequestHandler handler);
  void serve();
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<int64_t> grace_{0};  // milliseconds, set before the wake-up
  RequestHandler handler_;
  std::thread thread_;
};

/// The first value of a query parameter of a request target, decoded as a
/// form value ("+" is a blank); "" when absent.
std::string queryParam(std::string_view target, std::string_view key);

/// What the callback server reads of a request head (the request line and
/// the header lines, LF or CRLF, without the empty line that ends them).
struct RequestHead {
  bool valid = false;  // the request line is "METHOD TARGET HTTP/x"
  std::string target;
  /// The body's length: 0 without one; none when it cannot be told (a
  /// Transfer-Encoding, a malformed or conflicting Content-Length).
  std::optional<uint64_t> bodyLength = 0;
};
RequestHead parseRequestHead(std::string_view head);

// ---------------------------------------------------------------- identity

/// The value, or the fallback when the value is empty.
std::string orElse(std::string value, std::string_view fallback);

/// Asks the backend who the token is and prints the answer (the block, or
/// the record under --json); `source` tells where the token came from.
util::Status fetchAndPrintWhoami(const std::string& token, std::string_view source);

// ---------------------------------------------------------------- tokens

/// The whole seconds of an --expires value: none for an empty value.
util::Result<std::optional<int64_t>> parseExpiresToSeconds(std::string_view value);

}  // namespace cmd
