/*
 * ChunkedReader decodes an HTTP chunked body that arrives in pieces. `write` hands each chunk's
 * data to the sink as whole runs and feeds every other byte to `step`, a state machine over size
 * lines, extensions, CRLFs and trailers. Extensions and trailers are checked but not kept. Once
 * `fail` records an error, every later `write` or `finish` returns false. `finish` confirms that
 * the last chunk and the empty line after the trailers were seen.
 */
#include "http/chunked.h"

#include <algorithm>
#include <cstring>

#include "text/text.h"

namespace http {
namespace {

// How much of a refused line its message shows: its last bytes, up to and
// with the one refused.
constexpr size_t kShown = 64;

// Chunk sizes are capped at 2^63 - 1.
constexpr uint64_t kMostSize = INT64_MAX;

bool isBlank(unsigned char c) { return c == ' ' || c == '\t'; }

// The `c != 0` test is needed because strchr would match the string's terminating NUL.
bool isTokenChar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

// A visible character, or one above ASCII.
bool isVisible(unsigned char c) { return (c > ' ' && c != 0x7f); }

// -1 marks a byte that is not a hex digit, which ends the size digits.
int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// A non-empty `error_` is what makes later calls refuse.
bool ChunkedReader::fail(std::string why) {
  error_ = std::move(why);
  return false;
}

// `write` adds a byte to `line_` only after `step` accepts it, so the refused byte is appended
// here. With 100 bytes already kept, 101 result and the last 64 are quoted.
std::string ChunkedReader::shownWith(unsigned char byte) {
  line_ += static_cast<char>(byte);
  return text::quote(std::string_view(line_).substr(line_.size() - std::min(line_.size(), kShown)));
}

// The same bad byte is reported as a trailer error or as a size line error, depending on which
// kind of line is being read.
bool ChunkedReader::badLine(unsigned char byte) {
  const std::string shown = shownWith(byte);
  switch (state_) {
    case State::TrailerStart:
    case State::TrailerName:
    case State::TrailerValue:
    case State::TrailerLineFeed:
    case State::EndLineFeed: return fail("reply has an invalid line in its chunk trailers: " + shown);
    default: return fail("reply has an invalid chunk size line: " + shown);
  }
}

bool ChunkedReader::step(unsigned char c) {
  switch (state_) {
    case State::SizeStart:
    case State::Size: {
      const int digit = hexValue(c);
      if (digit >= 0) {
        // `size_ * 16 + digit` stays within kMostSize exactly when `size_ <= (kMostSize - digit) /
        // 16`. For "8000000000000000", after 15 digits `size_` is 0x800000000000000, which exceeds
        // 0x7FFFFFFFFFFFFFF, so the 16th digit is refused.
        if (size_ > (kMostSize - static_cast<uint64_t>(digit)) / 16) {
          return fail("reply has a chunk size above 2^63 - 1: " + shownWith(c));
        }
        size_ = size_ * 16 + static_cast<uint64_t>(digit);
        state_ = State::Size;
        return true;
      }
      // A size line needs at least one digit, so a line that starts with CR or ';' is refused.
      if (state_ == State::SizeStart) return badLine(c);
      if (c == '\r') {
        state_ = State::SizeLineFeed;
      } else if (c == ';') {
        state_ = State::ExtSemicolon;
      } else if (isBlank(c)) {
        state_ = State::SizeBlank;
      } else {
        return badLine(c);
      }
      return true;
    }
    case State::SizeBlank:
      if (c == ';') {
        state_ = State::ExtSemicolon;
      } else if (!isBlank(c)) {
        return badLine(c);
      }
      return true;
    case State::ExtSemicolon:
      if (isTokenChar(c)) {
        state_ = State::ExtName;
      } else if (!isBlank(c)) {
        return badLine(c);
      }
      return true;
    case State::ExtName:
      if (c == '=') {
        state_ = State::ExtEquals;
      } else if (c == ';') {
        state_ = State::ExtSemicolon;
      } else if (c == '\r') {
        state_ = State::SizeLineFeed;
      } else if (isBlank(c)) {
        state_ = State::ExtNameBlank;
      } else if (!isTokenChar(c)) {
        return badLine(c);
      }
      return true;
    case State::ExtNameBlank:
      if (c == '=') {
        state_ = State::ExtEquals;
      } else if (c == ';') {
        state_ = State::ExtSemicolon;
      } else if (!isBlank(c)) {
        return badLine(c);
      }
      return true;
    case State::ExtEquals:
      if (c == '"') {
        state_ = State::ExtQuoted;
      } else if (isTokenChar(c)) {
        state_ = State::ExtToken;
      } else if (!isBlank(c)) {
        return badLine(c);
      }
      return true;
    // After a closing quote (ExtValueEnd), only ';', CR or a blank may follow. A token value may
    // also continue with token characters.
    case State::ExtToken:
    case State::ExtValueEnd:
      if (c == ';') {
        state_ = State::ExtSemicolon;
      } else if (c == '\r') {
        state_ = State::SizeLineFeed;
      } else if (isBlank(c)) {
        state_ = State::SizeBlank;
      } else if (state_ == State::ExtValueEnd || !isTokenChar(c)) {
        return badLine(c);
      }
      return true;
    case State::ExtQuoted:
      if (c == '"') {
        state_ = State::ExtValueEnd;
      } else if (c == '\\') {
        state_ = State::ExtEscape;
      } else if (!isVisible(c) && !isBlank(c)) {
        return badLine(c);
      }
      return true;
    case State::ExtEscape:
      if (!isVisible(c) && !isBlank(c)) return badLine(c);
      state_ = State::ExtQuoted;
      return true;
    case State::SizeLineFeed:
      if (c != '\n') return badLine(c);
      // `chunkSize_` keeps the size for the CRLF message. A size of 0 is the last chunk and leads
      // to the trailers.
      chunkSize_ = left_ = size_;
      size_ = 0;
      state_ = left_ == 0 ? State::TrailerStart : State::Data;
      return true;
    case State::DataReturn:
    case State::DataLineFeed:
      // A chunk's data must end with exactly CR then LF, after which the next size line starts.
      if (c != static_cast<unsigned char>(state_ == State::DataReturn ? '\r' : '\n')) {
        return fail(text::sprintf("reply has a chunk of %llu bytes not followed by CRLF",
                                  static_cast<unsigned long long>(chunkSize_)));
      }
      state_ = state_ == State::DataReturn ? State::DataLineFeed : State::SizeStart;
      return true;
    // An empty line (CR first) ends the body. Otherwise a trailer field name must start with a
    // token character.
    case State::TrailerStart:
      if (c == '\r') {
        state_ = State::EndLineFeed;
      } else if (isTokenChar(c)) {
        state_ = State::TrailerName;
      } else {
        return badLine(c);
      }
      return true;
    case State::TrailerName:
      if (c == ':') {
        state_ = State::TrailerValue;
      } else if (!isTokenChar(c)) {
        return badLine(c);
      }
      return true;
    case State::TrailerValue:
      if (c == '\r') {
        state_ = State::TrailerLineFeed;
      } else if (!isVisible(c) && !isBlank(c)) {
        return badLine(c);
      }
      return true;
    case State::TrailerLineFeed:
    case State::EndLineFeed:
      if (c != '\n') return badLine(c);
      state_ = state_ == State::EndLineFeed ? State::Done : State::TrailerStart;
      return true;
    case State::Data: break;  // not a line: taken whole by write
    // Any byte after the final empty line is an error.
    case State::Done: return fail("reply has bytes after the end of its chunked body");
  }
  return true;
}

// Data is passed in runs of min(left_, input size) bytes. The state is updated before the sink
// runs. If the sink refuses, false is returned with `error_` still empty, so a later call
// continues from there.
bool ChunkedReader::write(std::string_view in, const Sink& sink) {
  if (!error_.empty()) return false;
  while (!in.empty()) {
    if (state_ == State::Data) {
      const size_t take = static_cast<size_t>(std::min<uint64_t>(left_, in.size()));
      left_ -= take;
      if (left_ == 0) state_ = State::DataReturn;
      if (!sink(in.substr(0, take))) return false;
      in.remove_prefix(take);
      continue;
    }
    // A line: kept for the message, its last bytes only.
    const unsigned char c = static_cast<unsigned char>(in.front());
    in.remove_prefix(1);
    if (!step(c)) return false;
    // These states begin a new line, so the kept bytes are dropped. Otherwise `line_` is cut back
    // to kShown bytes only once it reaches 2 * kShown, so the trimming cost is spread out.
    if (state_ == State::SizeStart || state_ == State::Data || state_ == State::TrailerStart || state_ == State::Done) {
      line_.clear();  // a line ended
    } else {
      if (line_.size() >= 2 * kShown) line_.erase(0, line_.size() - kShown);
      line_ += static_cast<char>(c);
    }
  }
  return true;
}

bool ChunkedReader::finish() {
  if (!error_.empty()) return false;
  // Input that ends mid-chunk, or before the trailers' closing empty line, is an error.
  if (state_ != State::Done) return fail("reply ended before the end of its chunked body");
  return true;
}

}  // namespace http
