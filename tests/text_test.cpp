#include "text/text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace std::chrono_literals;
using namespace std::string_view_literals;

namespace {

struct Case {
  std::string_view in;
  std::string_view want;
};

TEST(Text, Quote) {
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string_view("\x00\x01\x1b\x1f\x7f", 5), R"("\x00\x01\x1b\x1f\x7f")"},
      {"é☺ü日本", R"("é☺ü日本")"},
      {"`back`'single'", R"("`back`'single'")"},
      {"\u0085", R"("\u0085")"},          // C1 control
      {"\u00a0x\u00ad", R"("\u00a0x\u00ad")"},  // no-break space, soft hyphen
      {"\u200b\u2028\u3000", R"("\u200b\u2028\u3000")"},
      {"\ufeff", R"("\ufeff")"},
      {"\u0378", R"("\u0378")"},          // unassigned
      {"\u0301", "\"\u0301\""},           // combining mark is printable
      {"\U0001F600", "\"\U0001F600\""},   // astral emoji
      {"\U0001FAE8", "\"\U0001FAE8\""},   // new in Unicode 15
      {"\U000E0001", R"("\U000e0001")"},  // format character
      {"\U0010FFFF", R"("\U0010ffff")"},  // private use
      {"\xff", R"("\xff")"},
      {"a\xc3", R"("a\xc3")"},            // truncated sequence
      {"\xc0\xaf", R"("\xc0\xaf")"},      // overlong
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
      {"\xef\xbf\xbd", "\"\uFFFD\""},     // a real U+FFFD stays
  };
  for (const auto& c : cases) EXPECT_EQ(text::quote(c.in), c.want) << text::quote(c.in);
}

TEST(Text, QuoteRuneAndBackquote) {
  EXPECT_EQ(text::quoteRune('x'), "'x'");
  EXPECT_EQ(text::quoteRune('\''), R"('\'')");
  EXPECT_EQ(text::quoteRune('"'), R"('"')");
  EXPECT_EQ(text::quoteRune('\n'), R"('\n')");
  EXPECT_EQ(text::quoteRune(0xC3), "'Ã'");
  EXPECT_EQ(text::quoteRune(0xD800), "'\uFFFD'");
  EXPECT_EQ(text::quoteRune(0x110000), "'\uFFFD'");

  const Case cases[] = {
      {"bogus", "`bogus`"},
      {"", "``"},
      {"a\tb", "`a\tb`"},
      {"a b\u00a0", "`a b\u00a0`"},  // multi-byte runes may stay as they are
      {"a`b", "\"a`b\""},
      {"a\nb", R"("a\nb")"},
      {"\x7f", R"("\x7f")"},
      {"\xff", R"("\xff")"},
      {"\ufeff", R"("\ufeff")"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::backquote(c.in), c.want);
}

TEST(Text, EscapeControls) {
  const Case cases[] = {
      {"plain text, \"quoted\" \\ back-slashed", "plain text, \"quoted\" \\ back-slashed"},
      {"\x1b[2J\x1b]0;title\x07", R"(\x1b[2J\x1b]0;title\a)"},
      {"a\nb\tc\rd\x00" "e\x7f"sv, R"(a\nb\tc\rd\x00e\x7f)"},
      {"\u0080\u009b\u009f", R"(\u0080\u009b\u009f)"},  // C1, as UTF-8
      {"\x9b[31m\xc2", R"(\x9b[31m\xc2)"},                // malformed bytes, one 8-bit CSI among them
      {"\u00a0é\u200b✓ 日本", "\u00a0é\u200b✓ 日本"},      // other runes stay, printable or not
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text::escapeControls(c.in), c.want) << c.in;
  for (char32_t r : {U'\0', U'\n', U'\x1b', U'\x1f', U'\x7f', U'\x80', U'\x9f'}) EXPECT_TRUE(text::isControl(r)) << uint32_t(r);
  for (char32_t r : {U' ', U'~', U'\xa0', U'\x2028', U'\xfeff'}) EXPECT_FALSE(text::isControl(r)) << uint32_t(r);
}

TEST(Text, IsPrint) {
  EXPECT_TRUE(text::isPrint(' '));
  EXPECT_TRUE(text::isPrint('~'));
  EXPECT_FALSE(text::isPrint('\t'));
  EXPECT_FALSE(text::isPrint(0x7F));
  EXPECT_FALSE(text::isPrint(0x9F));
  EXPECT_TRUE(text::isPrint(0xA1));
  EXPECT_FALSE(text::isPrint(0x2000));  // en quad: space, not printable
  EXPECT_TRUE(text::isPrint(0xFFFD));
  EXPECT_FALSE(text::isPrint(0xFFFE));
  EXPECT_FALSE(text::isPrint(0xD800));
  EXPECT_TRUE(text::isPrint(0x1D400));
  EXPECT_TRUE(text::isPrint(0x20000));
  EXPECT_FALSE(text::isPrint(0x110000));
}

TEST(Text, FormatFloat) {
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
  for (const auto& c : cases) EXPECT_EQ(text::formatFloat(c.in), c.want) << c.in;
}

// The shortest digits against the standard library's own shortest form, on
// the hard cases (powers of two, where the gap below is half the gap above;
// decade edges; subnormals; the extremes) and on random bit patterns.
TEST(Text, ShortestDecimalMatchesToChars) {
  auto expected = [](double d) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    return std::string(buf, res.ptr);
  };
  auto actual = [](double d) { return text::exponentLayout(text::shortestDecimal(d), 2); };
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
    uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) values.push_back(d);
    values.push_back(static_cast<double>(rng() % 1000000) / 1000);  // everyday amounts
  }
  int failures = 0;
  for (double d : values) {
    if (actual(d) != expected(d) && ++failures <= 20) ADD_FAILURE() << expected(d) << " but got " << actual(d);
  }
  EXPECT_EQ(failures, 0);
}

