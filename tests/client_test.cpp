// The backend client and the HTTP layer under it: masking, the update check,
// proxy choice, and requests against servers in this process.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <re2/re2.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/client.h"
#include "client/http.h"
#include "support/harness.h"
#include "text/text.h"

namespace {

using bvtest::Cli;
using bvtest::FakeBackend;
using bvtest::Reply;

// Sets environment variables for one scope and puts the old values back.
class EnvGuard {
 public:
  void set(const char* name, const char* value) {
    save(name);
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvGuard() {
    for (const auto& [name, old] : saved_) {
      if (old) {
        setenv(name.c_str(), old->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  void save(const char* name) {
    if (saved_.count(name)) return;
    const char* v = getenv(name);
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// ------------------------------------------------------------------ masking

TEST(RedactSecrets, MasksTokensAndSecretMembers) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"no secrets here", "no secrets here"},
      {"user bxv_u_AbC-9_z, company bxv_c_xyz, agent bxv_as_123!",
       "user bxv_u_<redacted>, company bxv_c_<redacted>, agent bxv_as_<redacted>!"},
      {"bxv_u_ alone", "bxv_u_ alone"},
      {"bxv_x_abc is no token", "bxv_x_abc is no token"},
      {R"({"token":"abc","n":1})", R"({"token":"<redacted>","n":1})"},
      {R"({"code" :  "1234", "code_verifier":"v", "device_code":"d", "key_hash":"h"})",
       R"({"code" :  "<redacted>", "code_verifier":"<redacted>", "device_code":"<redacted>", "key_hash":"<redacted>"})"},
      {"{\"token\":\n\t\"abc\"}", "{\"token\":\n\t\"<redacted>\"}"},
      // More secret members.
      {R"({"secret_key":"s","connection_string":"postgres://u:p@h/db","private_key":"-----BEGIN","client_secret":"c","password":"pw"})",
       R"({"secret_key":"<redacted>","connection_string":"<redacted>","private_key":"<redacted>","client_secret":"<redacted>","password":"<redacted>"})"},
      // An escaped quote does not end the value.
      {R"({"password":"a\"b\\\"c","next":"kept"})", R"({"password":"<redacted>","next":"kept"})"},
      {R"({"password":"ends in backslash\\","next":"kept"})", R"({"password":"<redacted>","next":"kept"})"},
      {R"({"token":"bxv_u_secret"})", R"({"token":"<redacted>"})"},
      {"bytes \xff\xfe {\"token\":\"\xff\"}", "bytes \xff\xfe {\"token\":\"<redacted>\"}"},
  };
  for (const Case& c : cases) EXPECT_EQ(client::redactSecrets(c.in), c.want) << c.in;
}

TEST(RedactSecrets, SecretMemberNames) {
  // A name is secret when, lower-cased and with "-" read as "_", it contains
  // one of the secret words or is one of the login flow's own names.
  const char* secret[] = {"token", "tokens_used", "Access-Token", "X_API_KEY", "apiKey", "api-key", "SECRET",
                          "client_secret", "passwd", "my_password_hint", "Authorization", "private-key",
                          "Connection_String", "credentials", "code", "code_verifier", "device_code", "key_hash",
                          "t\\u006fken"};
  const char* plain[] = {"codes", "code_challenge", "user_code", "key", "name", "value", "hash", "privateKey",
                         "connectionString", "api key", "auth", "tok_en", ""};
  for (const char* name : secret) {
    std::string in = std::string(R"({")") + name + R"(":"v"})";
    EXPECT_EQ(client::redactSecrets(in), std::string(R"({")") + name + R"(":"<redacted>"})") << name;
  }
  for (const char* name : plain) {
    std::string in = std::string(R"({")") + name + R"(":"v"})";
    EXPECT_EQ(client::redactSecrets(in), in) << name;
  }
}

TEST(RedactSecrets, EdgeCases) {
  struct Case {
    const char* what;
    std::string in, want;
  };
  const Case cases[] = {
      // Whatever the value, it is masked whole.
      {"number, null, bool", R"({"token":12,"secret":null,"password":true,"n":1})",
       R"({"token":"<redacted>","secret":"<redacted>","password":"<redacted>","n":1})"},
      {"object and list values", R"({"credentials":{"u":"a","p":["b",{"c":1}]},"api_keys":["x","y"],"n":[1]})",
       R"({"credentials":"<redacted>","api_keys":"<redacted>","n":[1]})"},
      {"white space kept", "{ \"password\" :\n [ 1, 2 ] , \"a\" : 1 }", "{ \"password\" :\n \"<redacted>\" , \"a\" : 1 }"},
      {"any depth, in lists", R"([{"a":{"b":[{"c":[{"private_key":"k"}]}]}},{"ok":"token"}])",
       R"([{"a":{"b":[{"c":[{"private_key":"<redacted>"}]}]}},{"ok":"token"}])"},
      {"a secret word as a value is no name", R"(["token","password",{"type":"secret"}])",
       R"(["token","password",{"type":"secret"}])"},
      // {"key"|"name": N, "value": V}: V is masked when N is a secret name.
      {"name/value pairs",
       R"([{"key":"PARTNER_API_KEY","value":"v1"},{"value":{"n":[1]},"name":"stripe-secret-key","target":"prod"},)"
       R"({"key":"API_URL","value":"https://x"},{"name":5,"value":"v"},{"key":"TOKEN"},{"value":"v","other":"TOKEN"}])",
       R"([{"key":"PARTNER_API_KEY","value":"<redacted>"},{"value":"<redacted>","name":"stripe-secret-key","target":"prod"},)"
       R"({"key":"API_URL","value":"https://x"},{"name":5,"value":"v"},{"key":"TOKEN"},{"value":"v","other":"TOKEN"}])"},
      {"pair value holding a pair", R"({"name":"db_password","value":{"name":"x","value":"y"}})",
       R"({"name":"db_password","value":"<redacted>"})"},
      {"JSON inside a text", R"({"detail":"upstream said {\"api_key\": \"k\", \"n\": 1}","ok":"a\"b"})",
       R"({"detail":"upstream said {\"api_key\": \"<redacted>\", \"n\": 1}","ok":"a\"b"})"},
      // Bearer and Basic credentials, in any text.
      {"credentials", "Authorization: Bearer abc.DEF-123_~+/= and basic dXNlcjpwYXNz==, BEARER\tx",
       "Authorization: Bearer <redacted> and basic <redacted>, BEARER\t<redacted>"},
      {"credential in JSON", R"({"h":"Bearer abc"})", R"({"h":"Bearer <redacted>"})"},
      {"scheme without credential", "a Bearer. Basic", "a Bearer. Basic"},
      {"word ending in the scheme name", "Unbearer x", "Unbearer x"},
      // The password of a URL, in any text.
      {"URL password", "postgres://admin:pw@db:5432/app and redis://:p2@h",
       "postgres://admin:<redacted>@db:5432/app and redis://:<redacted>@h"},
      {"@ inside the password", "https://u:p@ss@host/x@y", "https://u:<redacted>@host/x@y"},
      {"escaped slashes", R"({"u":"https:\/\/u:pw@h\/p"})", R"({"u":"https:\/\/u:<redacted>@h\/p"})"},
      {"no password", "https://user@host/ https://host:443/ git@github.com:o/r mailto:a:b@c",
       "https://user@host/ https://host:443/ git@github.com:o/r mailto:a:b@c"},
      // Bodies that are not JSON: HTML, plain text, a reply cut short.
      {"HTML", R"(<html><pre>Bearer abc bxv_u_x {"password": "p"} https://a:b@c</pre></html>)",
       R"(<html><pre>Bearer <redacted> bxv_u_<redacted> {"password": "<redacted>"} https://a:<redacted>@c</pre></html>)"},
      {"cut inside a secret text", R"({"a":1,"token":"abc)", R"({"a":1,"token":"<redacted>")"},
      {"cut inside a secret object", R"({"secret":{"a":[1,)", R"({"secret":"<redacted>")"},
      {"cut inside a pair", R"([{"name":"API_KEY","value":"abc)", R"([{"name":"API_KEY","value":"<redacted>")"},
      {"stray quote before a member", R"(He said "hi. {"password":"x"} ok)", R"(He said "hi. {"password":"<redacted>"} ok)"},
      {"unescaped quote inside a secret", R"({"password":"a"b","next":"kept"})", R"({"password":"<redacted>","next":"kept"})"},
      // A member name ends the value before it, however broken that is.
      {"bare words, then a member", R"({"token": abc def "password": "x"})",
       R"({"token": "<redacted>" "password": "<redacted>"})"},
      {"no value, then a member", "{\"secret\":\n\"password\": \"x\"}", "{\"secret\":\n\"password\": \"<redacted>\"}"},
      {"stray quote, then a member", "{\"secret\": \"x\"zz\n\"password\": \"y\"}",
       "{\"secret\": \"<redacted>\"\n\"password\": \"<redacted>\"}"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    std::string got = client::redactSecrets(c.in);
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_EQ(client::redactSecrets(got), got) << c.what << ": masking twice changes more";
  }
}

json::Value parseJSON(std::string_view text) {
  json::Decoded d = json::decode(text);
  EXPECT_TRUE(d) << d.error;
  return d ? *d.value : json::Value();
}

TEST(RedactBody, ShortensEncodedDataAndLongTexts) {
  const std::string s256(256, 'a'), s257(257, 'b');
  struct Case {
    std::string args, want;
  };
  const Case cases[] = {
      {R"({"image":"0123456789"})", R"({"image":"\u003credacted 10 chars\u003e"})"},
      {R"({"image_b64":"","b64_json":"xyz"})",
       R"({"b64_json":"\u003credacted 3 chars\u003e","image_b64":"\u003credacted 0 chars\u003e"})"},
      {"{\"prompt\":\"" + s256 + "\"}", "{\"prompt\":\"" + s256 + "\"}"},
      {"{\"prompt\":\"" + s257 + "\"}", R"({"prompt":"\u003credacted 257 chars\u003e"})"},
      {"{\"list\":[\"" + s257 + "\",\"short\",7,[\"" + s257 + "\"]]}",
       R"({"list":["\u003credacted 257 chars\u003e","short",7,["\u003credacted 257 chars\u003e"]]})"},
      {"{\"nested\":{\"text\":\"" + s257 + "\"}}", "{\"nested\":{\"text\":\"" + s257 + "\"}}"},
      {R"({"z":1.50,"a":true,"m":null})", R"({"a":true,"m":null,"z":1.50})"},
      {"{}", "{}"},
  };
  for (const Case& c : cases) EXPECT_EQ(client::redactBody(parseJSON(c.args)), c.want) << c.args;
}

// ------------------------------------------------------------------ update check

TEST(UpdateCheck, ParseSemverAndShouldWarn) {
  struct Case {
    std::string latest;
    bool disabled, want;
  };
  const Case cases[] = {
      {"0.3.9", false, true},   {"0.4.0", false, true},     {"1.0.0", false, true},
      {"0.3.10", false, true},  {"00.003.009", false, true}, {"+0.3.9", false, true},
      {"0.3.9", true, false},   {"0.3.8", false, false},    {"0.2.99", false, false},
      {"0.3.9-rc1", false, false}, {"1.0", false, false},   {"v0.3.9", false, false},
      {"0.3.9.1", false, false}, {"", false, false},         {"0..9", false, false},
      {"-1.0.0", false, false}, {"0.3.99999999999999999999", false, false},
      {"9223372036854775807.0.0", false, true}, {"9223372036854775808.0.0", false, false},
      // 2e19 wraps around 64 bits to a value that would seem to fit.
      {"0.3.20000000000000000000", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(client::shouldWarnOutdated("0.3.8", c.latest, c.disabled), c.want) << c.latest;
  }
  uint64_t v[3];
  ASSERT_TRUE(client::parseSemver("-0.+2.0010", v));
  EXPECT_EQ(v[0], 0u);
  EXPECT_EQ(v[1], 2u);
  EXPECT_EQ(v[2], 10u);
}

// ------------------------------------------------------------------ proxies

TEST(Proxy, LoopbackHosts) {
  struct Case {
    const char* url;
    bool want;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/x", true},   {"https://127.1.2.3/", true},  {"http://localhost/", true},
      {"http://LOCALHOST:1", true},         {"http://[::1]:9/", true},     {"http://[::ffff:127.0.0.1]/", true},
      {"http://user:pw@127.0.0.1/", true}, {"http://128.0.0.1/", false},  {"https://example.com/", false},
      {"http://localhost.example.com/", false}, {"http://[::2]/", false}, {"http://127.0.0.1.nip.io/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(http::isLoopbackHost(c.url), c.want) << c.url;
}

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

// ------------------------------------------------------------------ requests

// A listening socket on a free port of the loopback address.
int listenOnLoopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(listen(fd, 8), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// A server that answers one connection with a fixed reply and keeps the
// request's bytes; with `hold` it then waits for the client to hang up.
class RawServer {
 public:
  RawServer(std::string reply, bool hold) {
    fd_ = listenOnLoopback(port_);
    thread_ = std::thread([this, reply = std::move(reply), hold] {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      while (request_.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request_.append(buf, static_cast<size_t>(n));
      }
      send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      while (hold && recv(c, buf, sizeof buf, 0) > 0) {
      }
      close(c);
    });
  }
  ~RawServer() {
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Valid once the client's call has returned.
  const std::string& request() const { return request_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string request_;
};

// A server that keeps its connections open and answers the requests, in the
// order they arrive on any connection, with the replies of its script; an
// empty reply, and every request past the script, closes the connection
// without a word: a keep-alive connection that the server dropped just as
// the client sent a request on it.
class ScriptedServer {
 public:
  struct Arrival {
    std::string request;  // method and target, e.g. "POST /x"
    bool reused;          // came on a connection that had carried a request before
    bool operator==(const Arrival&) const = default;
    friend void PrintTo(const Arrival& a, std::ostream* os) {
      *os << a.request << (a.reused ? " (reused connection)" : " (new connection)");
    }
  };
  explicit ScriptedServer(std::vector<std::string> script) : script_(std::move(script)) {
    fd_ = listenOnLoopback(port_);
    acceptor_ = std::thread([this] {
      for (int c; (c = accept(fd_, nullptr, nullptr)) >= 0;) {
        std::lock_guard<std::mutex> lock(mu_);
        connections_.push_back(c);
        workers_.emplace_back([this, c] { serve(c); });
      }
    });
  }
  ~ScriptedServer() {
    shutdown(fd_, SHUT_RDWR);
    acceptor_.join();
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (int c : connections_) shutdown(c, SHUT_RDWR);
    }
    for (std::thread& t : workers_) t.join();
    for (int c : connections_) close(c);
    close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<Arrival> arrivals() const {
    std::lock_guard<std::mutex> lock(mu_);
    return arrivals_;
  }

 private:
  void serve(int c) {
    std::string buf;
    char chunk[4096];
    auto fill = [&] {
      ssize_t n = recv(c, chunk, sizeof chunk, 0);
      if (n > 0) buf.append(chunk, static_cast<size_t>(n));
      return n > 0;
    };
    for (bool reused = false;; reused = true) {
      size_t end;
      while ((end = buf.find("\r\n\r\n")) == std::string::npos)
        if (!fill()) return;
      std::string head = text::lower(buf.substr(0, end));
      size_t length = 0;
      if (size_t at = head.find("\r\ncontent-length:"); at != std::string::npos)
        length = std::stoul(head.substr(at + 17));
      while (buf.size() < end + 4 + length)
        if (!fill()) return;
      std::string line = buf.substr(0, buf.find(" HTTP/"));
      buf.erase(0, end + 4 + length);
      std::string reply;
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (arrivals_.size() < script_.size()) reply = script_[arrivals_.size()];
        arrivals_.push_back({line, reused});
      }
      if (reply.empty()) {
        shutdown(c, SHUT_RDWR);
        return;
      }
      send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
  }

  std::vector<std::string> script_;
  int fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::vector<int> connections_;
  std::vector<std::thread> workers_;
  std::vector<Arrival> arrivals_;
};

// A reply that keeps the connection open.
std::string keepAlive(std::string_view status, std::string_view body, std::string_view headers = "") {
  return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + std::string(headers) + "\r\n" + std::string(body);
}

// Records the events of a stream as name=data.
constexpr const char* kStreamHead = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n";

struct Seen {
  std::vector<std::string> events;
  client::EventHandler handler = [this](std::string_view name, std::string_view data) {
    events.push_back(std::string(name) + "=" + std::string(data));
    return client::EventResult{};
  };
};

// Every client test runs with a temporary HOME, a known token and no
// settings from the outside.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = bvtest::makeTempDir();
    env_.set("HOME", home_.c_str());
    env_.set("BRIXVALE_TOKEN", "bxv_u_testtoken");
    env_.set("BRIXVALE_NO_UPDATE_CHECK", "1");
    for (const char* name : {"BRIXVALE_BACKEND_URL", "BRIXVALE_COMPANY", "AGENT_SECRET", "HTTP_PROXY", "http_proxy",
                             "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"}) {
      env_.set(name, nullptr);
    }
    client::Debug = false;
    client::TokenOverride.clear();
    client::CompanyOverride.clear();
    client::CommandName.clear();
    client::InvocationID.clear();
  }
  void TearDown() override {
    client::Debug = false;
    bvtest::removeAll(home_);
  }
  client::Client clientFor(const std::string& url) {
    env_.set("BRIXVALE_BACKEND_URL", url.c_str());
    auto c = client::Client::New();
    EXPECT_TRUE(c) << c.error();
    return std::move(c.value());
  }
  EnvGuard env_;
  std::string home_;
};

// Replies close their connection: the client keeps connections for reuse,
// and a server with an open keep-alive connection takes seconds to stop.
Reply reply(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
  headers.emplace_back("Connection", "close");
  return Reply{status, std::move(body), std::move(headers)};
}

void onTool(FakeBackend& backend, const std::string& tool, std::string body, int status = 200) {
  backend.on("POST", "/internal/tools/" + tool + "/execute", reply(status, std::move(body)));
}

// Header lines of a raw request, without the request line.
std::vector<std::string> headerLines(const std::string& raw) {
  std::vector<std::string> lines;
  size_t start = raw.find("\r\n") + 2;
  for (size_t end; (end = raw.find("\r\n", start)) != std::string::npos && end != start; start = end + 2) {
    lines.push_back(raw.substr(start, end - start));
  }
  return lines;
}

TEST_F(ClientTest, SendsTheStandardHeadersInOrder) {
  RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}", false);
  client::CommandName = "emails list";
  client::InvocationID = "0123456789abcdef0123456789abcdef";
  client::CompanyOverride = "acme";
  auto c = clientFor(server.url());
  auto body = c.ExecuteTool("list_emails", json::Value());
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(*body, "{}");
  const std::string& raw = server.request();
  EXPECT_EQ(raw.substr(0, raw.find("\r\n")), "POST /internal/tools/list_emails/execute HTTP/1.1");
  std::vector<std::string> ours;
  for (const std::string& line : headerLines(raw)) {
    std::string name = line.substr(0, line.find(':'));
    if (name != "Host" && name != "Accept-Encoding" && name != "Content-Length") ours.push_back(line);
  }
  EXPECT_EQ(ours, (std::vector<std::string>{
                      "Content-Type: application/json",
                      "User-Agent: brixvale-cli/0.3.8",
                      "X-Brixvale-Client: cli",
                      "X-Brixvale-Cli-Command: emails list",
                      "X-Brixvale-Cli-Invocation: 0123456789abcdef0123456789abcdef",
                      "Authorization: Bearer bxv_u_testtoken",
                      "Brixvale-Company: acme",
                  }));
  EXPECT_EQ(raw.substr(raw.find("\r\n\r\n") + 4), R"({"arguments":{}})");
}

TEST_F(ClientTest, Constructors) {
  env_.set("BRIXVALE_BACKEND_URL", "http://127.0.0.1:9");
  env_.set("BRIXVALE_COMPANY", "from-env");
  auto c = client::Client::New();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->BaseURL(), "http://127.0.0.1:9");
  EXPECT_EQ(c->Token(), "bxv_u_testtoken");
  EXPECT_EQ(c->Company(), "from-env");
  client::CompanyOverride = "flag";
  client::TokenOverride = "bxv_u_flag";
  EXPECT_EQ(client::Client::New()->Company(), "flag");
  EXPECT_EQ(client::Client::New()->Token(), "bxv_u_flag");
  EXPECT_EQ(client::Client::NewForCompany("bound")->Company(), "bound");
  EXPECT_EQ(client::Client::NewWithToken("given").Company(), "flag");
  auto anon = client::Client::NewAnonymous();
  EXPECT_EQ(anon.Token(), "");
  EXPECT_EQ(anon.Company(), "");
  EXPECT_EQ(anon.BaseURL(), "http://127.0.0.1:9");

  client::TokenOverride.clear();
  env_.set("BRIXVALE_TOKEN", nullptr);
  const std::string want =
      "no BrixVale credential found: run `brixvale login`, or set BRIXVALE_TOKEN (or the deprecated AGENT_SECRET)";
  EXPECT_EQ(client::Client::New().error(), want);
  EXPECT_EQ(client::Client::NewForCompany("x").error(), want);
}

TEST_F(ClientTest, NoTokenNoAuthorizationHeader) {
  FakeBackend backend;
  backend.on("GET", "/auth/me", reply(200, "{}"), 2);
  env_.set("BRIXVALE_BACKEND_URL", backend.url().c_str());
  EXPECT_TRUE(client::Client::NewWithToken("").DoJSON("GET", "/auth/me", nullptr, nullptr));
  EXPECT_TRUE(client::Client::NewAnonymous().DoJSON("GET", "/auth/me", nullptr, nullptr));
  for (const auto& r : backend.requests()) {
    EXPECT_FALSE(r.hasHeader("Authorization"));
    EXPECT_FALSE(r.hasHeader("Brixvale-Company"));
    EXPECT_EQ(r.header("Content-Type"), "application/json");
  }
}

TEST_F(ClientTest, ExecuteTool) {
  FakeBackend backend;
  onTool(backend, "send-email_2", R"({"success":true})");
  onTool(backend, "created", R"({"token":"abc"})", 201);
  onTool(backend, "empty", "", 204);
  onTool(backend, "broken", R"({"error":"bxv_c_leaked"})", 500);
  auto c = clientFor(backend.url());

  json::Value args = json::Value::object();
  args.set("to", "a@b.c");
  args.set("n", json::Number{"12345678901234567891"});
  auto ok = c.ExecuteTool("send-email_2", args);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, R"({"success":true})");
  EXPECT_EQ(backend.requests()[0].body, R"({"arguments":{"n":12345678901234567891,"to":"a@b.c"}})");

  EXPECT_EQ(c.ExecuteTool("created", json::Value()).error(),
            R"(backend returned status 201: {"token":"<redacted>"})");
  EXPECT_EQ(c.ExecuteTool("empty", json::Value()).error(), "backend returned status 204: ");
  EXPECT_EQ(c.ExecuteTool("broken", json::Value()).error(),
            R"(backend returned status 500: {"error":"bxv_c_<redacted>"})");
  EXPECT_EQ(backend.requests().back().body, R"({"arguments":{}})");

  for (const char* bad : {"a b", "a.b", "", "x/../y", "é"}) {
    auto r = c.ExecuteTool(bad, json::Value());
    EXPECT_NE(r.error().find("invalid tool name "), std::string::npos) << bad;
    EXPECT_NE(r.error().find(": must contain only alphanumeric characters, hyphens, and underscores"),
              std::string::npos);
  }
  EXPECT_EQ(backend.requests().size(), 4u);
}

TEST_F(ClientTest, DoJSONAndDoRaw) {
  FakeBackend backend;
  backend.on("POST", "/tokens", [](const bvtest::Request& r) { return reply(201, r.body); });
  backend.on("DELETE", "/tokens/1", reply(204, ""));
  backend.on("GET", "/bad", reply(200, "{nope"));
  backend.on("GET", "/missing", reply(404, R"({"error":"no","token":"t"})"));
  backend.on("POST", "/companies", reply(409, R"({"error":"taken"})"));
  auto c = clientFor(backend.url());

  json::Value body = json::Value::object();
  body.set("name", "ci <bot>");
  json::Value out;
  auto r = c.DoJSON("POST", "/tokens", &body, &out);
  EXPECT_TRUE(r) << r.error;
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(out.str("name"), "ci <bot>");
  EXPECT_EQ(backend.requests()[0].body, R"({"name":"ci \u003cbot\u003e"})");

  out = json::Value("untouched");
  r = c.DoJSON("DELETE", "/tokens/1", nullptr, &out);
  EXPECT_TRUE(r);
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(out.asString(), "untouched");
  EXPECT_EQ(backend.requests()[1].body, "");

  r = c.DoJSON("GET", "/bad", nullptr, &out);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.error.rfind("failed to decode response: ", 0), 0u) << r.error;

  r = c.DoJSON("GET", "/missing", nullptr, &out);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.error, R"(backend returned status 404: {"error":"no","token":"<redacted>"})");

  auto raw = c.DoRaw("POST", "/companies", &body);
  EXPECT_TRUE(raw) << raw.error;
  EXPECT_EQ(raw.status, 409);
  EXPECT_EQ(raw.body, R"({"error":"taken"})");
}

TEST_F(ClientTest, TransportErrors) {
  // Nothing listens on port 9 of the loopback address.
  auto c = clientFor("http://127.0.0.1:9");
  auto r = c.DoJSON("GET", "/x?secret=s3cr3t", nullptr, nullptr);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.error.rfind("request failed: ", 0), 0u) << r.error;
  EXPECT_EQ(r.error.find("s3cr3t"), std::string::npos) << r.error;
  EXPECT_EQ(c.ExecuteTool("t", json::Value()).error().rfind("request failed: ", 0), 0u);

  auto bad = clientFor("http://exa mple.com");
  EXPECT_EQ(bad.DoRaw("GET", "/", nullptr).error.rfind("failed to create request: ", 0), 0u);

  for (const char* base : {"file:///etc", "ftp://127.0.0.1:9", "gopher://127.0.0.1:9"}) {
    auto other = clientFor(base);
    auto res = other.DoRaw("GET", "/passwd", nullptr);
    EXPECT_FALSE(res) << base;
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.body, "");
  }
}

TEST_F(ClientTest, BodyCutShortIsAReadFailure) {
  const std::string cut =
      "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"partial\":";
  {
    RawServer server(cut, false);
    auto r = clientFor(server.url()).DoRaw("GET", "/x", nullptr);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.error.rfind("failed to read response: ", 0), 0u) << r.error;
  }
  RawServer server(cut, false);
  auto r = clientFor(server.url()).ExecuteTool("t", json::Value());
  EXPECT_EQ(r.error().rfind("failed to read response: ", 0), 0u) << r.error();
}

TEST_F(ClientTest, PathsAreAppendedAsGiven) {
  RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", false);
  auto c = clientFor(server.url() + "/");  // a trailing slash gives a double one
  EXPECT_TRUE(c.DoJSON("GET", "/a b/../\xc3\xa9?q=1", nullptr, nullptr));
  const std::string& raw = server.request();
  EXPECT_EQ(raw.substr(0, raw.find("\r\n")), "GET //a%20b/../%C3%A9?q=1 HTTP/1.1");
}

TEST_F(ClientTest, HeaderValuesWithLineBreaksAreRefused) {
  FakeBackend backend;  // receives nothing
  env_.set("BRIXVALE_BACKEND_URL", backend.url().c_str());
  for (const std::string& company : {std::string("acme\r\nX-Evil: 1"), std::string("acme\nX"),
                                     std::string("acme\rX"), std::string("a\0b", 3)}) {
    client::CompanyOverride = company;
    auto c = client::Client::New();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->ExecuteTool("t", json::Value()).error(),
              "failed to create request: invalid header value for Brixvale-Company");
  }
  client::CompanyOverride.clear();
  auto tok = client::Client::NewWithToken("bxv_u_x\r\nHost: evil");
  EXPECT_EQ(tok.DoRaw("GET", "/", nullptr).error, "failed to create request: invalid header value for Authorization");
  EXPECT_EQ(tok.DoJSON("GET", "/", nullptr, nullptr).error,
            "failed to create request: invalid header value for Authorization");
  Seen seen;
  EXPECT_EQ(tok.StreamSSE("/", std::chrono::seconds(5), seen.handler).error(),
            "failed to create request: invalid header value for Authorization");
  EXPECT_TRUE(backend.requests().empty());
}

// Runs `fn` with standard error captured.
template <class F>
std::string capturingStderr(F fn) {
  testing::internal::CaptureStderr();
  fn();
  return testing::internal::GetCapturedStderr();
}

TEST_F(ClientTest, DebugLines) {
  FakeBackend backend;
  onTool(backend, "gen", R"({"success":false,"token":"t1"})", 400);
  backend.on("POST", "/auth/device", reply(200, R"({"device_code":"dc","user_code":"U"})"));
  backend.on("GET", "/raw", reply(502, "bxv_u_abc"));
  auto c = clientFor(backend.url());
  client::Debug = true;

  json::Value args = json::Value::object();
  args.set("image", "0123456789");
  args.set("prompt", std::string(257, 'p'));
  args.set("note", "bxv_as_secret");
  args.set("password", "hunter2");
  std::string err = capturingStderr([&] { (void)c.ExecuteTool("gen", args); });
  const std::string url = backend.url() + "/internal/tools/gen/execute";
  const std::string want =
      "[debug] POST " + url + "\n" +
      R"([debug] Body: {"image":"\u003credacted 10 chars\u003e","note":"bxv_as_<redacted>",)"
      R"("password":"<redacted>","prompt":"\u003credacted 257 chars\u003e"})"
      "\n";
  EXPECT_EQ(err.substr(0, want.size()), want);
  EXPECT_TRUE(RE2::FullMatch(err.substr(want.size()),
                             R"(\[debug\] Status: 400 \((\d+ms|\d+(\.\d+)?s)\)\n)"
                             R"(\[debug\] Response: \{"success":false,"token":"<redacted>"\}\n)"))
      << err;

  json::Value body = json::Value::object();
  body.set("code", "c0de");
  body.set("client_id", "cli");
  err = capturingStderr([&] { (void)c.DoJSON("POST", "/auth/device", &body, nullptr); });
  EXPECT_EQ(err, "[debug] POST " + backend.url() + "/auth/device\n" +
                     R"([debug] Body: {"client_id":"cli","code":"<redacted>"})" + "\n[debug] Status: 200\n");

  err = capturingStderr([&] { (void)c.DoRaw("GET", "/raw", &body); });
  EXPECT_EQ(err, "[debug] GET " + backend.url() + "/raw\n[debug] Status: 502\n[debug] Response: bxv_u_<redacted>\n");
}

TEST_F(ClientTest, UpdateNoticeOncePerProcess) {
  FakeBackend backend;
  backend.on("GET", "/v", reply(200, "{}", {{"X-Brixvale-Cli-Latest", "0.3.9"}}), 3);
  backend.on("GET", "/fail", reply(500, "{}", {{"X-Brixvale-Cli-Latest", "0.3.9"}}), 1);
  auto c = clientFor(backend.url());
  EXPECT_EQ(capturingStderr([&] { c.DoRaw("GET", "/v", nullptr); }), "");  // switched off
  env_.set("BRIXVALE_NO_UPDATE_CHECK", "");
  const std::string notice =
      "warning: a new version of the BrixVale CLI is available (0.3.8 -> 0.3.9).\n"
      "         update with: npm install -g brixvale\n";
  // Noted before the status is judged.
  EXPECT_EQ(capturingStderr([&] { c.DoJSON("GET", "/fail", nullptr, nullptr); }), notice);
  EXPECT_EQ(capturingStderr([&] {
              c.DoRaw("GET", "/v", nullptr);
              c.DoRaw("GET", "/v", nullptr);
            }),
            "");
}

// A reply shown in a debug line cannot drive the terminal either.
TEST_F(ClientTest, DebugLinesShowControlsVisibly) {
  FakeBackend backend;
  backend.on("GET", "/raw", reply(502, std::string("oops ") + bvtest::kControls + "\nline two"));
  auto c = clientFor(backend.url());
  client::Debug = true;
  std::string err = capturingStderr([&] { (void)c.DoRaw("GET", "/raw", nullptr); });
  EXPECT_EQ(err, "[debug] GET " + backend.url() + "/raw\n[debug] Status: 502\n[debug] Response: oops " +
                     bvtest::kControlsShown + "\\nline two\n");
}

TEST_F(ClientTest, RedirectsKeepCredentialsOnlyOnTheSameOrigin) {
  FakeBackend other;
  FakeBackend backend;
  const std::string elsewhere = "http://localhost:" + std::to_string(other.port());
  backend.on("GET", "/same", reply(302, "", {{"Location", "/landed"}}));
  backend.on("GET", "/landed", reply(200, "{}"));
  backend.on("POST", "/away", reply(307, "", {{"Location", elsewhere + "/landed?x=1"}}));
  backend.on("POST", "/see-other", reply(303, "", {{"Location", elsewhere + "/landed"}}));
  // The same host on another port is another origin too.
  backend.on("GET", "/other-port", reply(302, "", {{"Location", other.url() + "/landed"}}));
  other.on("POST", "/landed", reply(200, "{}"));
  other.on("GET", "/landed", reply(200, "{}"), 2);
  auto c = clientFor(backend.url());

  json::Value body = json::Value::object();
  body.set("k", 1);
  EXPECT_TRUE(c.DoJSON("GET", "/same", nullptr, nullptr));
  EXPECT_TRUE(c.DoJSON("POST", "/away", &body, nullptr));
  EXPECT_TRUE(c.DoJSON("POST", "/see-other", &body, nullptr));
  EXPECT_TRUE(c.DoJSON("GET", "/other-port", nullptr, nullptr));

  auto mine = backend.requests();
  ASSERT_EQ(mine.size(), 5u);
  EXPECT_EQ(mine[1].path, "/landed");
  EXPECT_EQ(mine[1].header("Authorization"), "Bearer bxv_u_testtoken");
  auto theirs = other.requests();
  ASSERT_EQ(theirs.size(), 3u);
  for (const auto& r : theirs) {
    EXPECT_FALSE(r.hasHeader("Authorization")) << r.method;
    EXPECT_EQ(r.header("User-Agent"), "brixvale-cli/0.3.8");
  }
  EXPECT_EQ(theirs[0].method, "POST");  // 307 repeats the request
  EXPECT_EQ(theirs[0].body, R"({"k":1})");
  // 303 turns into a GET without body: the fake drops GET bodies, so the
  // headers tell.
  EXPECT_EQ(theirs[1].method, "GET");
  EXPECT_FALSE(theirs[1].hasHeader("Transfer-Encoding"));
  EXPECT_TRUE(theirs[1].header("Content-Length").empty() || theirs[1].header("Content-Length") == "0")
      << theirs[1].header("Content-Length");
  EXPECT_EQ(theirs[2].method, "GET");
}

TEST_F(ClientTest, RedirectLimitAndSchemes) {
  FakeBackend backend;
  for (int i = 0; i <= 10; ++i) {
    std::string next = "/r/" + std::to_string(i + 1);
    backend.on("GET", "/r/" + std::to_string(i), i < 10 ? reply(302, "", {{"Location", next}}) : reply(200, "{}"));
    backend.on("GET", "/s/" + std::to_string(i), reply(301, "", {{"Location", "/s/" + std::to_string(i + 1)}}));
  }
  backend.on("GET", "/file", reply(302, "", {{"Location", "file:///etc/passwd"}}));
  backend.on("GET", "/ftp", reply(302, "", {{"Location", "ftp://127.0.0.1:9/x"}}));
  backend.on("GET", "/no-location", reply(302, "moved"));
  auto c = clientFor(backend.url());

  auto ten = c.DoRaw("GET", "/r/0", nullptr);
  EXPECT_TRUE(ten) << ten.error;
  EXPECT_EQ(ten.status, 200);
  auto eleven = c.DoRaw("GET", "/s/0", nullptr);
  EXPECT_EQ(eleven.error, "request failed: Maximum (10) redirects followed");
  for (const char* path : {"/file", "/ftp"}) {
    auto r = c.DoRaw("GET", path, nullptr);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.error.rfind("request failed: ", 0), 0u) << r.error;
  }
  // A redirect without a Location is the answer itself.
  auto plain = c.DoRaw("GET", "/no-location", nullptr);
  EXPECT_EQ(plain.status, 302);
  EXPECT_EQ(plain.body, "moved");
}

// A keep-alive connection that the server drops as a request arrives: libcurl
// sends the request again on a new connection. Only a request that changes
// nothing may go twice; the others go out on a connection of their own, so
// that there is nothing to send again.
TEST_F(ClientTest, ChangingRequestsAreSentOnce) {
  using Arrival = ScriptedServer::Arrival;
  const std::string ok = keepAlive("200 OK", "{}");
  const std::string dropped;
  struct Case {
    std::string what, method;
    bool body;
    std::vector<std::string> script;  // after the reply to GET /warm
    std::vector<Arrival> want;        // after GET /warm
    bool fails;
  };
  const Case cases[] = {
      {"a GET is sent again", "GET", false, {dropped, ok}, {{"GET /x", true}, {"GET /x", false}}, false},
      {"POST", "POST", true, {dropped, ok}, {{"POST /x", false}}, true},
      {"POST without a body", "POST", false, {dropped, ok}, {{"POST /x", false}}, true},
      {"PUT", "PUT", true, {dropped, ok}, {{"PUT /x", false}}, true},
      {"PATCH", "PATCH", true, {dropped, ok}, {{"PATCH /x", false}}, true},
      {"DELETE", "DELETE", false, {dropped, ok}, {{"DELETE /x", false}}, true},
      {"an answered POST", "POST", true, {ok}, {{"POST /x", false}}, false},
      {"307 repeats the POST, on a connection of its own",
       "POST",
       true,
       {keepAlive("307 Temporary Redirect", "", "Location: /y\r\n"), dropped, ok},
       {{"POST /x", false}, {"POST /y", false}},
       true},
      {"303 turns it into a GET, which may go again",
       "POST",
       true,
       {keepAlive("303 See Other", "", "Location: /y\r\n"), dropped, ok},
       // Sent again on the other idle connection.
       {{"POST /x", false}, {"GET /y", true}, {"GET /y", true}},
       false},
  };
  json::Value body = json::Value::object();
  body.set("k", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> script = {ok};
    script.insert(script.end(), c.script.begin(), c.script.end());
    ScriptedServer server(script);
    auto cl = clientFor(server.url());
    ASSERT_TRUE(cl.DoRaw("GET", "/warm", nullptr));
    auto r = cl.DoRaw(c.method, "/x", c.body ? &body : nullptr);
    std::vector<Arrival> want = {{"GET /warm", false}};
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(server.arrivals(), want);
    if (c.fails) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.error.rfind("request failed: ", 0), 0u) << r.error;
    } else {
      EXPECT_TRUE(r) << r.error;
      EXPECT_EQ(r.status, 200);
    }
  }
}

// The same end to end: the device flow's dropped poll is the flow's own
// retry, after the interval, with its debug line; init's dropped company
// creation is a failed request, never a second company.
TEST_F(ClientTest, CommandsSendAChangeOnce) {
  using Arrival = ScriptedServer::Arrival;
  const std::string dropped;
  {
    ScriptedServer server({
        keepAlive("200 OK", R"({"device_code":"dc_1","user_code":"WXYZ-1234",)"
                            R"("verification_uri":"https://brixvale.test/device","interval":1,"expires_in":600})"),
        dropped,
        keepAlive("200 OK", R"({"status":"complete","token":"bxv_u_fresh","conglomerate_id":"cg_1"})"),
        keepAlive("200 OK", R"({"subject_type":"user","conglomerate_id":"cg_1"})"),
        keepAlive("200 OK", R"({"companies":[]})"),
    });
    Cli cli;
    cli.setEnv("BRIXVALE_BACKEND_URL", server.url());
    cli.unsetEnv("BRIXVALE_TOKEN");
    bvtest::Result r = cli.run({"--debug", "login", "--device"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("[debug] device poll error (will retry): request failed: "), std::string::npos) << r.err;
    EXPECT_EQ(server.arrivals(), (std::vector<Arrival>{
                                     {"POST /auth/cli/device/start", false},
                                     {"POST /auth/cli/device/token", false},
                                     {"POST /auth/cli/device/token", false},
                                     {"GET /auth/me", true},
                                     {"GET /conglomerates/cg_1/companies", true},
                                 }));
  }
  ScriptedServer server({keepAlive("200 OK", R"({"subject_type":"user","conglomerate_id":"cg_1"})"), dropped});
  Cli cli;
  cli.setEnv("BRIXVALE_BACKEND_URL", server.url());
  bvtest::Result r = cli.run({"init", "--idea", "tea", "--no-clone"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind(bvtest::errorPrefix("request failed: "), 0), 0u) << r.err;
  EXPECT_EQ(server.arrivals(), (std::vector<Arrival>{
                                   {"GET /auth/me", false},
                                   {"POST /conglomerates/cg_1/companies", false},
                               }));
}

TEST_F(ClientTest, CompressedRepliesAreDecoded) {
  FakeBackend backend;
  std::string big = "{\"items\":[";
  for (int i = 0; i < 2000; ++i) big += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
  big += "]}";
  backend.on("GET", "/big", reply(200, big));
  http::Request req;
  req.url = backend.url() + "/big";
  auto r = http::perform(req);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->header("content-encoding"), "");
  EXPECT_EQ(r->body, big);
  EXPECT_NE(backend.only().header("Accept-Encoding").find("gzip"), std::string::npos);
}

// A reply in a coding the client does not decode is passed on as it came;
// those it asks for are decoded, and a broken one is a read failure.
TEST_F(ClientTest, AnyContentEncodingIsSurvivable) {
  const std::string body = R"({"a":"b"})";
  const std::string gz = bvtest::compressed(body, 31);
  std::string corrupt = gz;
  corrupt[12] = static_cast<char>(corrupt[12] ^ 0xff);
  struct Case {
    std::string what;
    std::vector<std::string> encodings;  // one header line each
    std::string sent, want;              // want "": a read failure
  };
  const std::vector<Case> cases = {
      {"utf-8", {"utf-8"}, body, body},
      {"binary", {"binary"}, body, body},
      {"aws-chunked", {"aws-chunked"}, body, body},
      {"compress", {"compress"}, body, body},
      {"snappy", {"snappy"}, body, body},
      {"unknown, upper case", {"X-UNKNOWN"}, body, body},
      {"identity then an unknown one", {"identity, foo"}, body, body},
      {"identity", {"identity"}, body, body},
      {"br, not asked for", {"br"}, "\x0b\x03\x80{}\x03", "\x0b\x03\x80{}\x03"},
      {"gzip twice", {"gzip, gzip"}, bvtest::compressed(gz, 31), bvtest::compressed(gz, 31)},
      {"gzip on two lines", {"gzip", "gzip"}, bvtest::compressed(gz, 31), bvtest::compressed(gz, 31)},
      {"gzip", {"gzip"}, gz, body},
      {"gzip in upper case", {"GZIP"}, gz, body},
      {"x-gzip", {"x-gzip"}, gz, body},
      {"deflate", {"deflate"}, bvtest::compressed(body, 15), body},
      {"raw deflate", {"Deflate"}, bvtest::compressed(body, -15), body},
      {"corrupt gzip", {"gzip"}, corrupt, ""},
      {"gzip cut short", {"gzip"}, gz.substr(0, gz.size() - 4), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(c.sent.size()) + "\r\n";
    for (const std::string& e : c.encodings) head += "Content-Encoding: " + e + "\r\n";
    RawServer server(head + "Connection: close\r\n\r\n" + c.sent, false);
    auto r = clientFor(server.url()).DoRaw("GET", "/x", nullptr);
    EXPECT_EQ(r.status, 200);
    if (c.want.empty()) {
      EXPECT_EQ(r.error.rfind("failed to read response: ", 0), 0u) << r.error;
    } else {
      EXPECT_EQ(r.error, "");
      EXPECT_EQ(r.body, c.want);
    }
    // Only the codings decoded here are asked for.
    EXPECT_NE(server.request().find("\r\nAccept-Encoding: gzip, deflate\r\n"), std::string::npos);
  }

  // End to end, a tool's reply is printed as it came.
  FakeBackend backend;
  backend.on("POST", "/internal/tools/t/execute", Reply{200, body, {{"Content-Encoding", "utf-8"}}, "application/octet-stream"});
  Cli cli(&backend);
  bvtest::Result r = cli.run({"tool", "exec", "t"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, body + "\n");
}

// ------------------------------------------------------------------ secrets in output

// Every way a secret can stand in a request or a reply; %s is the secret.
// Members go into JSON objects; texts make up plain-text and HTML replies
// and, as the value of an ordinary member, stand in JSON too.
struct Place {
  const char* what;
  const char* shape;
  bool member;
};
const Place kPlaces[] = {
    {"secret member", R"("password":"%s")", true},
    {"name in another case, with dashes", R"("Client-Secret":"%s")", true},
    {"name containing a secret word, number value", R"("tokens_used":%s)", true},
    {"deep in objects and lists", R"("a":{"b":[{"c":[{"private_key":"%s"}]}]})", true},
    {"object value", R"("credentials":{"user":"ci","pass":"%s"})", true},
    {"list value", R"("api_keys":["ok","%s"])", true},
    {"name/value pair", R"("env":[{"name":"STRIPE_SECRET_KEY","value":"%s"}])", true},
    {"key/value pair, value first", R"("vars":[{"value":"%s","key":"partner-api-key"}])", true},
    {"JSON inside a text", R"("detail":"upstream said {\"api_key\":\"%s\"}")", true},
    {"bearer credential", "Authorization: Bearer %s", false},
    {"basic credential", "basic %s", false},
    {"password in a URL", "postgres://admin:%s@db.example.com:5432/app", false},
    {"token-shaped", "bxv_as_%s", false},
    {"member in a text", R"(got {"secret": "%s"})", false},
};

// The secret of place `row` in run `run`: digits only, so that it fits every
// shape (a number too); each ends in kCanaryMark, which nothing else prints.
constexpr std::string_view kCanaryMark = "424242";
std::string canary(int run, size_t row) { return text::sprintf("80%02d%02zu", run, row) + std::string(kCanaryMark); }

std::string place(const Place& p, const std::string& secret) {
  std::string out = p.shape;
  out.replace(out.find("%s"), 2, secret);
  return out;
}

// Every place of run `run` in one JSON object.
std::string secretsObject(int run) {
  std::string out = "{";
  for (size_t i = 0; i < std::size(kPlaces); ++i) {
    std::string filled = place(kPlaces[i], canary(run, i));
    if (i) out += ",";
    out += kPlaces[i].member ? filled : "\"note" + std::to_string(i) + "\":" + json::encode(json::Value(filled));
  }
  return out + "}";
}

// Every place of run `run` as lines of text.
std::string secretsText(int run) {
  std::string out;
  for (size_t i = 0; i < std::size(kPlaces); ++i) out += place(kPlaces[i], canary(run, i)) + "\n";
  return out;
}

TEST_F(ClientTest, NoSecretReachesAnyOutput) {
  FakeBackend backend;
  Cli cli(&backend);
  // Secrets of the run itself: the token, the password of the backend URL and
  // a header of every reply.
  const std::string token = canary(0, 0);
  cli.setEnv("BRIXVALE_TOKEN", token);
  cli.setEnv("BRIXVALE_BACKEND_URL", "http://ci:" + canary(0, 1) + "@127.0.0.1:" + std::to_string(backend.port()));
  auto answer = [&](int status, std::string body, std::string type = "application/json") {
    return Reply{status, std::move(body), {{"Set-Cookie", "session=" + canary(0, 2)}}, std::move(type)};
  };
  const std::string html = "<html><body><h1>502 Bad Gateway</h1><pre>\n" + secretsText(3) + "</pre></body></html>";
  const std::string vars = R"([{"key":"PARTNER_API_KEY","value":")" + canary(4, 0) +
                           R"("},{"key":"STRIPE_SECRET_KEY","value":")" + canary(4, 1) + R"("}])";
  backend.on("POST", "/internal/tools/probe/execute", answer(400, secretsObject(2)));
  backend.on("POST", "/internal/tools/probe_html/execute", answer(502, html, "text/html"));
  backend.on("POST", "/internal/tools/set_vercel_env_vars/execute", answer(500, secretsText(5), "text/plain"));
  backend.on("POST", "/auth/cli/device/start",
             answer(200, R"({"device_code":")" + canary(6, 0) +
                             R"(","user_code":"ABCD-1234","verification_uri":"https://x.test/d","interval":1})"));
  backend.on("POST", "/auth/cli/device/token", answer(400, secretsObject(7)));
  backend.on("GET", "/auth/tokens", answer(500, secretsObject(8)));
  backend.on("DELETE", "/auth/tokens/t1", answer(404, secretsText(9), "text/plain"));

  const std::vector<std::string> runs[] = {
      {"--debug", "tool", "exec", "probe", secretsObject(1)},
      {"--debug", "tool", "exec", "probe_html"},
      {"--debug", "site", "env", "set", "--vars", vars},
      {"--debug", "login", "--device"},
      {"--debug", "token", "list"},
      {"--debug", "token", "revoke", "t1"},
  };
  for (const auto& argv : runs) {
    bvtest::Result r = cli.run(argv);
    const std::string what = argv[1] + " " + argv[2];
    EXPECT_EQ(r.status, 1) << what << "\n" << r.err;
    EXPECT_EQ(r.out.find(kCanaryMark), std::string::npos) << what << "\n" << r.out;
    EXPECT_EQ(r.err.find(kCanaryMark), std::string::npos) << what << "\n" << r.err;
    // The secrets went through every line that could show them.
    EXPECT_NE(r.err.find("[debug] Response: "), std::string::npos) << what << "\n" << r.err;
    EXPECT_NE(r.err.find("backend returned status "), std::string::npos) << what << "\n" << r.err;
    EXPECT_NE(r.err.find(" http://ci:<redacted>@127.0.0.1:"), std::string::npos) << what << "\n" << r.err;
  }

  // ... and reached the backend, so the runs above had them to hide.
  auto sent = backend.requests();
  ASSERT_EQ(sent.size(), 7u);
  EXPECT_EQ(sent[0].toolArgs(), json::encode(parseJSON(secretsObject(1))));
  EXPECT_NE(sent[2].body.find(canary(4, 1)), std::string::npos);
  EXPECT_NE(sent[4].body.find(canary(6, 0)), std::string::npos);
  for (const auto& req : sent) {
    if (req.path.starts_with("/auth/cli/")) continue;
    EXPECT_EQ(req.header("Authorization"), "Bearer " + token) << req.path;
  }

  // The first bytes of an event stream's error reply.
  RawServer stream("HTTP/1.1 401 Unauthorized\r\nConnection: close\r\n\r\n" + secretsObject(10) + secretsText(11),
                   false);
  Seen seen;
  auto s = clientFor(stream.url()).StreamSSE("/e", std::chrono::seconds(30), seen.handler);
  EXPECT_EQ(s.error().rfind("backend returned status 401: ", 0), 0u) << s.error();
  EXPECT_EQ(s.error().find(kCanaryMark), std::string::npos) << s.error();
}

// ------------------------------------------------------------------ reply sizes

// A gzip stream of `size` zero bytes: a small reply that unpacks to a great
// deal. Each MiB is compressed on its own (a full flush ends it), so one
// compressed MiB serves for all of them.
std::string gzipZeros(size_t size) {
  constexpr size_t kChunk = 1 << 20;
  const std::string zeros(kChunk, '\0');
  auto deflateRaw = [&](size_t n, bool last) { return bvtest::compressed(zeros.substr(0, n), -15, last); };
  const std::string chunk = deflateRaw(kChunk, false);
  const uLong chunkCRC = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), kChunk);
  std::string out("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10);
  uLong crc = crc32(0, nullptr, 0);
  size_t left = size;
  for (; left > kChunk; left -= kChunk) {
    out += chunk;
    crc = crc32_combine(crc, chunkCRC, kChunk);
  }
  out += deflateRaw(left, true);
  crc = crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(left)), left);
  for (uint32_t word : {static_cast<uint32_t>(crc), static_cast<uint32_t>(size)}) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((word >> (8 * i)) & 0xff);
  }
  return out;
}

