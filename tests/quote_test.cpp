// The escapes of text in messages and of outside text shown to a person.
#include "text/quote.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "text/text.h"

using namespace std::string_view_literals;

namespace {

struct Case {
  std::string_view in;
  std::string_view want;
};

TEST(Quote, Quote) {
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string_view("\x00\x01\x1b\x1f\x7f", 5), R"("\x00\x01\x1b\x1f\x7f")"},
      {"é☺ü日本", R"("é☺ü日本")"},
      {"`back`'single'", R"("`back`'single'")"},
      {"\u0085", R"("\u0085")"},                // C1 control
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
      {"a\xc3", R"("a\xc3")"},                        // truncated sequence
      {"\xc0\xaf", R"("\xc0\xaf")"},                  // overlong
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
      {"\xef\xbf\xbd", "\"\uFFFD\""},                 // a real U+FFFD stays
  };
  for (const auto& c : cases) EXPECT_EQ(text::quote(c.in), c.want) << text::quote(c.in);
}

TEST(Quote, QuoteRuneAndBackquote) {
  EXPECT_EQ(text::quoteRune('x'), "'x'");
  EXPECT_EQ(text::quoteRune('\''), R"('\'')");
  EXPECT_EQ(text::quoteRune('"'), R"('"')");
  EXPECT_EQ(text::quoteRune('\n'), R"('\n')");
  EXPECT_EQ(text::quoteRune(0xC3), "'Ã'");
  EXPECT_EQ(text::quoteRune(0xD800), "'\uFFFD'");
  EXPECT_EQ(text::quoteRune(0x110000), "'\uFFFD'");

  const Case cases[] = {
      {"bogus", "`bogus`"},      {"", "``"},
      {"a\tb", "`a\tb`"},        {"a b\u00a0", "`a b\u00a0`"},  // multi-byte runes may stay as they are
      {"a`b", "\"a`b\""},        {"a\nb", R"("a\nb")"},
      {"\x7f", R"("\x7f")"},     {"\xff", R"("\xff")"},
      {"\ufeff", R"("\ufeff")"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::backquote(c.in), c.want);
}

TEST(Quote, EscapeControls) {
  // clang-format off
  const Case cases[] = {
      {"plain text, \"quoted\" \\ back-slashed", "plain text, \"quoted\" \\ back-slashed"},
      {"\x1b[2J\x1b]0;title\x07", R"(\x1b[2J\x1b]0;title\a)"},
      {"a\nb\tc\rd\x00" "e\x7f"sv, R"(a\nb\tc\rd\x00e\x7f)"},
      {"\u0080\u009b\u009f", R"(\u0080\u009b\u009f)"},  // C1, as UTF-8
      {"\x9b[31m\xc2", R"(\x9b[31m\xc2)"},                // malformed bytes, one 8-bit CSI among them
      {"é✓ 日本 \U0001F600\u0301", "é✓ 日本 \U0001F600\u0301"},    // printable runes stay
      {"\u202ehttps://x/\u2066\u2069", R"(\u202ehttps://x/\u2066\u2069)"},  // bidi controls
      {"\u00a0\u3000\u2009 ", R"(\u00a0\u3000\u2009 )"},       // only the blank of all spaces
      {"\u2028\u2029\u00ad\ufeff\U000E0001\U0010FFFF", R"(\u2028\u2029\u00ad\ufeff\U000e0001\U0010ffff)"},
      {"", ""},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(text::escapeControls(c.in), c.want) << c.in;
  for (char32_t r : {U'\0', U'\n', U'\x1b', U'\x1f', U'\x7f', U'\x80', U'\x9f'})
    EXPECT_TRUE(text::isControl(r)) << uint32_t(r);
  for (char32_t r : {U' ', U'~', U'\xa0', U'\x2028', U'\xfeff'}) EXPECT_FALSE(text::isControl(r)) << uint32_t(r);
}

// Every rune %q would escape is escaped, and written as %q writes it; every
// other one stays as it is.
TEST(Quote, EscapeControlsAgreesWithQuote) {
  for (char32_t r = 0; r <= 0x10FFFF; r++) {
    if (r == '"' || r == '\\' || (r >= 0xD800 && r <= 0xDFFF)) continue;
    std::string s;
    text::appendUTF8(s, r);
    std::string quoted = text::quote(s);
    ASSERT_EQ(text::escapeControls(s), quoted.substr(1, quoted.size() - 2)) << uint32_t(r);
  }
}

TEST(Quote, IsPrint) {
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

}  // namespace
