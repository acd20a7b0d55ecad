#pragma once
// The content codings of replies, unpacked here rather than by libcurl:
// libcurl undoes at most the codings of a body it reads itself, and none of
// a chunked body once its transfer decoding is off (http.cpp reads the
// chunks). Every coding a reply names is undone, or the reply refused. zlib
// is loaded on the first body to unpack (libcurl has it in memory already).
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/http.h"
#include "util/result.h"

namespace http {

/// The codings requests ask for in Accept-Encoding: those unpacked here.
inline constexpr char kAcceptEncoding[] = "gzip, deflate";

enum class Coding { Gzip, Deflate };

/// The most codings a reply may name: each takes a stream of zlib's.
inline constexpr size_t kMostCodings = 4;

/// The codings of a reply from its Content-Encoding lines, in the order
/// they were applied: gzip (or x-gzip) and deflate in any letter case, a
/// list or several lines alike; "identity" and empty list elements are
/// none. A coding the client cannot undo, or more than kMostCodings, is an
/// error naming it: compressed bytes are never taken for the body.
util::Result<std::vector<Coding>> codingsOf(const Headers& headers);

/// Unpacks one body as it arrives, undoing its codings from the last
/// applied to the first, handing the bytes on in pieces of at most kPiece
/// bytes, so that the receiver can stop a body that unpacks to more than it
/// takes before it is in memory.
class ContentDecoder {
 public:
  static constexpr size_t kPiece = 16 * 1024;
  /// Gets each piece; returns false to stop.
  using Sink = std::function<bool(std::string_view)>;

  /// `codings` as codingsOf gives them; at least one.
  explicit ContentDecoder(const std::vector<Coding>& codings);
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
  class Layer;
  // Layer `i` undoes the i-th coding applied; its bytes go on to layer i-1,
  // the first layer's to the sink.
  bool pass(size_t i, std::string_view in, const Sink& sink);
  bool failed();

  std::vector<std::unique_ptr<Layer>> layers_;
  std::string error_;
};

}  // namespace http