TEST(Text, FormatDuration) {
  struct D {
    std::chrono::nanoseconds in;
    std::string_view want;
  };
  const D cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {1500ns, "1.5µs"},
      {850ms, "850ms"},
      {1000001ns, "1.000001ms"},
      {1s, "1s"},
      {1234ms, "1.234s"},
      {62500ms, "1m2.5s"},
      {1h, "1h0m0s"},
      {90min + 5s, "1h30m5s"},
      {-1500ms, "-1.5s"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::formatDuration(c.in), c.want);
}

TEST(Text, EditDistance) {
  struct E {
    std::string_view a, b;
    int want;
  };
  const E cases[] = {
      {"", "", 0}, {"", "abc", 3}, {"same", "same", 0}, {"kitten", "sitting", 3},
      {"tsks", "tasks", 1}, {"log", "login", 2}, {"flaw", "lawn", 2}, {"é", "e", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::editDistance(c.a, c.b), c.want) << c.a << " / " << c.b;
    EXPECT_EQ(text::editDistance(c.b, c.a), c.want);
  }
}

TEST(Text, Utf8) {
  std::string s = "aé\xff\U0001F600";
  size_t i = 0;
  bool ok = false;
  EXPECT_EQ(text::decodeRune(s, i, &ok), U'a');
  EXPECT_TRUE(ok);
  EXPECT_EQ(text::decodeRune(s, i, &ok), U'é');
  EXPECT_EQ(i, 3u);
  EXPECT_EQ(text::decodeRune(s, i, &ok), 0xFFFDu);
  EXPECT_FALSE(ok);
  EXPECT_EQ(i, 4u);
  EXPECT_EQ(text::decodeRune(s, i, &ok), 0x1F600u);
  EXPECT_EQ(i, s.size());
  EXPECT_EQ(text::runeCount(s), 4u);
  EXPECT_FALSE(text::validUTF8(s));
  EXPECT_TRUE(text::validUTF8("aé\U0001F600"));

  std::string out;
  for (char32_t r : {U'a', U'é', U'€', U'\U0001F600', char32_t(0xD800)}) text::appendUTF8(out, r);
  EXPECT_EQ(out, "aé€\U0001F600\uFFFD");
}

TEST(Text, TrimUnicodeSpace) {
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r x y \r\n", "x y"},
      {"\u00a0Acme\u3000", "Acme"},
      {"\u0085\u1680\u2000\u2005\u200a\u2028\u2029\u202f\u205f x", "x"},
      {"\u3000\u00a0 \u2009", ""},
      {"a\u00a0 b", "a\u00a0 b"},                  // inside: kept
      {"\u200bx\u200b", "\u200bx\u200b"},          // zero width space is no white space
      {"\u180ex\ufeff", "\u180ex\ufeff"},          // nor the vowel separator or the BOM
      {"\u2000\u200c", "\u200c"},                   // U+200B..U+200D lie past the range
      {"\xa0x\xa0", "\xa0x\xa0"},                  // lone bytes are not U+00A0
      {"\u00a0\xff\xe3\x80", "\xff\xe3\x80"},     // a cut U+3000 is kept
      {"\xc2\x85\xc2", "\xc2"},
      {"é\u3000", "é"},
  };
  for (const Case& c : cases) EXPECT_EQ(text::trimUnicodeSpace(c.in), c.want) << text::quote(c.in);
  EXPECT_EQ(text::trimUnicodeSpaceRight(" \u00a0a \u3000\n"), " \u00a0a");
  EXPECT_TRUE(text::isUnicodeSpace(0x2000));
  EXPECT_TRUE(text::isUnicodeSpace(0x200A));
  EXPECT_FALSE(text::isUnicodeSpace(0x200B));
  EXPECT_FALSE(text::isUnicodeSpace(0x1FFF));
  EXPECT_FALSE(text::isUnicodeSpace(0x1C));  // ASCII separators are not white space
}

TEST(Text, Strings) {
  EXPECT_EQ(text::lower("TaSKS-É"), "tasks-É");
  EXPECT_EQ(text::trimSpace(" \t\na b\r\n "), "a b");
  EXPECT_EQ(text::trimSpace("   "), "");
  EXPECT_EQ(text::split("a,b,,c", ","), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(text::split("", ","), (std::vector<std::string>{""}));
  EXPECT_EQ(text::split("a::b", "::"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(text::split("aé", ""), (std::vector<std::string>{"a", "é"}));
  EXPECT_EQ(text::join({"a", "b", "c"}, ", "), "a, b, c");
  EXPECT_EQ(text::join({}, ", "), "");
  EXPECT_TRUE(text::startsWith("brixvale tasks", "brixvale "));
  EXPECT_FALSE(text::startsWith("br", "brixvale"));
  EXPECT_TRUE(text::endsWith("file.json", ".json"));
  EXPECT_FALSE(text::endsWith("json", "file.json"));
  EXPECT_EQ(text::sprintf("%s=%d", "n", 42), "n=42");
  std::string longText(1000, 'x');
  EXPECT_EQ(text::sprintf("<%s>", longText.c_str()), "<" + longText + ">");
}

}  // namespace
