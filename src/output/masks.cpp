#include "output/masks.h"

#include <algorithm>
#include <cstddef>

namespace output {
namespace {

// Runs in order merged one by one, past this many sorted at once.
constexpr size_t kMaxMergedRuns = 8;

}  // namespace

void joinSpans(std::vector<Span>& spans, size_t from) {
  const auto first = spans.begin() + static_cast<ptrdiff_t>(from);
  spans.erase(std::remove_if(first, spans.end(), [](const Span& s) { return s.end <= s.begin; }), spans.end());
  // Each rule finds its spans in order: the runs in order are merged, which
  // costs linear time for the few rules a text has; many runs are sorted.
  const auto before = [](const Span& a, const Span& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
  };
  std::vector<size_t> runs;  // where each run in order starts
  for (size_t k = from; k < spans.size(); ++k) {
    if (k == from || before(spans[k], spans[k - 1])) runs.push_back(k);
    if (runs.size() > kMaxMergedRuns) break;
  }
  if (runs.size() > kMaxMergedRuns) {
    std::sort(first, spans.end(), before);
  } else {
    for (size_t r = 1; r < runs.size(); ++r) {
      const auto end = r + 1 < runs.size() ? spans.begin() + static_cast<ptrdiff_t>(runs[r + 1]) : spans.end();
      std::inplace_merge(first, spans.begin() + static_cast<ptrdiff_t>(runs[r]), end, before);
    }
  }
  size_t kept = from;
  for (size_t k = from; k < spans.size(); ++k) {
    const Span s = spans[k];
    if (kept > from && s.begin <= spans[kept - 1].end) {
      spans[kept - 1].end = std::max(spans[kept - 1].end, s.end);
      continue;
    }
    spans[kept++] = s;
  }
  spans.resize(kept);
}

// The mask a span is written as.
std::string maskOf(const Span& s) {
  if (s.quotes < 0) return std::string(kMaskText);
  // A quote escaped L times is 2^L - 1 backslashes and the quote.
  const std::string quote = std::string((size_t{1} << std::min(s.quotes, 16)) - 1, '\\') + '"';
  return quote + std::string(kMaskText) + quote;
}

std::string writeMasked(std::string_view text, std::vector<Span>& spans) {
  joinSpans(spans);
  size_t size = text.size();
  for (const Span& s : spans) size = size - (s.end - s.begin) + (s.quotes < 0 ? kMaskText.size() : maskOf(s).size());
  std::string out;
  out.reserve(size);
  size_t at = 0;
  for (const Span& s : spans) {
    out.append(text.substr(at, s.begin - at));
    if (s.quotes < 0) out += kMaskText;
    else out += maskOf(s);
    at = std::min<size_t>(s.end, text.size());
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace output
