// The proxy a request goes through, from the environment.
#include "http/proxy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/client_fixture.h"

namespace {

using bvtest::CLI;
using bvtest::EnvGuard;
using bvtest::FakeBackend;
using bvtest::Reply;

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

// The password of an address the user gave is a secret as written, whether
// or not the address parses: a '/', '#' or '?' left unencoded in it makes
// the transport refuse the address, and the debug lines show it.
TEST(Proxy, PasswordAsWrittenNeverShown) {
  const std::string password = "Px4Lm8/Qr2Tv6Wy3";
  auto with = [&](char mark) {
    std::string pw = password;
    pw[6] = mark;
    return pw;
  };
  const std::string badProxy = R"({"error":"request failed: Unsupported proxy syntax in ')";
  const std::string badPort = R"({"error":"failed to create request: Port number)";
  struct Case {
    const char* variable;
    std::string value;
    std::string backend;
    std::string error;  // how the error line starts
  };
  const Case cases[] = {
      {"HTTP_PROXY", "http://u:" + password + "@127.0.0.1:3128", "http://backend.test", badProxy},
      {"http_proxy", "http://u:" + with('#') + "@127.0.0.1:3128", "http://backend.test", badProxy},
      {"HTTPS_PROXY", "http://u:" + with('?') + "@127.0.0.1:3128", "https://backend.test", badProxy},
      {"https_proxy", "u:" + password + "@127.0.0.1:3128", "https://backend.test", badProxy},
      {"BRIXVALE_BACKEND_URL", "", "http://u:" + password + "@127.0.0.1:9", badPort},
      {"stored login", "", "http://u:" + with('?') + "@127.0.0.1:9", badPort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    CLI cli;
    if (c.variable == std::string_view("stored login")) {
      cli.storeLogin(R"({"token":"bxv_u_testtoken","backend_url":")" + c.backend + "\"}");
    } else {
      cli.setEnv("BRIXVALE_BACKEND_URL", c.backend);
    }
    if (!c.value.empty()) cli.setEnv(c.variable, c.value);
    bvtest::Result r = cli.run({"--debug", "tool", "exec", "probe"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[debug] POST "), std::string::npos) << r.err;
    for (const std::string& part : {password.substr(0, 6), password.substr(7)}) {
      EXPECT_EQ(r.out.find(part), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find(part), std::string::npos) << r.err;
    }
  }
}

// A reply that echoes the written password of an address, in use or not
// (the backend on loopback goes through no proxy), shows nothing of it.
TEST(Proxy, EchoedPasswordAsWrittenNeverShown) {
  const std::string password = "Px4Lm8/Qr2Tv6Wy3";
  for (const char* variable : {"HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
    SCOPED_TRACE(variable);
    FakeBackend backend;
    CLI cli(&backend);
    cli.setEnv(variable, "http://u:" + password + "@127.0.0.1:3128");
    backend.on("POST", "/internal/tools/probe/execute", Reply{500, "no route for " + password, {}, "text/plain"});
    bvtest::Result r = cli.run({"--debug", "tool", "exec", "probe"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("backend returned status 500: no route for "), std::string::npos) << r.err;
    for (const std::string& part : {password.substr(0, 6), password.substr(7)}) {
      EXPECT_EQ(r.out.find(part), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find(part), std::string::npos) << r.err;
    }
  }
}

}  // namespace
