#include "http/content_coding.h"

// Types and constants only: the library is opened at run time.
#include <zlib.h>

#include <algorithm>

#include "text/text.h"
#include "util/dynlib.h"

namespace http {
namespace {

// libcurl's words for a body that does not unpack, kept for the same fault.
constexpr std::string_view kBroken = "Error while processing content unencoding: ";

struct Zlib {
  int (*inflateInit2_)(z_streamp, int, const char*, int);  // NOLINT(readability-identifier-naming): zlib's name
  int (*inflate)(z_streamp, int);
  int (*inflateReset)(z_streamp);
  int (*inflateEnd)(z_streamp);
};

struct LoadedZlib {
  Zlib fn{};
  std::string error;  // empty when loaded
};

LoadedZlib load() {
  LoadedZlib l;
  void* lib = util::openLibrary("libz.so.1", "zlib", l.error);
  if (!lib) return l;
  bool ok = util::symbol(lib, "inflateInit2_", l.fn.inflateInit2_) && util::symbol(lib, "inflate", l.fn.inflate) &&
            util::symbol(lib, "inflateReset", l.fn.inflateReset) && util::symbol(lib, "inflateEnd", l.fn.inflateEnd);
  if (!ok) l.error = "cannot load zlib: libz.so.1 lacks a required function";
  return l;
}

const LoadedZlib& zlib() {
  static const LoadedZlib loaded = load();
  return loaded;
}

// zlib's own format opens with two bytes: the method deflate with a window
// of at most 32 KiB, and a check that makes the pair a multiple of 31.
bool zlibHeader(unsigned char cmf, unsigned char flg) {
  return (cmf & 0x0f) == Z_DEFLATED && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0;
}

}  // namespace

util::Result<std::vector<Coding>> codingsOf(const Headers& headers) {
  std::vector<Coding> codings;
  for (const auto& [name, value] : headers) {
    if (!text::iequals(name, "Content-Encoding")) continue;
    for (const std::string& item : text::split(value, ",")) {
      const std::string c = text::lower(text::trimSpace(item));
      // Empty list elements and "identity" change nothing.
      if (c.empty() || c == "identity") continue;
      if (c != "gzip" && c != "x-gzip" && c != "deflate") {
        return util::Error{"reply has a content coding the client cannot undo: " + text::quote(text::trimSpace(item))};
      }
      if (codings.size() == kMostCodings) {
        return util::Error{text::sprintf("reply has more than %zu content codings", kMostCodings)};
      }
      codings.push_back(c == "deflate" ? Coding::Deflate : Coding::Gzip);
    }
  }
  return codings;
}

// Undoes one coding.
class ContentDecoder::Layer {
 public:
  explicit Layer(Coding coding) : coding_(coding) {}
  bool write(std::string_view in, const Sink& sink);
  bool finish();
  const std::string& error() const { return error_; }

 private:
  struct Stream {
    explicit Stream(const Zlib& f) : fn(f) {}
    ~Stream() {
      if (open) fn.inflateEnd(&z);
    }
    const Zlib& fn;
    z_stream z{};
    bool open = false;
    std::unique_ptr<char[]> piece = std::make_unique<char[]>(kPiece);
  };
  bool fail(std::string_view why);
  bool start(std::string_view first);
  bool inflateAll(std::string_view in, const Sink& sink);

