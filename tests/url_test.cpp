// The rules of the URLs requests go to.
#include "http/url.h"

#include <gtest/gtest.h>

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

}  // namespace
