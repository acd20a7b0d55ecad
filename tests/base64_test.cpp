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

TEST(Base64, Decode) {
  struct Case {
    std::string in;
    std::string out;  // the bytes, or the error text
    bool ok;
  };
  const Case cases[] = {
      {"QUJD\r\nREU=\n", "ABCDE", true},
      {"Q\nQ\n=\n=\n", "A", true},
      {"QR==", "A", true},  // unused low bits are ignored
      {"QQ", "illegal base64 data at input byte 0", false},
      {"QUJDQQ", "illegal base64 data at input byte 4", false},
      {"QQ=", "illegal base64 data at input byte 3", false},
      {"QQ=A", "illegal base64 data at input byte 2", false},
      {"Q===", "illegal base64 data at input byte 1", false},
      {"QQ==QQ==", "illegal base64 data at input byte 4", false},
      {"QUJD REU=", "illegal base64 data at input byte 4", false},
      {"QUJD-_==", "illegal base64 data at input byte 4", false},
  };
  for (const Case& c : cases) {
    auto got = util::base64Decode(c.in);
    ASSERT_EQ(static_cast<bool>(got), c.ok) << c.in;
    EXPECT_EQ(c.ok ? *got : got.error(), c.out) << c.in;
  }
}

TEST(Base64, URLAlphabetIsUnpadded) {
  struct {
    std::string in, out;
  } cases[] = {{"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"\xfb\xff", "-_8"}};
  for (const auto& c : cases) EXPECT_EQ(util::base64URLEncode(c.in), c.out) << c.in;
}

}  // namespace
