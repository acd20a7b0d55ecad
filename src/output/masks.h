#pragma once
// Masks over a text: the one mask text, and the one way masks found by any
// rule are joined and written. It promises that masks that overlap or touch
// become one, so that no mask shows what another hid, and that the text is
// written once, everything outside the masks byte for byte.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace output {

/// What stands where a secret stood.
inline constexpr std::string_view kMaskText = "<redacted>";

/// A part of a text to mask, [begin, end). `quotes` < 0: the mask as it is;
/// else the mask in double quotes written as JSON escapes them `quotes`
/// times over (a value JSON held that was no text becomes a text). Kept
/// small, as a dense text has one every few bytes: offsets fit 32 bits
/// (kMaxMaskedText).
struct Span {
  Span() = default;
  Span(size_t b, size_t e, int q = -1)
      : begin(static_cast<uint32_t>(b)), end(static_cast<uint32_t>(e)), quotes(static_cast<int32_t>(q)) {}
  uint32_t begin = 0, end = 0;
  int32_t quotes = -1;
};

/// The longest text whose spans can be told; a longer one is masked whole.
inline constexpr size_t kMaxMaskedText = UINT32_MAX - 1;

/// The text with its spans masked. Spans that overlap or touch are joined
/// and written as the one that starts first (the longest of those that start
/// together); the spans are sorted in place.
std::string writeMasked(std::string_view text, std::vector<Span>& spans);

/// Sorts and joins the spans from spans[from] on, in place, as writeMasked
/// joins them: after it they are in order, and each ends before the next
/// begins.
void joinSpans(std::vector<Span>& spans, size_t from = 0);

}  // namespace output
