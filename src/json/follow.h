#pragma once
// `locate` over a text that is still arriving: a reader on a thread of its
// own follows the bytes as they are appended, so that when the last one is
// in, the answer is (nearly) known.
#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "json/json.h"
#include "util/progress.h"

namespace json {

/// A text that grows at its end: one writer appends bytes in place (they
/// never move once published) and the reader waits for them.
class GrowingText {
 public:
  explicit GrowingText(const char* data) : data_(data) {}
  /// A text whose writer runs on the reader's own thread: where the reader
  /// would wait, it calls `write`, which publishes more or closes. The
  /// reader then sees exactly the pieces `write` publishes, in order, which
  /// a fuzzer can choose and replay without starting a thread.
  GrowingText(const char* data, std::function<void()> write) : data_(data), write_(std::move(write)) {}
  GrowingText(const GrowingText&) = delete;
  GrowingText& operator=(const GrowingText&) = delete;

  const char* data() const { return data_; }

  // Writer's side.
  /// The first `size` bytes are in and stay where they are.
  void publish(size_t size);
  /// No more bytes come; with `abandon` the reader stops at once, even
  /// short of what is published.
  void close(bool abandon = false);

  /// Reader's side: waits until the text goes on past `end` (then moves
  /// `end` and returns true) or ends there (false).
  bool more(const char*& end);

 private:
  const char* const data_;
  std::function<void()> write_;
  util::Progress size_;
  std::atomic<bool> abandoned_{false};
};

/// `locate` on a growing text: the same result, found as the text arrives.
/// The value points into the text.
Located locate(GrowingText& text, std::span<const std::string_view> path, Check check = Check::Whole);

/// Runs `locate` on a thread of its own over a text being appended to a
/// buffer that does not move: start, publish as the bytes come, finish.
class LocateFollower {
 public:
  explicit LocateFollower(std::vector<std::string> path, Check check = Check::Whole);
  /// Stops and joins the reader if it still runs.
  ~LocateFollower();
  LocateFollower(const LocateFollower&) = delete;
  LocateFollower& operator=(const LocateFollower&) = delete;

  /// Starts following the text whose bytes will be at `data`; false when
  /// no thread could be had.
  bool start(const char* data);
  bool started() const { return text_.has_value(); }
  /// The first `size` bytes are in.
  void publish(size_t size);
  /// No more bytes: `whole` when the text is complete, else the reader is
  /// abandoned. Joins the reader.
  void finish(bool whole);
  /// locate's result on `text`, the whole text followed (its first byte at
  /// start's `data`); nothing when the whole of it was not followed (or
  /// memory ran out on the way).
  std::optional<Located> result(std::string_view text) const;

 private:
  std::vector<std::string> names_;
  std::vector<std::string_view> path_;
  Check check_;
  std::optional<GrowingText> text_;
  size_t size_ = 0;
  bool whole_ = false;
  bool failed_ = false;  // the reader ran out of memory
  Located found_;
  std::thread reader_;
};

}  // namespace json
