// Number forms: the shortest decimal of a double, %v of a float, durations.
#include "text/number.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>

using namespace std::chrono_literals;

namespace {

// The cases fix where plain notation gives way to exponent form. It turns on the decimal exponent,
// not the digit count: 123456.7 has exponent 5 and seven digits and stays plain, while 1234567 has
// exponent 6 and becomes 1.234567e+06. At the small end, 0.0001 stays plain and 0.00001 becomes
// 1e-05. Exponents get at least two digits, as in 1e+06 and 1e+100.
TEST(Number, FormatFloat) {
  struct F {
    double in;
    std::string_view want;
  };
  const F cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {12.5, "12.5"},
      {100000, "100000"},
      {999999, "999999"},
      {123456.7, "123456.7"},
      {1e6, "1e+06"},
      {1234567, "1.234567e+06"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {0.00001, "1e-05"},
      {0.000012345, "1.2345e-05"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::nan(""), "NaN"},
  };
  // The input is streamed after a failed comparison, so a mismatch names the double that caused
  // it.
  for (const auto& c : cases) EXPECT_EQ(text::formatFloat(c.in), c.want) << c.in;
}

// The shortest digits against the standard library's own shortest form, on
// the hard cases (powers of two, where the gap below is half the gap above;
// decade edges; subnormals; the extremes) and on random bit patterns.
TEST(Number, ShortestDecimalMatchesToChars) {
  // With no precision given, to_chars in scientific format writes the shortest digits that
  // round-trip. Its exponent has at least two digits, such as 1e+23 or 5e-324, and the layout
  // under test must match that text exactly.
  auto expected = [](double d) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    return std::string(buf, res.ptr);
  };
  auto actual = [](double d) { return text::exponentLayout(text::shortestDecimal(d), 2); };
  // 9007199254740993.0 is 2^53 + 1, which is not representable and rounds to 2^53. The two
  // 2.22e-308 values sit on either side of the smallest normal double.
  std::vector<double> values = {0.0,
                                -0.0,
                                5e-324,
                                2.2250738585072014e-308,
                                2.225073858507201e-308,
                                1.7976931348623157e308,
                                9007199254740993.0,
                                0.1,
                                0.3,
                                1e23,
                                8.41e21,
                                5e-310,
                                1e-7,
                                123456789012345678901.0};
  // This covers every binary exponent from the smallest subnormal to the largest normal, each with
  // its neighbour on either side. Below 2^-1074, the step toward zero gives 0.
  for (int e = -1074; e <= 1023; e++) {
    double p = std::ldexp(1.0, e);
    values.insert(values.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL)});
  }
  for (int e = -323; e <= 308; e++) {
    double p = std::pow(10.0, e);
    values.insert(values.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL)});
  }
  std::mt19937_64 rng(20261212);
  for (int i = 0; i < 100000; i++) {
    // Raw bit patterns reach any exponent and mantissa; patterns that decode to infinity or NaN
    // are dropped.
    uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) values.push_back(d);
    // These are values from 0 to 999.999 in steps of 0.001; for example, 12345 becomes 12.345.
    values.push_back(static_cast<double>(rng() % 1000000) / 1000);  // everyday amounts
  }
  int failures = 0;
  // Every mismatch is counted, but only the first 20 are printed, so a broken formatter does not
  // flood the log.
  for (double d : values) {
    if (actual(d) != expected(d) && ++failures <= 20) ADD_FAILURE() << expected(d) << " but got " << actual(d);
  }
  EXPECT_EQ(failures, 0);
}

// Units step down from h, m and s to ms, µs and ns. Past a minute, the lower units are written
// even when zero, as in 1h0m0s, and fractions keep every digit needed, as in 1.000001ms.
TEST(Number, FormatDuration) {
  struct D {
    std::chrono::nanoseconds in;
    std::string_view want;
  };
  const D cases[] = {
      {0ns, "0s"},        {1ns, "1ns"},       {1500ns, "1.5µs"},   {850ms, "850ms"}, {1000001ns, "1.000001ms"},
      {1s, "1s"},         {1234ms, "1.234s"}, {62500ms, "1m2.5s"}, {1h, "1h0m0s"},   {90min + 5s, "1h30m5s"},
      {-1500ms, "-1.5s"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::formatDuration(c.in), c.want);
}

}  // namespace