// The limit on a decoded body, at the HTTP layer, with a small limit.
TEST_F(ClientTest, BodyLimitAppliesAsTheBytesArrive) {
  constexpr size_t kLimit = 4 << 20;
  struct Case {
    const char* what;
    size_t decoded, maxBody;
    bool wantTooLarge;
  };
  const Case cases[] = {
      {"one byte over", kLimit + 1, kLimit, true},
      {"a megabyte that unpacks to a gigabyte", size_t(1) << 30, kLimit, true},
      {"exactly the limit", kLimit, kLimit, false},
      {"no limit", kLimit + 1, 0, false},
  };
  for (const Case& c : cases) {
    const std::string gz = gzipZeros(c.decoded);
    // Over the limit, the reply announces one byte more than it sends and
    // the server keeps the connection open: only a client that stops at the
    // limit returns before its time limit.
    const size_t announced = gz.size() + (c.wantTooLarge ? 1 : 0);
    RawServer server("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(announced) +
                         "\r\nConnection: close\r\n\r\n" + gz,
                     c.wantTooLarge);
    http::Request req;
    req.url = server.url() + "/x";
    req.maxBody = c.maxBody;
    auto r = http::perform(req);
    ASSERT_TRUE(r) << c.what << ": " << r.error();
    EXPECT_EQ(r->status, 200) << c.what;
    EXPECT_EQ(r->readError, "") << c.what;
    EXPECT_EQ(r->tooLarge, c.wantTooLarge) << c.what;
    EXPECT_EQ(r->body.size(), c.wantTooLarge ? 0 : c.decoded) << c.what;
  }
}

