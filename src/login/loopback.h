#pragma once
// The loopback HTTP server that receives the browser login's callback, and
// the reading of the requests it serves.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "util/result.h"

namespace login {

struct HTTPReply {
  int status = 200;
  std::string contentType;
  std::string body;
};
/// Called with the request target (path and query) of each request.
using RequestHandler = std::function<HTTPReply(std::string_view target)>;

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

}  // namespace login
