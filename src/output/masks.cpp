#include "output/masks.h"

#include <algorithm>

namespace output {

void joinSpans(std::vector<Span>& spans) {
  std::erase_if(spans, [](const Span& s) { return s.end <= s.begin; });
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.begin != b.begin ? a.begin < b.begin : a.end > b.end; });
  size_t kept = 0;
  for (const Span& s : spans) {
    if (kept > 0 && s.begin <= spans[kept - 1].end) {
      spans[kept - 1].end = std::max(spans[kept - 1].end, s.end);
      continue;
    }
    spans[kept++] = s;
  }
  spans.resize(kept);
}

std::string writeMasked(std::string_view text, std::vector<Span>& spans) {
  joinSpans(spans);
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  for (const Span& s : spans) {
    out.append(text.substr(at, s.begin - at));
    if (s.quotes < 0) {
      out += kMaskText;
    } else {
      // A quote escaped L times is 2^L - 1 backslashes and the quote.
      const std::string quote = std::string((size_t{1} << std::min(s.quotes, 16)) - 1, '\\') + '"';
      out += quote;
      out += kMaskText;
      out += quote;
    }
    at = std::min(s.end, text.size());
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace output