// The client's own limit, end to end.
TEST(ReplySize, ToolCallOverTheLimitFails) {
  FakeBackend backend;
  backend.on("POST", "/internal/tools/big/execute",
             Reply{200, gzipZeros(client::kMaxReplyBytes + 1), {{"Content-Encoding", "gzip"}},
                   "application/octet-stream"});
  Cli cli(&backend);
  bvtest::Result r = cli.run({"tool", "exec", "big"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, bvtest::errorLine("failed to read response: reply larger than 256 MiB once decoded"));
}

// ------------------------------------------------------------------ event streams

TEST_F(ClientTest, StreamSSE) {
  RawServer server(std::string(kStreamHead) + ": hello\nevent: turn\ndata: {\"n\":1}\n\ndata: last", false);
  auto c = clientFor(server.url());
  Seen seen;
  auto s = c.StreamSSE("/runs/1/events", std::chrono::seconds(30), seen.handler);
  EXPECT_TRUE(s) << s.error();
  EXPECT_EQ(seen.events, (std::vector<std::string>{R"(turn={"n":1})", "=last"}));
  EXPECT_EQ(server.request().substr(0, server.request().find("\r\n")), "GET /runs/1/events HTTP/1.1");
  auto lines = headerLines(server.request());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Accept: text/event-stream"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Authorization: Bearer bxv_u_testtoken"), lines.end());
}

