#include "client/value_end.h"

#include <algorithm>
#include <string>

#include "client/mask_chars.h"
#include "text/text.h"

namespace client {
namespace {

constexpr size_t kNone = std::string_view::npos;

// Backtick runs longer than this are no quotes: each length is looked for
// to its line's end at most once, so the work stays linear.
constexpr size_t kMaxTicks = 3;

bool isOpener(char c) { return c == '(' || c == '[' || c == '{'; }
bool isCloser(char c) { return c == ')' || c == ']' || c == '}'; }
char closerOf(char c) { return c == '(' ? ')' : static_cast<char>(c + 2); }

size_t lineEndFrom(std::string_view s, size_t i) {
  while (i < s.size() && !isLineEnd(s[i])) ++i;
  return i;
}

// An end tag at s[i]: "</", "<\/", or "<" escaped as JSON writes it.
bool endTagAt(std::string_view s, size_t i) {
  size_t at = i;
  if (s[at] == '<') {
    ++at;
  } else if (text::iequals(s.substr(at, 6), "\\u003c")) {
    at += 6;
  } else {
    return false;
  }
  return s.substr(at, 1) == "/" || s.substr(at, 2) == "\\/";
}

// Whether a value that closed a quote or bracket before s[i] ends there.
bool endsAfterClose(std::string_view s, size_t i) {
  return i >= s.size() || isSpace(s[i]) || std::string_view(",;&)]}").find(s[i]) != std::string_view::npos ||
         endTagAt(s, i);
}

// A quote at s[i] that opens a text: not an apostrophe inside a word (but
// after a text's prefix, as in b'ok').
bool opensQuote(std::string_view s, size_t i) {
  if (s[i] != '\'') return s[i] == '"' || s[i] == '`';
  const auto letter = [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
  if (!(i > 0 && i + 1 < s.size() && letter(s[i - 1]) && letter(s[i + 1]))) return true;
  size_t word = i;
  while (word > 0 && i - word <= 2 && letter(s[word - 1])) --word;
  return i - word <= 2 && std::all_of(s.begin() + word, s.begin() + i, [](char c) {
           return std::string_view("bBrRuUfF").find(c) != std::string_view::npos;
         });
}

// The quote (or run of backticks) opening at s[q], closed on its line:
// where its closing quote starts and ends; {kNone, kNone} when it does not
// close. A backslash escapes the next character but in backticks.
struct Close {
  size_t at = kNone, after = kNone;
};
Close quoteClose(std::string_view s, size_t q) {
  const size_t limit = s.size();
  const char c = s[q];
  size_t ticks = 1;
  if (c == '`') {
    while (q + ticks < limit && s[q + ticks] == '`') ++ticks;
    if (ticks > kMaxTicks) return {};
  }
  for (size_t j = q + ticks; j < limit && !isLineEnd(s[j]); ++j) {
    if (c != '`' && s[j] == '\\') {
      ++j;
    } else if (s[j] == c) {
      size_t run = 1;
      if (c == '`') {
        while (j + run < limit && s[j + run] == '`') ++run;
        if (run != ticks) {
          j += run - 1;
          continue;
        }
      }
      return {j, j + run};
    }
  }
  return {};
}

// Past the bracket that closes the one opening at s[b] on its line; quotes
// closed on their line inside are passed over, and a closing bracket of
// another kind belongs to the value. kNone when it does not close.
size_t bracketClose(std::string_view s, size_t b, std::string& closers) {
  closers.clear();
  for (size_t j = b; j < s.size() && !isLineEnd(s[j]); ++j) {
    const char c = s[j];
    if (c == '\\') {
      ++j;
    } else if (isQuote(c) && opensQuote(s, j)) {
      if (const Close cl = quoteClose(s, j); cl.at != kNone) j = cl.after - 1;
    } else if (isOpener(c)) {
      closers += closerOf(c);
    } else if (isCloser(c) && c == closers.back()) {
      closers.pop_back();
      if (closers.empty()) return j + 1;
    }
  }
  return kNone;
}

// The rest of a value from s[v]: to its line's end, or past it while a
// bracket opened on the way is open or a quote left open has not come
// again; an end tag outside brackets ends it.
size_t restOfLine(std::string_view s, size_t v, std::string& closers) {
  closers.clear();
  unsigned open = 0;  // bit k: the quote "\"'`"[k] came an odd number of times unclosed
  for (size_t j = v; j < s.size(); ++j) {
    const char c = s[j];
    if (isLineEnd(c)) {
      if (closers.empty() && open == 0) return j;
    } else if (c == '\\') {
      ++j;
    } else if (isQuote(c) && opensQuote(s, j)) {
      if (const Close cl = quoteClose(s, j); cl.at != kNone) {
        j = cl.after - 1;
      } else {
        open ^= 1u << std::string_view("\"'`").find(c);
        while (c == '`' && j + 1 < s.size() && s[j + 1] == '`') ++j;
      }
    } else if (isOpener(c)) {
      closers += closerOf(c);
    } else if (isCloser(c) && !closers.empty() && c == closers.back()) {
      closers.pop_back();
    } else if (closers.empty() && c == '<' && endTagAt(s, j)) {
      return j;
    }
  }
  return s.size();
}

// The lines after the name's line (which ends at s[lineEnd]) indented
// deeper than it: a block value. Empty when there are none.
ValueSpan indentedBlock(std::string_view s, size_t name, size_t lineEnd) {
  size_t lineStart = name;
  while (lineStart > 0 && !isLineEnd(s[lineStart - 1])) --lineStart;
  size_t base = 0;
  while (lineStart + base < s.size() && isBlank(s[lineStart + base])) ++base;
  size_t first = kNone, last = kNone;
  for (size_t j = lineEnd; j < s.size();) {
    size_t k = j + (s[j] == '\r' && j + 1 < s.size() && s[j + 1] == '\n' ? 2 : 1);
    const size_t end = lineEndFrom(s, k);
    size_t indent = 0;
    while (k + indent < end && isBlank(s[k + indent])) ++indent;
    if (k + indent < end) {
      if (indent <= base) break;
      if (first == kNone) first = k + indent;
      last = end;
    }
    j = end;
  }
  if (first == kNone) return {lineEnd, lineEnd, lineEnd};
  return {first, last, last};
}

// Where the line of s[v] ends when it holds nothing more, or a block
// indicator alone ("|", ">", with a chomping sign or an indent); else kNone.
size_t blockIndicatorLineEnd(std::string_view s, size_t v) {
  size_t j = v;
  while (j < s.size() && isBlank(s[j])) ++j;
  if (j < s.size() && (s[j] == '|' || s[j] == '>')) {
    ++j;
    while (j < s.size() && (s[j] == '-' || s[j] == '+' || (s[j] >= '0' && s[j] <= '9'))) ++j;
    while (j < s.size() && isBlank(s[j])) ++j;
  }
  return j == s.size() || isLineEnd(s[j]) ? j : kNone;
}

ValueSpan named(std::string_view s, size_t name, size_t v, std::string& closers) {
  if (const size_t lineEnd = blockIndicatorLineEnd(s, v); lineEnd != kNone) return indentedBlock(s, name, lineEnd);
  const char c = s[v];
  if (c == ',' || c == ';' || c == '&' || isCloser(c)) return {v, v, v};  // no value
  // A mask ends as a closed text does: masking again changes nothing.
  if (const size_t masked = v + output::kMaskText.size();
      s.substr(v, output::kMaskText.size()) == output::kMaskText && endsAfterClose(s, masked))
    return {v, masked, masked};
  size_t q = v;  // a quoted text, after a prefix such as b, u or rb
  while (q < s.size() && q - v < 2 && std::string_view("bBrRuUfF").find(s[q]) != std::string_view::npos) ++q;
  if (q < s.size() && isQuote(s[q]) && (q == v || s[q] != '`')) {
    const Close cl = quoteClose(s, q);
    // Else, left open or not the whole value: the rest, carried on while a
    // quote or a bracket is open.
    if (cl.at != kNone && endsAfterClose(s, cl.after)) return {q + (cl.after - cl.at), cl.at, cl.after};
  } else if (isOpener(c)) {
    const size_t close = bracketClose(s, v, closers);
    if (close != kNone && endsAfterClose(s, close)) return {v, close, close};
  }
  const size_t stop = restOfLine(s, v, closers);
  return {v, stop, stop};
}

ValueSpan query(std::string_view s, size_t v) {
  size_t j = v;
  while (j < s.size() && !isLineEnd(s[j]) && std::string_view("&#<>").find(s[j]) == std::string_view::npos) ++j;
  return {v, j, j};
}

ValueSpan credential(std::string_view s, size_t v) {
  if (isQuote(s[v])) {
    if (const Close cl = quoteClose(s, v); cl.at != kNone) return {v + (cl.after - cl.at), cl.at, cl.after};
    const size_t stop = lineEndFrom(s, v);
    return {v, stop, stop};
  }
  size_t open = 0, j = v;
  for (; j < s.size() && !isSpace(s[j]) && s[j] != ',' && s[j] != ';'; ++j) {
    if (isOpener(s[j])) ++open;
    if (isCloser(s[j]) && open-- == 0) break;
  }
  return {v, j, j};
}

// Whether a character may end a JSON value: the rest of the line starts
// with a delimiter, or there is no more.
bool endsMember(std::string_view s, size_t i) {
  while (i < s.size() && isBlank(s[i])) ++i;
  return i == s.size() || std::string_view(",:}]\r\n").find(s[i]) != std::string_view::npos;
}

size_t skipSpace(std::string_view s, size_t i) {
  while (i < s.size() && isSpace(s[i])) ++i;
  return i;
}

// Past the bracket closing the object or array opening at s[at], or the
// text's end; strings inside are passed over.
size_t groupEnd(std::string_view s, size_t at) {
  size_t depth = 0;
  for (size_t i = at; i < s.size(); ++i) {
    if (s[i] == '"') {
      i = jsonStringEnd(s, i) - 1;
    } else if (s[i] == '{' || s[i] == '[') {
      ++depth;
    } else if ((s[i] == '}' || s[i] == ']') && --depth == 0) {
      return i + 1;
    }
  }
  return s.size();
}

}  // namespace

ValueSpan valueAt(std::string_view s, size_t name, size_t v, ValueKind kind) {
  std::string closers;
  if (v >= s.size()) return ValueSpan{v, v, v};
  switch (kind) {
    case ValueKind::Named: return named(s, name, v, closers);
    case ValueKind::Query: {
      // A quoted text or a bracket in a form ends as it does anywhere.
      size_t q = v;
      while (q < s.size() && q - v < 2 && std::string_view("bBrRuUfF").find(s[q]) != std::string_view::npos) ++q;
      if (q < s.size() && (isQuote(s[q]) || isOpener(s[v]))) return named(s, name, v, closers);
      // One that opens a bracket it does not close carries on as any other.
      const ValueSpan value = query(s, v);
      const std::string_view run = s.substr(v, value.stop - v);
      const auto opened = std::count_if(run.begin(), run.end(), isOpener);
      const auto closed = std::count_if(run.begin(), run.end(), isCloser);
      return opened > closed ? named(s, name, v, closers) : value;
    }
    case ValueKind::Field: {
      if (const size_t lineEnd = blockIndicatorLineEnd(s, v); lineEnd != kNone) return indentedBlock(s, name, lineEnd);
      const size_t stop = restOfLine(s, v, closers);
      return {v, stop, stop};
    }
    case ValueKind::Credential: return credential(s, v);
  }
  return {v, v, v};
}

size_t jsonStringEnd(std::string_view s, size_t at, bool* closed) {
  for (size_t i = at + 1; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      if (closed) *closed = true;
      return i + 1;
    }
  }
  if (closed) *closed = false;
  return s.size();
}

size_t memberValueEnd(std::string_view s, size_t at) {
  size_t i = at;
  std::string closers;
  // A block indicator: the lines after it indented deeper.
  if (const size_t lineEnd = at < s.size() && (s[at] == '|' || s[at] == '>') ? blockIndicatorLineEnd(s, at) : kNone;
      lineEnd != kNone)
    return std::max(lineEnd, indentedBlock(s, at, lineEnd).stop);
  // What no JSON value starts with (an escaped quote, a word): read as any
  // other text's value is.
  if (at < s.size() && std::string_view("\"{[-0123456789tfn'(`").find(s[at]) == std::string_view::npos)
    return named(s, at, at, closers).stop;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') {
      const size_t start = i;
      i = jsonStringEnd(s, i);
      if (size_t next = skipSpace(s, i); next < s.size() && s[next] == ':') {
        i = start;  // the name of the next member: the value ended before it
        break;
      }
      if (endsMember(s, i)) break;
      // No delimiter follows: a quote inside a text that is no JSON value;
      // it ends as any text's value does.
      i = std::max(i, named(s, at, at, closers).stop);
      break;
    }
    if (c == '{' || c == '[') {
      i = groupEnd(s, i);
      if (endsMember(s, i)) break;
      continue;
    }
    // What JSON does not write (a tuple, a call, a Python text) ends as any
    // other text's value does.
    if (c == '(' || c == '\'' || c == '`') {
      i = std::max(i + 1, named(s, at, i, closers).stop);
      continue;
    }
    if (std::string_view(",}]\r\n").find(c) != std::string_view::npos) break;
    ++i;
  }
  while (i > at && isSpace(s[i - 1])) --i;
  return i;
}

ValueMasker::ValueMasker(std::string_view s, std::vector<output::Span>& spans)
    : s_(s), spans_(spans), budget_(4 * s.size() + 4096) {}

void ValueMasker::mask(size_t name, size_t v, ValueKind kind, size_t from) {
  ValueSpan value;
  if (v < maskedTo_ && budget_ == 0) {
    value = {v, s_.size(), s_.size()};
  } else {
    value = valueAt(s_, name, v, kind);
    if (v < maskedTo_) budget_ -= std::min(budget_, std::max(value.stop, v + 1) - v);
  }
  if (from > value.begin && from <= value.end) value.begin = from;
  if (value.end <= value.begin || s_.substr(value.begin, value.end - value.begin) == output::kMaskText) return;
  spans_.emplace_back(value.begin, value.end);
  maskedTo_ = std::max(maskedTo_, value.stop);
}

}  // namespace client
