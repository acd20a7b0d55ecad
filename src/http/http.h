#pragma once
// The one HTTP layer of the program: the transfer. libcurl is loaded on
// first use, so commands that make no request never pay for it. The rules
// it follows are in files of their own: URLs (url.h), proxies (proxy.h),
// certificates (trust_store.h), the lines of a reply's head (head.h),
// chunked bodies (chunked.h), compressed bodies (content_coding.h), the
// length a reply announces
// (content_length.h) and the room a body takes (body_buffer.h).
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace http {

using Headers = std::vector<std::pair<std::string, std::string>>;

/// Looks at a body while it arrives (see Request::watcher). It sees the
/// bytes in place, in a buffer that does not move while it looks.
class BodyWatcher {
 public:
  virtual ~BodyWatcher() = default;
  /// Room for `capacity` bytes of body is taken at `data`; false: this body
  /// is not to be watched. Asked at most once per transfer.
  virtual bool begin(const char* data, size_t capacity) = 0;
  /// The first `size` bytes of the body are in.
  virtual void grew(size_t size) = 0;
  /// No more bytes: `whole` when the body is complete (it may still not be
  /// the one kept: a status other than 200 is the caller's to judge), false
  /// when it failed or is about to move. The watcher lets go of it before it
  /// returns.
  virtual void end(bool whole) = 0;
};

/// How long a request may take, the whole exchange with its body, unless
/// its caller sets another limit (ARCHITECTURE.md says who does).
inline constexpr std::chrono::seconds kRequestTimeout{90};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;  // sent in this order
  std::string body;
  bool hasBody = false;
  std::chrono::milliseconds timeout = kRequestTimeout;
  int maxRedirects = 10;
  /// Most bytes of the body, once decoded, that perform keeps; 0: no limit.
  size_t maxBody = 0;
  /// Looks at the body as perform receives it; not owned.
  BodyWatcher* watcher = nullptr;
};

struct Response {
  long status = 0;
  Headers headers;  // of the final response, folded fields unfolded
  std::string body;
  /// Set when the body failed to arrive whole after the headers did (a
  /// transfer failure, the time limit while reading, or "out of memory"
  /// when the body could not be held).
  std::string readError;
  /// The decoded body passed Request::maxBody, whether or not memory held
  /// it: the transfer was stopped there and `body` is empty.
  bool tooLarge = false;
  /// From sending the request to the final response's headers.
  std::chrono::nanoseconds elapsed{0};
  /// First value of a header, compared without regard to case; "" if absent.
  std::string header(std::string_view name) const;
};

/// What can be refused before sending: a method that is not a token, a
/// header value holding CR, LF or NUL (they would inject headers), a URL
/// that does not parse. The transfer functions check it too.
util::Status validate(const Request& req);

/// Sends a request and reads the whole body. Only http and https are
/// allowed, for the request and every redirect; Authorization is dropped on
/// a redirect to another scheme, host or port than the request's. Proxies
/// come from the environment (loopback never proxied), HTTP/2 used where
/// offered. A request other than GET or HEAD goes out on a connection of its
/// own, so that it is never sent twice. gzip and deflate are asked for and
/// every coding a reply names is undone; a body in any other coding, one
/// that does not unpack and chunks that are not read strictly (chunked.h)
/// are read errors. A reply whose status line is not
/// HTTP's, that folds a field libcurl reads or names a transfer coding
/// other than chunked (head.h), that ends inside its header block, or whose
/// Content-Length fields contradict one another or are not one number
/// libcurl holds, is refused before its headers are handed on; a body not
/// as long as its Content-Length is a read error. The error is the
/// transport's message or one of those; it is returned only when no
/// response arrived (see Response::readError).
util::Result<Response> perform(const Request& req);

/// Streaming form: `onHeaders` gets the status and headers once; `onData`
/// gets each chunk of the body and returns false to stop reading.
/// The error, if any, is the transport's message (time limit included), a
/// refusal as for perform, or "out of memory" when a callback ran out of
/// it; stopping from onData is no error. Any other exception a callback
/// throws stops the transfer and is thrown again once it is over.
struct StreamCallbacks {
  std::function<void(long status, const Headers&)> onHeaders;
  std::function<bool(std::string_view chunk)> onData;
};
util::Status performStream(const Request& req, const StreamCallbacks& cb);

}  // namespace http
