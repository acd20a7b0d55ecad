#include "text/number.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace text {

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

}  // namespace text