  Coding coding_;
  std::unique_ptr<Stream> stream_;  // once the first bytes came
  std::string head_;                // deflate: the first byte, until the second comes
  bool ended_ = false;              // the compressed stream is complete
  std::string error_;
};

bool ContentDecoder::Layer::fail(std::string_view why) {
  error_ = why;
  return false;
}

bool ContentDecoder::Layer::start(std::string_view first) {
  const LoadedZlib& lib = zlib();
  if (!lib.error.empty()) return fail(lib.error);
  // gzip also takes zlib's format, as libcurl did; deflate is zlib's format
  // when its header is there, else raw deflate, which servers send too.
  int bits = coding_ == Coding::Gzip                                                                  ? 32 + MAX_WBITS
             : zlibHeader(static_cast<unsigned char>(first[0]), static_cast<unsigned char>(first[1])) ? MAX_WBITS
                                                                                                      : -MAX_WBITS;
  auto stream = std::make_unique<Stream>(lib.fn);
  if (lib.fn.inflateInit2_(&stream->z, bits, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK)
    return fail(std::string(kBroken) + "out of memory");
  stream->open = true;
  stream_ = std::move(stream);
  return true;
}

bool ContentDecoder::Layer::write(std::string_view in, const Sink& sink) {
  if (!error_.empty()) return false;
  if (in.empty()) return true;
  std::string joined;
  if (!stream_) {
    // Which deflate it is shows in the first two bytes.
    if (coding_ == Coding::Deflate && head_.size() + in.size() < 2) {
      head_.append(in);
      return true;
    }
    if (!head_.empty()) {
      joined = std::move(head_);
      head_.clear();
      joined.append(in);
      in = joined;
    }
    if (!start(in)) return false;
  }
  return inflateAll(in, sink);
}

bool ContentDecoder::Layer::inflateAll(std::string_view in, const Sink& sink) {
  z_stream& z = stream_->z;
  const Zlib& fn = stream_->fn;
  while (!in.empty()) {
    size_t take = std::min<size_t>(in.size(), 1u << 30);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(take);
    in.remove_prefix(take);
    // A full piece may leave more output waiting without more input.
    for (bool full = false; z.avail_in > 0 || full;) {
      if (ended_) {
        if (z.avail_in == 0) break;
        // A gzip body may be several members one after the other; anything
        // else after the end is not part of the body.
        if (coding_ != Coding::Gzip) return fail(std::string(kBroken) + "data after the end of the compressed stream");
        fn.inflateReset(&z);
        ended_ = false;
      }
      z.next_out = reinterpret_cast<Bytef*>(stream_->piece.get());
      z.avail_out = static_cast<uInt>(kPiece);
      int rc = fn.inflate(&z, Z_NO_FLUSH);
      // What came before a fault is handed on first, so that the next
      // layer sees the same bytes however the input was cut.
      size_t produced = kPiece - z.avail_out;
      if (produced > 0 && !sink(std::string_view(stream_->piece.get(), produced))) return false;
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
        return fail(std::string(kBroken) + (z.msg ? z.msg : rc == Z_MEM_ERROR ? "out of memory" : "invalid data"));
      if (rc == Z_STREAM_END) ended_ = true;
      if (rc == Z_BUF_ERROR) break;  // nothing more without more input
      full = z.avail_out == 0;
    }
  }
  return true;
}

bool ContentDecoder::Layer::finish() {
  if (!error_.empty()) return false;
  if (!head_.empty() || (stream_ && !ended_)) return fail(std::string(kBroken) + "unexpected end of compressed data");
  return true;
}

ContentDecoder::ContentDecoder(const std::vector<Coding>& codings) {
  for (Coding coding : codings) layers_.push_back(std::make_unique<Layer>(coding));
}
ContentDecoder::~ContentDecoder() = default;

bool ContentDecoder::pass(size_t i, std::string_view in, const Sink& sink) {
  if (i == 0) return layers_[0]->write(in, sink);
  return layers_[i]->write(in, [&](std::string_view out) { return pass(i - 1, out, sink); });
}

// False, with the error of the layer that failed, if any.
bool ContentDecoder::failed() {
  for (const auto& layer : layers_) {
    if (!layer->error().empty()) error_ = layer->error();
  }
  return false;
}

bool ContentDecoder::write(std::string_view in, const Sink& sink) {
  if (!error_.empty()) return false;
  return pass(layers_.size() - 1, in, sink) || failed();
}

bool ContentDecoder::finish() {
  if (!error_.empty()) return false;
  // Every stream came to its end, the last applied first.
  for (size_t i = layers_.size(); i-- > 0;) {
    if (!layers_[i]->finish()) return failed();
  }
  return true;
}

}  // namespace http
