#include "client/members.h"

#include <string>
#include <utility>

#include "client/mask_chars.h"
#include "client/redact.h"
#include "client/value_end.h"
#include "json/json.h"
#include "text/text.h"

namespace client {
namespace {

size_t skipSpace(std::string_view s, size_t i) {
  while (i < s.size() && isSpace(s[i])) ++i;
  return i;
}

// Whether a string literal ending before s[i] ends a value: the rest of the
// line starts with a delimiter, or there is no more.
bool endsValue(std::string_view s, size_t i) {
  while (i < s.size() && isBlank(s[i])) ++i;
  return i == s.size() || std::string_view(",:}]\r\n").find(s[i]) != std::string_view::npos;
}

// The text of a string literal: decoded as JSON when it can be (a literal
// cut short is closed first), else as it stands between its quotes.
std::string literalText(std::string_view lit, bool closed) {
  std::string_view inner = lit.substr(1, lit.size() - (closed ? 2 : 1));
  if (inner.find('\\') == std::string_view::npos) return std::string(inner);
  std::string whole(lit);
  if (!closed) {
    size_t slashes = whole.size() - 1 - whole.find_last_not_of('\\');
    if (slashes % 2) whole.pop_back();
    whole += '"';
  }
  json::Decoded d = json::decode(whole);
  if (d && d.value->isString()) return d.value->asString();
  return std::string(inner);
}

std::string literalAt(std::string_view s, size_t at) {
  bool closed = false;
  size_t end = jsonStringEnd(s, at, &closed);
  return literalText(s.substr(at, end - at), closed);
}

// The mask of a value at [begin, end): inside its quotes when it is one
// closed text that holds something, else the whole as a text (an empty one
// has nothing inside to mask).
void maskValue(const View& view, size_t begin, size_t end, std::vector<output::Span>& spans) {
  const std::string_view s = view.text();
  if (end <= begin) return;
  bool closed = false;
  if (s[begin] == '"' && end - begin > 2 && jsonStringEnd(s, begin, &closed) == end && closed) {
    spans.emplace_back(begin + 1, end - 1);
    return;
  }
  const bool maskedAlready = s.substr(begin, end - begin) == output::kMaskText;
  spans.emplace_back(begin, end, maskedAlready ? -1 : view.quotes());
}

// An open object or array, for the {"name": N, "value": V} rule. Those
// opened inside it that have seen no member yet are only counted, so that a
// reply of brackets never closed costs no frame each.
struct Frame {
  bool pairSecret = false;  // a "key" or "name" member names a secret
  bool inValue = false;     // inside the value of a "value" member
  size_t valueBegin = 0;
  size_t plainInside = 0;  // brackets open inside it with nothing seen
  std::vector<std::pair<size_t, size_t>> values;
};

}  // namespace

void findMembers(const View& view, std::vector<output::Span>& spans) {
  const std::string_view s = view.text();
  if (s.find('"') == std::string_view::npos) return;
  std::vector<Frame> frames;
  auto closeValue = [&](Frame& f, size_t at) {
    if (!f.inValue) return;
    while (at > f.valueBegin && isSpace(s[at - 1])) --at;
    f.values.emplace_back(f.valueBegin, at);
    f.inValue = false;
  };
  // The innermost open bracket as a frame of its own.
  auto innermost = [&]() -> Frame& {
    if (frames.back().plainInside > 0) {
      --frames.back().plainInside;
      frames.emplace_back();
    }
    return frames.back();
  };
  auto closeFrame = [&](size_t at) {
    if (frames.back().plainInside > 0) {
      --frames.back().plainInside;  // it saw nothing: there is nothing to mask
      return;
    }
    Frame f = std::move(frames.back());
    frames.pop_back();
    closeValue(f, at);
    if (!f.pairSecret) return;
    for (auto [begin, end] : f.values) maskValue(view, begin, end, spans);
  };
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    // A quote after a backslash opens nothing: it belongs to a string
    // whose start was missed.
    if (c == '"' && (i == 0 || s[i - 1] != '\\')) {
      bool closed = false;
      const size_t end = jsonStringEnd(s, i, &closed);
      const size_t next = skipSpace(s, end);
      if (next < s.size() && s[next] == ':') {
        // A member name: whatever value came before in this object ended.
        if (!frames.empty()) closeValue(innermost(), i);
        const std::string name = literalText(s.substr(i, end - i), closed);
        const size_t value = skipSpace(s, next + 1);
        if (isSecretName(name)) {
          const size_t valueStop = memberValueEnd(s, value);
          maskValue(view, value, valueStop, spans);
          i = std::max(valueStop, next + 1);
          continue;
        }
        if (!frames.empty()) {
          std::string lower = text::lower(name);
          Frame& f = innermost();
          if ((lower == "key" || lower == "name") && value < s.size() && s[value] == '"') {
            f.pairSecret = f.pairSecret || isSecretName(literalAt(s, value));
          } else if (lower == "value") {
            f.inValue = true;
            f.valueBegin = value;
          }
        }
        i = next + 1;
        continue;
      }
      // A stray quote: look again from the next character.
      i = endsValue(s, end) ? end : i + 1;
      continue;
    }
    if (c == '{' || c == '[') {
      if (frames.empty()) frames.emplace_back();
      else ++frames.back().plainInside;
    } else if ((c == '}' || c == ']') && !frames.empty()) {
      closeFrame(i);
    } else if (c == ',' && !frames.empty() && frames.back().plainInside == 0) {
      closeValue(frames.back(), i);
    }
    ++i;
  }
  while (!frames.empty()) closeFrame(s.size());
}

}  // namespace client
