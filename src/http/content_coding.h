#pragma once
// The content codings of replies, unpacked here rather than by libcurl:
// libcurl fails a whole reply whose coding it does not know, while a reply
// in a coding we do not unpack is better passed on as it came. zlib is
// loaded on the first body to unpack (libcurl has it in memory already).
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "http/http.h"

namespace http {

/// The codings requests ask for in Accept-Encoding: those unpacked here.
inline constexpr char kAcceptEncoding[] = "gzip, deflate";

enum class Coding { Identity, Gzip, Deflate };

/// The coding of a reply from its Content-Encoding lines: gzip (or x-gzip)
/// or deflate, in any letter case, when the lines name exactly that one
/// coding; anything else (none, an unknown coding, a chain of codings)
/// leaves the body as it came.
Coding codingOf(const Headers& headers);

/// Unpacks one body as it arrives, handing the bytes on in pieces of at
/// most kPiece bytes, so that the receiver can stop a body that unpacks to
/// more than it takes before it is in memory.
class ContentDecoder {
 public:
  static constexpr size_t kPiece = 16 * 1024;
  /// Gets each piece; returns false to stop.
  using Sink = std::function<bool(std::string_view)>;

  explicit ContentDecoder(Coding coding);
  ~ContentDecoder();
  ContentDecoder(const ContentDecoder&) = delete;
  ContentDecoder& operator=(const ContentDecoder&) = delete;

  /// Unpacks the next bytes of the body into `sink`. False when the sink
  /// asked to stop or the bytes do not unpack (error() then says why).
  bool write(std::string_view in, const Sink& sink);
  /// At the end of the body: false when the compressed data stopped short.
  bool finish();
  /// Why the body does not unpack; "" while it does.
  const std::string& error() const { return error_; }

 private:
  struct Stream;
  bool fail(std::string_view why);
  bool start(std::string_view first);
  bool inflateAll(std::string_view in, const Sink& sink);

  Coding coding_;
  std::unique_ptr<Stream> stream_;  // once the first bytes came
  std::string head_;                // deflate: the first byte, until the second comes
  bool ended_ = false;              // the compressed stream is complete
  std::string error_;
};

}  // namespace http
