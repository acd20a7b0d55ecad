/*
 * Escapes text for a person to read. isPrint answers from tables of ascending lo/hi ranges, minus
 * a sorted list of exceptions, kept separately for runes below 0x10000 and for the rest. quote,
 * quoteRune and escapeControls walk the text one rune at a time with decodeRune and send each rune
 * through appendEscaped or appendNonPrintable. A malformed byte goes out as its own \xNN.
 * backquote scans the text first and hands it to quote when back quotes cannot hold it.
 */
#include "text/quote.h"

#include <algorithm>
#include <cstdint>

#include "text/text.h"

namespace text {

namespace {

#include "text/printable.inc"

constexpr char kHex[] = "0123456789abcdef";

template <typename T, size_t N>
bool inSorted(const T (&table)[N], T v) {
  return std::binary_search(table, table + N, v);
}

// `pairs` holds lo, hi, lo, hi ... in ascending order.
template <typename T, size_t N>
bool inRanges(const T (&pairs)[N], T v) {
  // Binary search over the N/2 ranges for the first one whose upper end is at least v; v is inside
  // only if that range's lower end is at or below it. For example, with ranges {0x20,0x7E,
  // 0xA1,0xAC} and v = 0xA0, index 1 is found, and 0xA1 > 0xA0 gives false.
  size_t lo = 0, hi = N / 2;
  while (lo < hi) {  // first range whose upper end is >= v
    size_t mid = (lo + hi) / 2;
    if (pairs[2 * mid + 1] < v) lo = mid + 1;
    else hi = mid;
  }
  return lo < N / 2 && pairs[2 * lo] <= v;
}

void appendHex(std::string& out, uint32_t v, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

// Appends a rune that is not printable as its escape.
void appendNonPrintable(std::string& out, char32_t r) {
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  // ASCII controls and DEL take two hex digits, other runes below 0x10000 take four, and the rest
  // take eight: U+1F600 becomes \U0001f600.
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    appendHex(out, r, 2);
  } else if (r < 0x10000) {
    out += "\\u";
    appendHex(out, r, 4);
  } else {
    out += "\\U";
    appendHex(out, r, 8);
  }
}

// Appends r, escaped as a quoted literal delimited by `quote` needs.
void appendEscaped(std::string& out, char32_t r, char quote) {
  // Only the delimiter in use and the backslash are escaped this way, so a single quote inside "…"
  // stays bare.
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (isPrint(r)) {
    appendUTF8(out, r);
    return;
  }
  appendNonPrintable(out, r);
}

void appendMalformed(std::string& out, unsigned char b) {
  out += "\\x";
  appendHex(out, b, 2);
}

}  // namespace

bool isPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  if (r < 0x10000) {
    auto v = static_cast<uint16_t>(r);
    return inRanges(kPrint16, v) && !inSorted(kNotPrint16, v);
  }
  auto v = static_cast<uint32_t>(r);
  return inRanges(kPrint32, v) && !inSorted(kNotPrint32, v);
}

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    bool ok = true;
    char32_t r = decodeRune(s, i, &ok);
    if (!ok) {
      // decodeRune moves forward one byte on a failure, so each bad byte of a broken sequence gets
      // its own \xNN.
      appendMalformed(out, static_cast<unsigned char>(s[start]));
      continue;
    }
    appendEscaped(out, r, '"');
  }
  out += '"';
  return out;
}

bool isControl(char32_t r) { return r < 0x20 || (r >= 0x7F && r <= 0x9F); }

std::string escapeControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    bool ok = true;
    char32_t r = decodeRune(s, i, &ok);
    if (!ok) appendMalformed(out, static_cast<unsigned char>(s[start]));
    else if (!isPrint(r)) appendNonPrintable(out, r);
    else out.append(s.substr(start, i - start));
  }
  return out;
}

std::string quoteRune(char32_t r) {
  // Surrogates and values above U+10FFFF are shown as U+FFFD, not escaped.
  if (!isValidRune(r)) r = 0xFFFD;
  std::string out = "'";
  appendEscaped(out, r, '\'');
  out += '\'';
  return out;
}

std::string backquote(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    bool ok = true;
    char32_t r = decodeRune(s, i, &ok);
    if (!ok) return quote(s);
    // A multibyte rune is rejected only when it is U+FEFF. The control, back-quote and DEL checks
    // below apply to single bytes, and the tab is let through.
    if (i - start > 1) {
      if (r == 0xFEFF) return quote(s);
      continue;
    }
    if ((r < ' ' && r != '\t') || r == '`' || r == 0x7F) return quote(s);
  }
  std::string out;
  out.reserve(s.size() + 2);
  out += '`';
  out += s;
  out += '`';
  return out;
}

}  // namespace text
