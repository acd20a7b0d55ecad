// UTF-8 walking, trimming, splitting and the other string helpers.
#include "text/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using namespace std::string_view_literals;

namespace {

// Input and expected output for the table-driven trim and percent-decode tests. Both are views, so
// an expected value may hold a NUL byte.
struct Case {
  std::string_view in;
  std::string_view want;
};

TEST(Text, EditDistance) {
  struct E {
    std::string_view a, b;
    int want;
  };
  // The é/e pair costs 2, one substitution and one deletion, because é is two bytes, so the
  // distance is counted over bytes rather than characters.
  const E cases[] = {
      {"", "", 0},          {"", "abc", 3},      {"same", "same", 0}, {"kitten", "sitting", 3},
      {"tsks", "tasks", 1}, {"log", "login", 2}, {"flaw", "lawn", 2}, {"é", "e", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::editDistance(c.a, c.b), c.want) << c.a << " / " << c.b;
    EXPECT_EQ(text::editDistance(c.b, c.a), c.want);
  }
}

TEST(Text, UTF8) {
  // The string is 8 bytes: a (1), é (2), the invalid 0xFF (1) and the emoji (4), so the index runs
  // 1, 3, 4, 8.
  std::string s = "aé\xff\U0001F600";
  size_t i = 0;
  bool ok = false;
  EXPECT_EQ(text::decodeRune(s, i, &ok), U'a');
  EXPECT_TRUE(ok);
  EXPECT_EQ(text::decodeRune(s, i, &ok), U'é');
  EXPECT_EQ(i, 3u);
  // A bad byte decodes to U+FFFD with ok cleared and advances the index by exactly one byte, which
  // is why runeCount still sees four runes.
  EXPECT_EQ(text::decodeRune(s, i, &ok), 0xFFFDu);
  EXPECT_FALSE(ok);
  EXPECT_EQ(i, 4u);
  EXPECT_EQ(text::decodeRune(s, i, &ok), 0x1F600u);
  EXPECT_EQ(i, s.size());
  EXPECT_EQ(text::runeCount(s), 4u);
  EXPECT_FALSE(text::validUTF8(s));
  EXPECT_TRUE(text::validUTF8("aé\U0001F600"));

  std::string out;
  // 0xD800 is a lone surrogate, which cannot be encoded, so appendUTF8 writes U+FFFD in its place.
  for (char32_t r : {U'a', U'é', U'€', U'\U0001F600', char32_t(0xD800)}) text::appendUTF8(out, r);
  EXPECT_EQ(out, "aé€\U0001F600\uFFFD");
}

TEST(Text, TrimUnicodeSpace) {
  // Only white-space code points at the ends are trimmed, and bytes that form no complete UTF-8
  // sequence stop the trim. In the last byte case the leading U+0085 goes but the trailing lone
  // 0xC2 stays.
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r x y \r\n", "x y"},
      {"\u00a0Acme\u3000", "Acme"},
      {"\u0085\u1680\u2000\u2005\u200a\u2028\u2029\u202f\u205f x", "x"},
      {"\u3000\u00a0 \u2009", ""},
      {"a\u00a0 b", "a\u00a0 b"},              // inside: kept
      {"\u200bx\u200b", "\u200bx\u200b"},      // zero width space is no white space
      {"\u180ex\ufeff", "\u180ex\ufeff"},      // nor the vowel separator or the BOM
      {"\u2000\u200c", "\u200c"},              // U+200B..U+200D lie past the range
      {"\xa0x\xa0", "\xa0x\xa0"},              // lone bytes are not U+00A0
      {"\u00a0\xff\xe3\x80", "\xff\xe3\x80"},  // a cut U+3000 is kept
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
  EXPECT_TRUE(text::iequals("Accept-Encoding", "accept-ENCODING"));
  EXPECT_FALSE(text::iequals("É", "é"));  // ASCII letters only
  EXPECT_FALSE(text::iequals("host", "hosts"));
  EXPECT_EQ(text::trimSpace(" \t\na b\r\n "), "a b");
  EXPECT_EQ(text::trimSpace("   "), "");
  EXPECT_EQ(text::split("a,b,,c", ","), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(text::split("", ","), (std::vector<std::string>{""}));
  EXPECT_EQ(text::split("a::b", "::"), (std::vector<std::string>{"a", "b"}));
  // An empty separator splits into characters, keeping the two bytes of é together.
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

// Percent escapes: decoded once, either hex case; a "%" that starts no
// escape stays.
TEST(Text, PercentEscapes) {
  // %2540 gives %40, not @, because the output is not decoded again. %00 gives one NUL byte, which
  // the sv literal keeps in the expected view.
  const Case decoded[] = {{"p%40ss%2fw%2Bx", "p@ss/w+x"},
                          {"%2540", "%40"},
                          {"100% %4 %zz%", "100% %4 %zz%"},
                          {"a+b", "a+b"},
                          {"%00", "\0"sv},
                          {"", ""}};
  for (const Case& c : decoded) EXPECT_EQ(text::percentDecode(c.in), c.want) << c.in;
  // The index must point at the % itself, and two hex digits must follow it.
  EXPECT_TRUE(text::percentEscapeAt("a%3d", 1));
  EXPECT_FALSE(text::percentEscapeAt("a%3", 1));
  EXPECT_FALSE(text::percentEscapeAt("a%3d", 0));
  // With true, hex digits are uppercase and only letters, digits and -._~ pass unescaped. é
  // becomes its two bytes, %C3%A9.
  EXPECT_EQ(text::percentEncode("aZ09-._~/+= %@é", true), "aZ09-._~%2F%2B%3D%20%25%40%C3%A9");
  EXPECT_EQ(text::percentEncode("/+=", false), "%2f%2b%3d");
}

}  // namespace
