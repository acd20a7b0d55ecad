// Standard Base64 with padding, as the tool replies carry it.
#include "util/base64.h"

#include <gtest/gtest.h>

namespace {

TEST(Base64, RoundTrip) {
  const std::string cases[] = {"", "A", "AB", "ABC", "ABCD", std::string("\0\xff\x10\x80", 4)};
  for (const auto& raw : cases) {
    auto back = util::base64Decode(util::base64Encode(raw));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, raw);
  }
  EXPECT_EQ(util::base64Encode("ABCDE"), "QUJDREU=");
  EXPECT_EQ(util::base64Encode("\xfb\xff"), "+/8=");
}

// Each case as it stands and after a long run of whole quanta, which are
// decoded on a faster road: the bytes and error positions are the same.
TEST(Base64, Decode) {
  struct Case {
    std::string in;
    std::string out;  // the bytes
    long errorAt;     // or the input byte the error names
  };
  const Case cases[] = {
      {"", "", -1},
      {"QUJDREU=", "ABCDE", -1},
      {"QUJD\r\nREU=\n", "ABCDE", -1},
      {"Q\nQ\n=\n=\n", "A", -1},
      {"QUJ\nD", "ABC", -1},
      {"QR==", "A", -1},  // unused low bits are ignored
      {"QQ", "", 0},
      {"QUJDQQ", "", 4},
      {"QU!D", "", 2},
      {"QQ=", "", 3},
      {"QQ=A", "", 2},
      {"Q===", "", 1},
      {"QQ==QQ==", "", 4},
      {"QUJD REU=", "", 4},
      {"QUJD-_==", "", 4},
  };
  const std::string run(4000, 'A');  // 3000 zero bytes
  for (const std::string& before : {std::string(), run}) {
    for (const Case& c : cases) {
      auto got = util::base64Decode(before + c.in);
      ASSERT_EQ(static_cast<bool>(got), c.errorAt < 0) << before.size() << " " << c.in;
      if (got) {
        EXPECT_EQ(*got, std::string(before.size() / 4 * 3, '\0') + c.out) << before.size() << " " << c.in;
      } else {
        EXPECT_EQ(got.error(), "illegal base64 data at input byte " + std::to_string(before.size() + c.errorAt))
            << before.size() << " " << c.in;
      }
    }
  }
  std::string raw;
  for (int i = 0; i < 100000; i++) raw += static_cast<char>(i * 131 % 251);
  auto back = util::base64Decode(util::base64Encode(raw));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, raw);
}

TEST(Base64, URLAlphabetIsUnpadded) {
  struct {
    std::string in, out;
  } cases[] = {{"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"\xfb\xff", "-_8"}};
  for (const auto& c : cases) EXPECT_EQ(util::base64URLEncode(c.in), c.out) << c.in;
}

}  // namespace
