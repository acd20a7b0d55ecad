// The proxy a request goes through, from the environment.
#include "http/proxy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/client_fixture.h"

namespace {

using bvtest::EnvGuard;

TEST(Proxy, ChosenFromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* url;
    std::string want;
  };
  const Case cases[] = {
      {{}, "https://api.example.com/", ""},
      {{{"HTTPS_PROXY", "http://p:3128"}}, "https://api.example.com/", "http://p:3128"},
      {{{"HTTPS_PROXY", "http://p:3128"}}, "http://api.example.com/", ""},
      {{{"HTTP_PROXY", "p:3128"}}, "http://api.example.com/", "http://p:3128"},
      {{{"http_proxy", "http://low:1"}}, "http://api.example.com/", "http://low:1"},
      {{{"HTTP_PROXY", "http://up:1"}, {"http_proxy", "http://low:1"}}, "http://a.example.com/", "http://up:1"},
      {{{"https_proxy", "socks5://s:1080"}}, "https://a.example.com/", "socks5://s:1080"},
      // Loopback is never proxied.
      {{{"HTTP_PROXY", "http://p:1"}}, "http://127.0.0.1:8080/", ""},
      {{{"HTTP_PROXY", "http://p:1"}}, "http://localhost/", ""},
      {{{"HTTPS_PROXY", "http://p:1"}}, "https://[::1]/", ""},
      // NO_PROXY.
      {{{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "*"}}, "https://a.example.com/", ""},
      {{{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "example.com"}}, "https://example.com/", ""},
      {{{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "example.com"}}, "https://api.example.com/", ""},
      {{{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "example.com"}}, "https://notexample.com/", "http://p:1"},
      {{{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", ".example.com"}}, "https://example.com/", "http://p:1"},
      {{{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "*.example.com"}}, "https://a.example.com/", ""},
      {{{"HTTPS_PROXY", "http://p:1"}, {"no_proxy", "other.org, Example.COM"}}, "https://EXAMPLE.com/", ""},
      {{{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "example.com:8443"}}, "https://example.com:8443/", ""},
      {{{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "example.com:8443"}}, "https://example.com/", "http://p:1"},
      {{{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "example.com:443"}}, "https://example.com/", ""},
      {{{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "10.0.0.0/8"}}, "https://10.1.2.3/", ""},
      {{{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "10.0.0.0/8"}}, "https://11.1.2.3/", "http://p:1"},
      {{{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "192.168.1.5"}}, "https://192.168.1.5:8443/", ""},
      {{{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "fd00::/8"}}, "https://[fd12::1]/", ""},
  };
  for (const Case& c : cases) {
    EnvGuard env;
    for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"}) {
      env.set(name, nullptr);
    }
    for (const auto& [k, v] : c.env) env.set(k.c_str(), v.c_str());
    EXPECT_EQ(http::proxyFor(c.url), c.want) << c.url;
  }
}

}  // namespace
