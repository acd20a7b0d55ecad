#include "text/text.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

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

bool isValidRune(char32_t r) { return r <= 0x10FFFF && (r < 0xD800 || r > 0xDFFF); }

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
    if (!ok)
      appendMalformed(out, static_cast<unsigned char>(s[start]));
    else if (isControl(r))
      appendNonPrintable(out, r);
    else
      out.append(s.substr(start, i - start));
  }
  return out;
}

std::string quoteRune(char32_t r) {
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

namespace {

// The digits and exponent of printf's "%e" form ("1.25e-02" is "125", -2).
void readScientific(const char* s, std::string& digits, int& exp) {
  digits.clear();
  for (; *s != 'e'; s++)
    if (*s != '.') digits += *s;
  exp = std::atoi(s + 1);
}

double readBack(const std::string& digits, int exp) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%c.%se%d", digits[0], digits.c_str() + 1, exp);
  return std::strtod(buf, nullptr);  // the program keeps the "C" locale
}

// One unit of the last digit up or down, staying at the same count of
// digits: 9.99e5 up is 1.00e6, 1.00e6 down is 9.99e5.
void step(std::string& digits, int& exp, bool up) {
  size_t i = digits.size();
  if (up) {
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      digits.insert(digits.begin(), '1');
      digits.pop_back();
      exp++;
    } else {
      digits[i - 1]++;
    }
  } else {
    while (i > 0 && digits[i - 1] == '0') digits[--i] = '9';
    if (--digits[i - 1] == '0' && i == 1) {
      digits.erase(0, 1);
      digits += '9';
      exp--;
    }
  }
}

}  // namespace

Decimal shortestDecimal(double d) {
  Decimal r{.negative = std::signbit(d), .digits = "0", .point = 1};
  double a = std::fabs(d);
  if (a == 0) return r;
  // printf rounds correctly to p digits; when that nearest p-digit decimal
  // does not read back, only its neighbour on the other side of `a` can.
  // Seventeen digits always read back.
  std::string digits;
  int exp = 0;
  for (int p = 1; p <= 17; p++) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.*e", p - 1, a);
    readScientific(buf, digits, exp);
    double nearest = readBack(digits, exp);
    if (nearest != a) {
      step(digits, exp, nearest < a);
      if (readBack(digits, exp) != a) continue;
    }
    break;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  r.digits = std::move(digits);
  r.point = exp + 1;
  return r;
}

std::string fixedLayout(const Decimal& d) {
  std::string out = d.negative ? "-" : "";
  int nd = static_cast<int>(d.digits.size());
  if (d.point > 0) {
    for (int i = 0; i < d.point; i++) out += i < nd ? d.digits[i] : '0';
  } else {
    out += '0';
  }
  if (nd > d.point) {
    out += '.';
    for (int i = d.point; i < nd; i++) out += i >= 0 ? d.digits[i] : '0';
  }
  return out;
}

std::string exponentLayout(const Decimal& d, int minExpDigits) {
  std::string out = d.negative ? "-" : "";
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  int exp = d.digits == "0" ? 0 : d.point - 1;
  out += exp < 0 ? "e-" : "e+";
  std::string digits = std::to_string(std::abs(exp));
  if (static_cast<int>(digits.size()) < minExpDigits) out.append(minExpDigits - digits.size(), '0');
  return out + digits;
}

std::string formatFloat(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  Decimal dec = shortestDecimal(d);
  int exp = dec.point - 1;
  if (exp >= -4 && exp < 6) return fixedLayout(dec);
  return exponentLayout(dec, 2);
}

namespace {

// Writes v / 10^prec's fraction (".5", without trailing zeros) in front of
// buf[w..]; returns v / 10^prec.
uint64_t prependFrac(char* buf, int& w, uint64_t v, int prec) {
  bool print = false;
  for (int i = 0; i < prec; i++) {
    int digit = static_cast<int>(v % 10);
    print = print || digit != 0;
    if (print) buf[--w] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--w] = '.';
  return v;
}

void prependInt(char* buf, int& w, uint64_t v) {
  if (v == 0) {
    buf[--w] = '0';
    return;
  }
  for (; v > 0; v /= 10) buf[--w] = static_cast<char>('0' + v % 10);
}

}  // namespace

std::string formatDuration(std::chrono::nanoseconds d) {
  char buf[40];
  int w = sizeof buf;
  int64_t n = d.count();
  bool neg = n < 0;
  uint64_t u = neg ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  constexpr uint64_t kSecond = 1000000000;
  buf[--w] = 's';
  if (u < kSecond) {
    int prec = 0;
    if (u == 0) return "0s";
    if (u < 1000) {
      buf[--w] = 'n';
    } else if (u < 1000000) {
      prec = 3;
      buf[--w] = '\xB5';  // U+00B5 MICRO SIGN
      buf[--w] = '\xC2';
    } else {
      prec = 6;
      buf[--w] = 'm';
    }
    u = prependFrac(buf, w, u, prec);
    prependInt(buf, w, u);
  } else {
    u = prependFrac(buf, w, u, 9);
    prependInt(buf, w, u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      prependInt(buf, w, u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        prependInt(buf, w, u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, sizeof buf - static_cast<size_t>(w));
}

int editDistance(std::string_view a, std::string_view b) {
  std::vector<int> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); j++) row[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); i++) {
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

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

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
    return fail();
  }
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

std::string trimSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

bool isUnicodeSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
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
  if (sep.empty()) {  // one element per UTF-8 sequence
    for (size_t i = 0; i < s.size();) {
      size_t start = i;
      decodeRune(s, i);
      out.emplace_back(s.substr(start, i - start));
    }
    return out;
  }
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

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string sprintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  va_copy(copy, ap);
  char small[256];
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  std::string out;
  if (n < 0) {
    va_end(copy);
    return out;
  }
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
