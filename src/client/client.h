#pragma once
// The backend client: tool calls, direct JSON calls, raw calls and event
// streams, with the standard headers, debug logging and the update notice.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "client/redact.h"
#include "json/json.h"
#include "util/result.h"

namespace client {

inline constexpr std::string_view Version = "0.3.8";

/// Most bytes a tool or JSON reply may unpack to; the transfer stops there.
inline constexpr size_t kMaxReplyBytes = size_t(256) << 20;

// Process-wide settings, written once by the root's pre-run hook.
extern bool Debug;
extern std::string TokenOverride;
extern std::string CompanyOverride;
extern std::string CommandName;
extern std::string InvocationID;

/// Called for each event: returns true to stop; a non-empty error fails.
struct EventResult {
  bool stop = false;
  std::string error;
};
using EventHandler = std::function<EventResult(std::string_view event, std::string_view data)>;

/// Status and error of DoJSON / DoRaw (status 0 when no response arrived).
struct JSONResult {
  long status = 0;
  std::string error;  // empty on success
  explicit operator bool() const { return error.empty(); }
};
struct RawResult {
  long status = 0;
  std::string body;
  std::string error;
  explicit operator bool() const { return error.empty(); }
};

class Client {
 public:
  /// Token and company from the overrides, environment and stored login.
  static util::Result<Client> New();
  /// As New, bound to the given company.
  static util::Result<Client> NewForCompany(std::string company);
  /// The given token (possibly empty: no Authorization header).
  static Client NewWithToken(std::string token);
  /// No token, no company.
  static Client NewAnonymous();

  const std::string& BaseURL() const { return baseURL_; }
  const std::string& Token() const { return token_; }
  const std::string& Company() const { return company_; }

  /// POST {"arguments": args} to /internal/tools/<tool>/execute; the body of
  /// an HTTP 200 reply, unparsed.
  util::Result<std::string> ExecuteTool(std::string_view tool, const json::Value& args);

  /// A JSON request; a non-empty 2xx reply is decoded into `out` when given.
  JSONResult DoJSON(std::string_view method, std::string_view path, const json::Value* body,
                    json::Value* out);
  /// As DoJSON but returns the body for any status.
  RawResult DoRaw(std::string_view method, std::string_view path, const json::Value* body);

  /// Follows a server-sent-event stream until the handler stops, fails, the
  /// stream ends or the limit runs out.
  util::Status StreamSSE(std::string_view path, std::chrono::milliseconds limit,
                         const EventHandler& handler);

 private:
  Client(std::string baseURL, std::string token, std::string company);
  std::string baseURL_;
  std::string token_;
  std::string company_;
};

// Exposed for tests.
bool parseSemver(std::string_view s, uint64_t out[3]);
bool shouldWarnOutdated(std::string_view current, std::string_view latest, bool disabled);

/// The event-stream line rules, independent of the transport: feed bytes,
/// get events. Used by StreamSSE and by tests.
class SSEParser {
 public:
  explicit SSEParser(const EventHandler& h) : handler_(h) {}
  /// Feeds a chunk; returns false once the handler stopped or failed
  /// (see result()), a line exceeded its maximum or an event its own.
  bool feed(std::string_view chunk);
  /// End of input: the last line without newline, then any pending event.
  bool finish();
  /// The stream broke off: the unfinished line is dropped, any pending
  /// event is still dispatched.
  bool dispatchPending();
  bool stopped() const { return stopped_; }
  const std::string& handlerError() const { return handlerError_; }
  bool lineTooLong() const { return tooLong_; }
  /// The data of an event passed kMaxEventData; that event is dropped.
  bool eventTooLarge() const { return tooLarge_; }
  static constexpr size_t kMaxLine = 8 * 1024 * 1024;
  /// Most data one event may hold, all its lines together.
  static constexpr size_t kMaxEventData = 8 * 1024 * 1024;

 private:
  bool line(std::string_view l);
  bool dispatch();
  const EventHandler& handler_;
  std::string buf_, event_, data_;
  bool stopped_ = false, tooLong_ = false, tooLarge_ = false;
  std::string handlerError_;
};

}  // namespace client
