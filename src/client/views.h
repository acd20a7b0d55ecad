#pragma once
// The readings of a text that masking reads: the text as written, and the
// decoded content of each JSON string in it (to depth 3, \" and \uXXXX
// escapes alike), of each percent-encoded run ("+" as a blank in a query
// or form text) and of each stretch of HTML entities, and so on inside
// those. It promises that a view's text is exactly what its part of its
// parent stands for, and that a span of a view maps back onto the bytes of
// its parent that hold it (a span starting or ending inside an escape takes
// the escape whole): what is masked in any view is masked as written.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "output/masks.h"

namespace client {

enum class ViewKind { Written, JSONString, Percent, Entities };

class View {
 public:
  /// The text as written: the root of the views.
  explicit View(std::string_view written);
  /// The part [from, to) of a parent view, decoded as `kind` reads it.
  View(const View& parent, ViewKind kind, size_t from, size_t to);
  /// The bytes this view holds of its own (0 when it reads its part as
  /// written).
  size_t held() const { return owned_.size(); }
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  std::string_view text() const { return text_; }
  bool isRoot() const { return parent_ == nullptr; }
  /// Whether the view reads its part as written, no escape undone.
  bool identical() const { return identical_; }
  /// How a double quote is written here, as JSON escapes it this many times
  /// over; -1 when a quote cannot be written as JSON writes it (a percent or
  /// entity reading lies between).
  int quotes() const { return quotes_; }
  /// Whether this view's JSON strings are views of their own, so that the
  /// text rules pass over them here.
  bool readsStrings() const { return jsonDepth_ < kMaxJSONDepth && depth_ < kMaxDepth; }

  /// The JSON string opening at text()[i]: past its closing quote, or the
  /// text's end when it is cut short there; npos when no JSON string opens
  /// at i (a quote after a backslash or where no value may start, one no
  /// delimiter follows, one whose line ends before it closes). `closed`:
  /// whether it closes.
  size_t stringEndAt(size_t i, bool* closed = nullptr) const;

  /// Each part of this view that is a view of its own, in order: its kind
  /// and [from, to) in this view's text. Percent runs and entities are
  /// told however deep the view is (canRead says whether they can be read).
  void forEachPart(const std::function<void(ViewKind, size_t, size_t)>& part) const;

  /// The spans from spans[from] on, joined (output::joinSpans), as spans of
  /// its parent's text (the root's are left as they are).
  void toParent(std::vector<output::Span>& spans, size_t from) const;

  /// Whether a part of this kind inside it can be read as a view: JSON
  /// strings are read to depth 3 (deeper they are text of the view around
  /// them), percent runs 6 times and entities 4 times over, all of them 12.
  bool canRead(ViewKind kind) const;

  static constexpr int kMaxJSONDepth = 3;
  static constexpr int kMaxPercentDepth = 6;
  static constexpr int kMaxEntityDepth = 4;
  static constexpr int kMaxDepth = 12;

 private:
  const View* parent_ = nullptr;
  ViewKind kind_ = ViewKind::Written;
  size_t from_ = 0, to_ = 0;
  bool plusBlank_ = false, identical_ = true;
  int quotes_ = 0, jsonDepth_ = 0, percentDepth_ = 0, entityDepth_ = 0, depth_ = 0;
  std::string owned_;
  std::string_view text_;
};

}  // namespace client
