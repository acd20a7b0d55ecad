#pragma once
// Room for a reply's body, taken once. Growing a string copies it into a
// larger buffer, which for a large reply briefly takes twice its size.
#include <cstddef>
#include <string>
#include <thread>

#include "client/http.h"
#include "util/progress.h"

namespace http {

/// A body sent as it is gets its announced length (up to `maxBody`) before
/// the first byte. True when the room was taken.
bool reserveKnownLength(Response& resp, size_t maxBody);

/// A body of unknown length (compressed or chunked) that passes 8 MiB gets
/// room for the most it may reach, at once: address space only, as pages
/// are taken when they are written, and the body is never copied again.
/// True when the room was taken.
bool reserveUnknownLength(std::string& body, size_t maxBody);

/// Takes the pages of a large body's room ahead of the writer, on a thread
/// of its own: the kernel clears a page when it is first touched, and this
/// way it does so beside the transfer rather than in it. Never further
/// ahead than the body may reach, nor, in room taken for a body of unknown
/// length, more than a huge page past the writer.
class PageAhead {
 public:
  /// Room below this is left to be taken as it is written.
  static constexpr size_t kFrom = size_t(8) << 20;

  PageAhead() = default;
  ~PageAhead() { stop(); }
  PageAhead(const PageAhead&) = delete;
  PageAhead& operator=(const PageAhead&) = delete;

  /// Starts on the room of `body` when it is large enough; `known`: the
  /// room is the body's announced length.
  void start(std::string& body, bool known);
  /// The body's size now.
  void wrote(size_t size) {
    if (helper_.joinable()) written_.advance(size);
  }
  /// Stops the helper and waits for it; before the body is used, moved or
  /// freed.
  void stop();

 private:
  void run(char* data, size_t capacity, size_t ahead);
  util::Progress written_;
  std::thread helper_;
};

}  // namespace http
