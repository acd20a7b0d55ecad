// The rules of the URLs requests go to.
#include "http/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(URL, LoopbackHosts) {
  struct Case {
    const char* url;
    bool want;
  };
  // clang-format off
  const Case cases[] = {
      {"http://127.0.0.1:8080/x", true},   {"https://127.1.2.3/", true},  {"http://localhost/", true},
      {"http://LOCALHOST:1", true},         {"http://[::1]:9/", true},     {"http://[::ffff:127.0.0.1]/", true},
      {"http://user:pw@127.0.0.1/", true}, {"http://128.0.0.1/", false},  {"https://example.com/", false},
      {"http://localhost.example.com/", false}, {"http://[::2]/", false}, {"http://127.0.0.1.nip.io/", false},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(http::isLoopbackHost(c.url), c.want) << c.url;
}

// An address's password is a secret as read and as written: a '/', '?' or
// '#' left unencoded in it ends the authority for a parser, not for the
// person who wrote it.
TEST(URL, PasswordsAsReadAndAsWritten) {
  struct Case {
    const char* url;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"http://u:pw-one@p:3128", {"pw-one"}},
      {"u:pw-one@p:3128", {"pw-one"}},
      {"socks5://u:p%40w@p:1080/", {"p%40w"}},
      {"http://u:Px4Lm8/Qr2Tv6Wy3@127.0.0.1:3128", {"Px4Lm8/Qr2Tv6Wy3"}},
      {"http://u:Px4Lm8#Qr2@127.0.0.1:3128", {"Px4Lm8#Qr2"}},
      {"u:Px4Lm8?Qr2@127.0.0.1:3128", {"Px4Lm8?Qr2"}},
      // The user name's ':' and the last '@'.
      {"http://me@corp:pw-one@b/c@p:3128", {"pw-one", "pw-one@b/c"}},
      // A parser and the writer part: both are kept.
      {"http://u:pw-one@p:3128/x@y", {"pw-one", "pw-one@p:3128/x"}},
      {"http://p:3128/x", {}},
      {"http://u@p:3128", {}},
      {"http://u:@p:3128", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(http::urlPasswords(c.url), c.want) << c.url;
}

}  // namespace
