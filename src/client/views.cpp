#include "client/views.h"

#include <algorithm>
#include <utility>

#include "client/mask_chars.h"
#include "text/text.h"

namespace client {
namespace {

// The HTML entities read by name; any other name is left as written.
constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
    {"quot", "\""}, {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"apos", "'"}, {"nbsp", " "},
};

// The four hex digits at s[p], or -1.
long unitAt(std::string_view s, size_t p) {
  if (p + 4 > s.size()) return -1;
  long unit = 0;
  for (size_t k = 0; k < 4; ++k) {
    const int d = text::hexDigit(s[p + k]);
    if (d < 0) return -1;
    unit = unit * 16 + d;
  }
  return unit;
}

// One escape of a JSON string at s[p] (a backslash): appends what it stands
// for and returns where it ends; p when it is no escape.
size_t jsonEscape(std::string_view s, size_t p, size_t to, std::string& out) {
  if (p + 1 >= to) return p;
  const char e = s[p + 1];
  switch (e) {
    case '"':
    case '\\':
    case '/': out += e; return p + 2;
    case 'b': out += '\b'; return p + 2;
    case 'f': out += '\f'; return p + 2;
    case 'n': out += '\n'; return p + 2;
    case 'r': out += '\r'; return p + 2;
    case 't': out += '\t'; return p + 2;
    case 'u': break;
    default: return p;
  }
  if (p + 6 > to) return p;
  const long unit = unitAt(s, p + 2);
  if (unit < 0) return p;
  if (unit >= 0xD800 && unit < 0xDC00 && p + 12 <= to && s[p + 6] == '\\' && s[p + 7] == 'u') {
    const long low = unitAt(s, p + 8);
    if (low >= 0xDC00 && low < 0xE000) {
      text::appendUTF8(out, static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
      return p + 12;
    }
  }
  if (unit >= 0xD800 && unit < 0xE000) return p;  // a lone half stands for nothing: read as written
  text::appendUTF8(out, static_cast<char32_t>(unit));
  return p + 6;
}

// An HTML entity at s[p] ("&"): appends what it stands for and returns where
// it ends; p when it is none.
size_t entityAt(std::string_view s, size_t p, size_t to, std::string& out) {
  size_t q = p + 1;
  if (q < to && s[q] == '#') {
    ++q;
    const bool hex = q < to && (s[q] == 'x' || s[q] == 'X');
    if (hex) ++q;
    const size_t digits = q;
    char32_t rune = 0;
    while (q < to && q - digits < 8 && (hex ? text::hexDigit(s[q]) >= 0 : (s[q] >= '0' && s[q] <= '9'))) {
      rune = rune * (hex ? 16 : 10) + static_cast<char32_t>(text::hexDigit(s[q]));
      ++q;
    }
    if (q == digits || q >= to || s[q] != ';' || !text::isValidRune(rune)) return p;
    text::appendUTF8(out, rune);
    return q + 1;
  }
  for (const auto& [name, stands] : kEntities) {
    if (p + 2 + name.size() <= to && s.substr(p + 1, name.size()) == name && s[p + 1 + name.size()] == ';') {
      out += stands;
      return p + 2 + name.size();
    }
  }
  return p;
}

// One unit of a view's part at s[p]: appends what it stands for and returns
// where it ends (past p).
size_t decodeUnit(ViewKind kind, bool plusBlank, std::string_view s, size_t p, size_t to, std::string& out) {
  const char c = s[p];
  size_t end = p;
  if (kind == ViewKind::JSONString && c == '\\') end = jsonEscape(s, p, to, out);
  if (kind == ViewKind::Percent && c == '%' && p + 2 < to && text::percentEscapeAt(s, p)) {
    out += static_cast<char>(text::hexDigit(s[p + 1]) * 16 + text::hexDigit(s[p + 2]));
    end = p + 3;
  }
  if (kind == ViewKind::Percent && c == '+' && plusBlank) {
    out += ' ';
    end = p + 1;
  }
  if (kind == ViewKind::Entities && c == '&') end = entityAt(s, p, to, out);
  if (end > p) return end;
  out += c;
  return p + 1;
}

// Where a percent-encoded run may go on: no blank, quote or tag bracket.
bool inRun(char c) { return !isSpace(c) && !isQuote(c) && c != '<' && c != '>'; }

}  // namespace

View::View(std::string_view written) : to_(written.size()), text_(written) {}

View::View(const View& parent, ViewKind kind, size_t from, size_t to)
    : parent_(&parent),
      kind_(kind),
      from_(from),
      to_(to),
      quotes_(kind == ViewKind::JSONString && parent.quotes_ >= 0 ? parent.quotes_ + 1 : -1),
      jsonDepth_(parent.jsonDepth_ + (kind == ViewKind::JSONString)),
      percentDepth_(parent.percentDepth_ + (kind == ViewKind::Percent)),
      entityDepth_(parent.entityDepth_ + (kind == ViewKind::Entities)),
      depth_(parent.depth_ + 1) {
  const std::string_view s = parent.text_;
  if (kind == ViewKind::Percent) plusBlank_ = s.substr(from, to - from).find('=') != std::string_view::npos;
  const char escape = kind == ViewKind::JSONString ? '\\' : kind == ViewKind::Percent ? '%' : '&';
  const std::string_view part = s.substr(from, to - from);
  identical_ = part.find(escape) == std::string_view::npos && !(plusBlank_ && part.find('+') != std::string_view::npos);
  if (identical_) {
    text_ = part;
    return;
  }
  owned_.reserve(to - from);
  for (size_t p = from; p < to;) p = decodeUnit(kind, plusBlank_, s, p, to, owned_);
  identical_ = owned_ == part;
  text_ = owned_;
}

size_t View::stringEndAt(size_t i, bool* closed) const {
  const std::string_view s = text_;
  if (closed) *closed = false;
  if (s[i] != '"' || (i > 0 && s[i - 1] == '\\')) return std::string_view::npos;
  // A JSON string opens where a value may: at a line's start, or after
  // "{", "[", ",", ":", "=" or "(" (the closing quote of a name does not).
  size_t before = i;
  while (before > 0 && isBlank(s[before - 1])) --before;
  if (before > 0 && !isLineEnd(s[before - 1]) &&
      std::string_view("{[,:=(").find(s[before - 1]) == std::string_view::npos)
    return std::string_view::npos;
  for (size_t j = i + 1; j < s.size(); ++j) {
    if (s[j] == '\\') {
      ++j;
    } else if (isLineEnd(s[j])) {
      return std::string_view::npos;
    } else if (s[j] == '"') {
      size_t k = j + 1;
      while (k < s.size() && isBlank(s[k])) ++k;
      if (k == s.size() || isLineEnd(s[k]) || std::string_view(",:}]);&#<").find(s[k]) != std::string_view::npos) {
        if (closed) *closed = true;
        return j + 1;
      }
      return std::string_view::npos;
    }
  }
  return s.size();  // cut short inside it
}

bool View::canRead(ViewKind kind) const {
  if (depth_ >= kMaxDepth) return false;
  if (kind == ViewKind::Percent) return percentDepth_ < kMaxPercentDepth;
  if (kind == ViewKind::Entities) return entityDepth_ < kMaxEntityDepth;
  return true;
}

void View::forEachPart(const std::function<void(ViewKind, size_t, size_t)>& part) const {
  const std::string_view s = text_;
  const bool strings = readsStrings();
  size_t run = 0, stretch = 0;  // where the current run and stretch began
  bool runEncoded = false, stretchEncoded = false;
  auto endRun = [&](size_t at) {
    if (runEncoded) part(ViewKind::Percent, run, at);
    runEncoded = false;
    run = at + 1;
  };
  auto endStretch = [&](size_t at) {
    if (stretchEncoded) part(ViewKind::Entities, stretch, at);
    stretchEncoded = false;
    stretch = at + 1;
  };
  std::string scratch;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"' && strings) {
      bool closed = false;
      if (const size_t end = stringEndAt(i, &closed); end != std::string_view::npos) {
        endRun(i);
        endStretch(i);
        part(ViewKind::JSONString, i + 1, closed ? end - 1 : end);
        if (closed) {
          i = end - 1;
          run = stretch = end;
          continue;
        }
      }
    }
    if (!inRun(c)) endRun(i);
    if (c == '%' && text::percentEscapeAt(s, i)) runEncoded = true;
    if (c == '&' && !stretchEncoded) {
      scratch.clear();
      stretchEncoded = entityAt(s, i, s.size(), scratch) > i;
    }
  }
  endRun(s.size());
  endStretch(s.size());
}