TEST_F(ClientTest, StreamSSEHandlerStops) {
  struct Case {
    client::EventResult result;
    std::string want;
  };
  const Case cases[] = {{{true, ""}, ""}, {{true, "stop: bad"}, "stop: bad"}, {{false, "failed"}, "failed"}};
  for (const Case& c : cases) {
    // The server keeps the stream open: only the handler can end it.
    RawServer server(std::string(kStreamHead) + "data: 1\n\ndata: 2\n\n", true);
    auto cl = clientFor(server.url());
    int calls = 0;
    auto s = cl.StreamSSE("/e", std::chrono::seconds(30), [&](std::string_view, std::string_view) {
      ++calls;
      return c.result;
    });
    EXPECT_EQ(s.error(), c.want);
    EXPECT_EQ(static_cast<bool>(s), c.want.empty());
    EXPECT_EQ(calls, 1);
  }
}

TEST_F(ClientTest, StreamSSETimeLimitEndsTheStream) {
  RawServer server(std::string(kStreamHead) + "data: 1\n\nevent: half\ndata: 2\n", true);
  auto c = clientFor(server.url());
  Seen seen;
  auto s = c.StreamSSE("/e", std::chrono::milliseconds(300), seen.handler);
  EXPECT_EQ(s.error().rfind("stream ended: ", 0), 0u) << s.error();
  EXPECT_EQ(seen.events, (std::vector<std::string>{"=1", "half=2"}));

  RawServer silent("", true);
  auto quiet = clientFor(silent.url());
  s = quiet.StreamSSE("/e", std::chrono::milliseconds(300), seen.handler);
  EXPECT_EQ(s.error().rfind("stream request failed: ", 0), 0u) << s.error();
}

