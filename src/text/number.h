#pragma once
// Number forms of messages: the shortest decimal of a double (our own, so
// that the maths library is not loaded), its layouts, %v of a float and
// durations.
#include <chrono>
#include <string>

namespace text {

/// A finite double as the shortest decimal digits that read back as it (the
/// closest to it when several are as short): |d| = 0.<digits> x 10^point,
/// e.g. 0.0125 is {"125", -1} and 1200 is {"12", 4}. Zero is {"0", 1}.
struct Decimal {
  bool negative = false;
  std::string digits;
  int point = 0;
};
Decimal shortestDecimal(double d);

/// The digits with their decimal point, no exponent: "1200", "0.0125".
std::string fixedLayout(const Decimal& d);
/// One digit before the point and a signed exponent of at least
/// `minExpDigits` digits: "1.25e-2" (1), "1.25e-02" (2).
std::string exponentLayout(const Decimal& d, int minExpDigits);

/// %v of a float: shortest form that reads back; plain for decimal exponents
/// -4..5, else exponent notation with a sign and at least two digits
/// (1e+06, 1.5e-05); infinities as +Inf / -Inf, NaN as NaN.
std::string formatFloat(double d);

/// A duration as 850ms, 1.234s, 1m2.5s or 0s (hours as the largest unit;
/// below a second in ms, µs or ns).
std::string formatDuration(std::chrono::nanoseconds d);

}  // namespace text
