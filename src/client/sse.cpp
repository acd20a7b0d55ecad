#include "client/sse.h"

#include "text/text.h"

namespace client {

bool SSEParser::feed(std::string_view chunk) {
  if (stopped_ || tooLong_ || tooLarge_) return false;
  size_t start = 0;
  for (size_t nl; (nl = chunk.find('\n', start)) != std::string_view::npos; start = nl + 1) {
    std::string_view piece = chunk.substr(start, nl - start);
    // A line must fit in the maximum together with its newline.
    if (buf_.size() + piece.size() >= kMaxLine) {
      tooLong_ = true;
      return false;
    }
    bool more;
    if (buf_.empty()) {
      more = line(piece);
    } else {
      buf_.append(piece);
      more = line(buf_);
      buf_.clear();
    }
    if (!more) return false;
  }
  buf_.append(chunk.substr(start));
  if (buf_.size() >= kMaxLine) {
    tooLong_ = true;
    return false;
  }
  return true;
}

bool SSEParser::finish() {
  if (stopped_) return false;
  if (!tooLong_ && !tooLarge_ && !buf_.empty()) {
    std::string last = std::move(buf_);
    buf_.clear();
    if (!line(last)) return false;
  }
  return dispatchPending();
}

bool SSEParser::dispatchPending() {
  if (stopped_) return false;
  if (event_.empty() && data_.empty()) return true;
  return dispatch();
}

bool SSEParser::line(std::string_view l) {
  if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  if (l.empty()) return dispatchPending();
  if (l.front() == ':') return true;  // comment
  if (l.starts_with("event:")) {
    event_ = text::trimSpace(l.substr(6));
  } else if (l.starts_with("data:")) {
    std::string_view v = l.substr(5);
    if (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    size_t joined = data_.empty() ? 0 : 1;
    if (v.size() + joined > kMaxEventData - data_.size()) {
      // Dropped whole: handing over part of an event would be worse.
      tooLarge_ = true;
      event_.clear();
      data_.clear();
      return false;
    }
    if (joined) data_ += '\n';
    data_.append(v);
  }
  return true;  // other fields (id, retry, ...) are ignored
}

bool SSEParser::dispatch() {
  std::string event = std::move(event_), data = std::move(data_);
  event_.clear();
  data_.clear();
  EventResult r = handler_(event, data);
  if (r.stop || !r.error.empty()) {
    stopped_ = true;
    handlerError_ = std::move(r.error);
    return false;
  }
  return true;
}

}  // namespace client
