#pragma once
// A chunked body read as it arrives, strictly, in place of libcurl's own
// reading: libcurl takes a size line by its leading hex digits ("0x10" is
// the last chunk), skips whatever follows them to the line's end and reads
// any bytes after the last chunk as trailers, so a body framed otherwise
// than sent would pass for whole. Here a size line is hex digits (any
// number of leading zeros, a value below 2^63) and chunk extensions
// (";name" or ";name=value", a token or a quoted string, blanks allowed
// around ";" and "="), then CRLF; a chunk's data is followed by CRLF; the
// last chunk (size 0) by field lines, then an empty line. Anything else is
// refused at the byte where it stops being a chunked body, and nothing may
// follow its end. Each byte is looked at once, and only a size line's or
// trailer line's last bytes are kept, for the message.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace http {

class ChunkedReader {
 public:
  /// Gets each piece of chunk data; returns false to stop.
  using Sink = std::function<bool(std::string_view)>;

  /// The next bytes of the body as they came; the data of its chunks goes
  /// to `sink`. False when the sink asked to stop or the bytes are no
  /// chunked body (error() then says why).
  bool write(std::string_view in, const Sink& sink);
  /// The last chunk and its trailers were read: the body is whole.
  bool complete() const { return state_ == State::Done && error_.empty(); }
  /// At the end of the stream: false when it ended before the body did.
  bool finish();
  /// Why the bytes are no chunked body; "" while they are one.
  const std::string& error() const { return error_; }

 private:
  enum class State {
    SizeStart,        // a size line's first digit
    Size,             // its digits
    SizeBlank,        // blanks after them, before a ";"
    ExtSemicolon,     // after ";": blanks, then a name
    ExtName,          // an extension's name
    ExtNameBlank,     // blanks after it, before "=" or ";"
    ExtEquals,        // after "=": blanks, then a value
    ExtToken,         // a value that is a token
    ExtQuoted,        // a quoted value
    ExtEscape,        // after a backslash in it
    ExtValueEnd,      // after the closing quote
    SizeLineFeed,     // the LF of the size line's CRLF
    Data,             // a chunk's data
    DataReturn,       // the CR after it
    DataLineFeed,     // the LF after it
    TrailerStart,     // a trailer line's first byte, or the CR of the empty line
    TrailerName,      // a field's name
    TrailerValue,     // its value
    TrailerLineFeed,  // the LF after a field line
    EndLineFeed,      // the LF of the empty line that ends the body
    Done,
  };
  bool fail(std::string why);
  // The line so far with `byte`, quoted: its last bytes.
  std::string shownWith(unsigned char byte);
  bool badLine(unsigned char byte);
  // One byte of a line (not data); false when it is refused.
  bool step(unsigned char byte);

  State state_ = State::SizeStart;
  uint64_t size_ = 0;       // the size being read
  uint64_t left_ = 0;       // bytes of the chunk's data still to come
  uint64_t chunkSize_ = 0;  // the size of the chunk being read
  std::string line_;        // the current line's last bytes, for a message
  std::string error_;
};

}  // namespace http
