#pragma once
// The event-stream line rules, independent of the transport: feed bytes,
// get events. Used by Client::StreamSSE and by tests.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace client {

/// Called for each event: returns true to stop; a non-empty error fails.
struct EventResult {
  bool stop = false;
  std::string error;
};
using EventHandler = std::function<EventResult(std::string_view event, std::string_view data)>;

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
