/*
 * UTF-8 and ASCII text helpers. decodeRune is a strict decoder that rejects overlong forms,
 * surrogates and values above U+10FFFF, and steps one byte past any failure. runeCount, validUTF8,
 * the per-rune split and the Unicode trims all walk the text through it. Edit distance, ASCII case
 * folding, percent escapes and a printf into a std::string round it out.
 */
#include "text/text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace text {

bool isValidRune(char32_t r) { return r <= 0x10FFFF && (r < 0xD800 || r > 0xDFFF); }

// Levenshtein distance kept in a single row of length |b|+1: "kitten" to "sitting" gives 3.
// Comparison is bytewise, so a multibyte rune counts as several characters.
int editDistance(std::string_view a, std::string_view b) {
  std::vector<int> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); j++) row[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); i++) {
    // diag holds the previous row's value at j-1 before row[j-1] is overwritten.
    int diag = row[0];
    row[0] = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); j++) {
      int up = row[j];
      int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + cost});
      diag = up;
    }
  }
  return row[b.size()];
}

namespace {

// Only A–Z are folded. Bytes at or above 0x80 pass through unchanged, so UTF-8 stays intact.
char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerASCII(c);
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerASCII(a[i]) != lowerASCII(b[i])) return false;
  return true;
}

// Requires i < s.size(). On failure it returns U+FFFD, clears *ok and advances i by exactly one
// byte.
char32_t decodeRune(std::string_view s, size_t& i, bool* ok) {
  auto fail = [&]() -> char32_t {
    i++;
    if (ok) *ok = false;
    return 0xFFFD;
  };
  if (ok) *ok = true;
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    i++;
    return b0;
  }
  int len;
  char32_t r;
  // The second byte's range is narrowed for E0 and F0 (no overlong forms), ED (no surrogates) and
  // F4 (nothing past U+10FFFF). For example, E2 82 AC gives r = 2, then 0x82, then 0x20AC.
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    r = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    r = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;       // overlong
    else if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    r = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;       // overlong
    else if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    // This catches stray continuation bytes, C0 and C1 (which could only start overlong forms),
    // and F5 through FF.
    return fail();
  }
  // A sequence cut short by the end of the text fails rather than reading past it.
  if (i + static_cast<size_t>(len) > s.size()) return fail();
  for (int k = 1; k < len; k++) {
    auto b = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
    if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return fail();
    r = (r << 6) | (b & 0x3F);
  }
  i += static_cast<size_t>(len);
  return r;
}

void appendUTF8(std::string& out, char32_t r) {
  // An invalid rune is written as U+FFFD (EF BF BD).
  if (!isValidRune(r)) r = 0xFFFD;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

size_t runeCount(std::string_view s) {
  size_t n = 0;
  // Each malformed byte counts as one rune.
  for (size_t i = 0; i < s.size(); n++) decodeRune(s, i);
  return n;
}

bool validUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    bool ok = true;
    decodeRune(s, i, &ok);
    if (!ok) return false;
  }
  return true;
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string trimSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Beyond the ASCII whitespace, this includes U+0085, the no-break spaces, U+2000 through U+200A,
// the line and paragraph separators and U+3000.
bool isUnicodeSpace(char32_t r) {
  // clang-format off
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
  // clang-format on
}

std::string_view trimUnicodeSpaceRight(std::string_view s) {
  while (!s.empty()) {
    // The start of the last character: back over at most three continuation bytes.
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) start--;
    size_t i = start;
    bool ok = true;
    char32_t r = decodeRune(s, i, &ok);
    if (!ok || i != s.size() || !isUnicodeSpace(r)) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

std::string trimUnicodeSpace(std::string_view s) {
  while (!s.empty()) {
    size_t i = 0;
    bool ok = true;
    char32_t r = decodeRune(s, i, &ok);
    if (!ok || !isUnicodeSpace(r)) break;
    s.remove_prefix(i);
  }
  return std::string(trimUnicodeSpaceRight(s));
}

std::vector<std::string> split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  // With an empty separator, each rune becomes one element, and a malformed byte becomes a
  // one-byte element.
  if (sep.empty()) {  // one element per UTF-8 sequence
    for (size_t i = 0; i < s.size();) {
      size_t start = i;
      decodeRune(s, i);
      out.emplace_back(s.substr(start, i - start));
    }
    return out;
  }
  // Input that is empty or ends with the separator yields an empty last element: split("a,,b",
  // ",") gives "a", "", "b".
  for (;;) {
    size_t at = s.find(sep);
    out.emplace_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + sep.size());
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); i++) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// substr clamps to the text's length, so a prefix longer than s compares unequal.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool percentEscapeAt(std::string_view s, size_t i) {
  // The check i + 2 < size keeps both hex digits inside the text. A negative hexDigit result means
  // the character is not a hex digit.
  return i + 2 < s.size() && s[i] == '%' && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0;
}

std::string percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // A '%' without two hex digits after it is copied as it stands: "100%" stays as it is, while
    // "%2F" becomes "/".
    if (!percentEscapeAt(s, i)) {
      out += s[i];
      continue;
    }
    out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
    i += 2;
  }
  return out;
}

std::string percentEncode(std::string_view s, bool upperHex) {
  const char* hex = upperHex ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    // Letters, digits and - . _ ~ stay as they are. Every other byte, each byte of UTF-8 included,
    // becomes %XX.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += c;
      continue;
    }
    out += '%';
    out += hex[b >> 4];
    out += hex[b & 0xF];
  }
  return out;
}

std::string sprintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  // The first vsnprintf consumes ap, so the longer second pass needs its own copy.
  va_copy(copy, ap);
  char small[256];
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  std::string out;
  // On a formatting error, the result is an empty string.
  if (n < 0) {
    va_end(copy);
    return out;
  }
  // n excludes the terminator, so n >= 256 means the buffer was cut short. The string is then
  // sized to n and written again with room for n + 1, the last byte landing on the terminator slot
  // std::string keeps.
  if (static_cast<size_t>(n) < sizeof small) {
    out.assign(small, static_cast<size_t>(n));
  } else {
    out.resize(static_cast<size_t>(n));
    std::vsnprintf(out.data(), out.size() + 1, fmt, copy);
  }
  va_end(copy);
  return out;
}

}  // namespace text