TEST_F(ClientTest, StreamSSEEventOverTheLimit) {
  // The stream stays open: only the limit ends it.
  std::string big = "data: " + std::string(4 << 20, 'a') + "\ndata: " + std::string(4 << 20, 'b') + "\n\n";
  RawServer server(std::string(kStreamHead) + "data: 1\n\n" + big + "data: 2\n\n", true);
  Seen seen;
  auto s = clientFor(server.url()).StreamSSE("/e", std::chrono::seconds(30), seen.handler);
  EXPECT_EQ(s.error(), "stream ended: event stream event with more than 8 MiB of data");
  ASSERT_EQ(seen.events.size(), 1u);  // not compared whole: the big one would fill the log
  EXPECT_EQ(seen.events[0], "=1");
}

TEST_F(ClientTest, StreamSSEErrors) {
  std::string body = R"({"error":"gone","token":"abc"})" + std::string(5000, 'x');
  RawServer server("HTTP/1.1 404 Not Found\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
                   true);
  auto c = clientFor(server.url());
  Seen seen;
  auto s = c.StreamSSE("/e", std::chrono::seconds(30), seen.handler);
  EXPECT_EQ(s.error(), "backend returned status 404: " + client::redactSecrets(body.substr(0, 4096)));
  EXPECT_TRUE(seen.events.empty());

  auto none = clientFor("http://127.0.0.1:9");
  EXPECT_EQ(none.StreamSSE("/e", std::chrono::seconds(5), seen.handler).error().rfind("stream request failed: ", 0), 0u);
  auto bad = clientFor("http://bad host");
  EXPECT_EQ(bad.StreamSSE("/e", std::chrono::seconds(5), seen.handler).error().rfind("failed to create request: ", 0),
            0u);
}

}  // namespace
