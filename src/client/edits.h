#pragma once
// Parts of a text to write anew, found by any masking rule on the text as
// written. Written together they are joined: parts that overlap become one,
// so no rule's part can show what another's hid.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace client {

struct Edit {
  size_t begin, end;
  std::string with;
};

/// The text with its parts written anew; of parts that overlap, the first
/// (the outermost of those that start together, the first found of those
/// that are one place) is written, over all of them.
inline std::string applyEdits(std::string_view s, std::vector<Edit>& edits) {
  if (edits.empty()) return std::string(s);
  std::stable_sort(edits.begin(), edits.end(),
                   [](const Edit& a, const Edit& b) { return a.begin != b.begin ? a.begin < b.begin : a.end > b.end; });
  std::string out;
  out.reserve(s.size());
  size_t at = 0;
  for (const Edit& e : edits) {
    if (e.begin < at) {
      at = std::max(at, e.end);
      continue;
    }
    out.append(s.substr(at, e.begin - at));
    out += e.with;
    at = e.end;
  }
  out.append(s.substr(std::min(at, s.size())));
  return out;
}

inline void applyEditsTo(std::string& text, std::vector<Edit>& edits) {
  if (!edits.empty()) text = applyEdits(text, edits);
}

}  // namespace client
