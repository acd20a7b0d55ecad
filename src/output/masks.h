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
/// times over (a value JSON held that was no text becomes a text).
struct Span {
  size_t begin = 0, end = 0;
  int quotes = -1;
};

/// The text with its spans masked. Spans that overlap or touch are joined
/// and written as the one that starts first (the longest of those that start
/// together); the spans are sorted in place.
std::string writeMasked(std::string_view text, std::vector<Span>& spans);

/// Sorts and joins spans in place, as writeMasked joins them.
void joinSpans(std::vector<Span>& spans);

}  // namespace output