void View::toParent(std::vector<output::Span>& spans, size_t from) const {
  if (parent_ == nullptr || from == spans.size()) return;
  if (identical_) {
    for (size_t k = from; k < spans.size(); ++k) {
      spans[k].begin += static_cast<uint32_t>(from_);
      spans[k].end += static_cast<uint32_t>(from_);
    }
    return;
  }
  // Joined, the spans' boundaries come in order, begin and end by turns:
  // one walk through the part finds them all. A boundary inside a unit
  // takes the unit whole.
  const std::string_view s = parent_->text_;
  std::string scratch;
  size_t viewAt = 0, p = from_, k = 2 * from;
  const size_t bounds = 2 * spans.size();
  auto boundary = [&](size_t b) -> uint32_t& { return b % 2 == 0 ? spans[b / 2].begin : spans[b / 2].end; };
  while (p < to_ && k < bounds) {
    scratch.clear();
    const size_t next = decodeUnit(kind_, plusBlank_, s, p, to_, scratch);
    const size_t after = viewAt + scratch.size();
    for (; k < bounds && boundary(k) < after; ++k) {
      const bool end = k % 2 == 1;
      boundary(k) = static_cast<uint32_t>(boundary(k) == viewAt || !end ? p : next);
    }
    viewAt = after;
    p = next;
  }
  for (; k < bounds; ++k) boundary(k) = static_cast<uint32_t>(to_);
}

}  // namespace client
