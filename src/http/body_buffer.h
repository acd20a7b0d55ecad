#pragma once
// Room for a reply's body, taken once where it can be. Growing a string
// copies it into a larger buffer, which for a large reply briefly takes
// twice its size.
#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>

#include "http/http.h"
#include "util/progress.h"

namespace http {

/// A body sent as it is gets its announced length (up to `maxBody`) before
/// the first byte. True when the room was taken.
bool reserveKnownLength(Response& resp, size_t maxBody);

/// Room for `more` bytes past the end of a body that has no room for them
/// (its length unknown: compressed or chunked; or past the one announced).
/// From 8 MiB on, the body gets room for the most it may reach (`maxBody`)
/// at once: address space only, as pages are taken when they are written,
/// and the body is never copied again. Otherwise, or when that room cannot
/// be had, the room doubles as append would, never past `maxBody`. False
/// when the memory could not be had. The body plus `more` is within
/// `maxBody` when there is one.
bool growBody(std::string& body, size_t more, size_t maxBody);

/// Takes the pages of a large body's room ahead of the writer, on a thread
/// of its own: the kernel clears a page when it is first touched, and this
/// way it does so beside the transfer rather than in it. Pages are taken
/// within a window past the bytes received: up to kWindow in room of the
/// announced length (a reply may announce more than it sends), a huge page
/// in room taken for a body of unknown length, and never past the room.
class PageAhead {
 public:
  /// Room below this is left to be taken as it is written.
  static constexpr size_t kFrom = size_t(8) << 20;
  /// How far past the bytes received the pages of an announced length are
  /// taken.
  static constexpr size_t kWindow = size_t(32) << 20;

  PageAhead() = default;
  ~PageAhead() { stop(); }
  PageAhead(const PageAhead&) = delete;
  PageAhead& operator=(const PageAhead&) = delete;

  /// Starts on the room of `body` when it is large enough; `known`: the
  /// room is the body's announced length. Again after stop, on new room.
  void start(std::string& body, bool known);
  /// The body's size now.
  void wrote(size_t size) {
    if (helper_.joinable()) written_->advance(size);
  }
  /// Stops the helper and waits for it; before the body is used, moved or
  /// freed.
  void stop();
  /// The helper takes no more pages before more bytes are written, if
  /// ever: what it took is all that the body's size now takes.
  bool settled() const { return !helper_.joinable() || finished_.load() || written_->waiting(); }

 private:
  void run(char* data, size_t capacity, size_t ahead);
  // One per helper: a count once ended stays ended.
  std::optional<util::Progress> written_;
  std::atomic<bool> finished_{false};  // the helper takes no more pages
  std::thread helper_;
};

}  // namespace http
