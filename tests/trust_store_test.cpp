// Which certificates HTTPS requests trust: a local TLS server with the
// fixtures of tests/fixtures/tls (a test CA, a server certificate it signs
// for "localhost", a self-signed one). Verification refuses an unknown CA, a
// self-signed certificate and a wrong host name; SSL_CERT_FILE and
// SSL_CERT_DIR name the CA to trust, for the server and for a proxy alike.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/harness.h"
#include "support/tls_server.h"

namespace {

using bvtest::CLI;
using bvtest::kTLSFixtures;
using bvtest::TLSServer;

constexpr std::string_view kBody = R"({"success":true,"result":{}})";

std::string okReply() {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(kBody.size()) +
         "\r\nConnection: close\r\n\r\n" + std::string(kBody);
}

TEST(TrustStore, VerifiesAgainstTheCANamedOrRefuses) {
  const std::string refused = "SSL certificate problem";
  const struct {
    const char* what;
    const char* cert;   // the server's certificate
    const char* host;   // as the URL names the server
    const char* file;   // SSL_CERT_FILE, or null
    const char* dir;    // SSL_CERT_DIR, or null
    std::string error;  // part of the error; empty: the call succeeds
  } cases[] = {
      {"the CA by SSL_CERT_FILE", "server", "localhost", "ca.pem", nullptr, ""},
      {"the CA by SSL_CERT_DIR", "server", "localhost", nullptr, "cadir", ""},
      {"both, the file holding the CA", "server", "localhost", "ca.pem", "empty", ""},
      {"an unknown CA", "server", "localhost", nullptr, nullptr, refused},
      {"a directory without the CA", "server", "localhost", nullptr, "empty", refused},
      {"a self-signed certificate", "self", "localhost", "ca.pem", nullptr, refused},
      {"a name the certificate does not hold", "server", "127.0.0.1", "ca.pem", nullptr,
       "no alternative certificate subject name matches target host name '127.0.0.1'"},
  };
  for (const auto& c : cases) {
    TLSServer server(c.cert, okReply());
    CLI cli;
    std::string empty = cli.home() + "/empty";
    ASSERT_EQ(mkdir(empty.c_str(), 0755), 0);
    auto path = [&](const char* name) { return std::string(name) == "empty" ? empty : kTLSFixtures + name; };
    cli.setEnv("BRIXVALE_BACKEND_URL", "https://" + std::string(c.host) + ":" + std::to_string(server.port()));
    if (c.file) cli.setEnv("SSL_CERT_FILE", path(c.file));
    if (c.dir) cli.setEnv("SSL_CERT_DIR", path(c.dir));
    auto r = cli.run({"tool", "exec", "list_tasks"});
    if (c.error.empty()) {
      EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
      EXPECT_EQ(r.out, std::string(kBody) + "\n") << c.what;
      EXPECT_EQ(server.answered(), 1) << c.what;
    } else {
      EXPECT_EQ(r.status, 1) << c.what;
      EXPECT_EQ(r.out, "") << c.what;
      EXPECT_NE(r.err.find(c.error), std::string::npos) << c.what << ": " << r.err;
      EXPECT_EQ(server.answered(), 0) << c.what;
    }
  }
}

// An HTTPS proxy is verified with the same certificates: trusted, it is
// asked for the tunnel (which it refuses); untrusted, it is never asked.
TEST(TrustStore, AProxyIsVerifiedAlike) {
  for (bool trusted : {true, false}) {
    TLSServer proxy("server", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    CLI cli;
    cli.setEnv("BRIXVALE_BACKEND_URL", "https://backend.invalid");
    cli.setEnv("HTTPS_PROXY", "https://localhost:" + std::to_string(proxy.port()));
    if (trusted) cli.setEnv("SSL_CERT_FILE", kTLSFixtures + "ca.pem");
    auto r = cli.run({"tool", "exec", "list_tasks"});
    EXPECT_EQ(r.status, 1);
    std::string want = trusted ? "CONNECT tunnel failed, response 403" : "SSL certificate problem";
    EXPECT_NE(r.err.find(want), std::string::npos) << trusted << ": " << r.err;
    EXPECT_EQ(proxy.answered(), trusted ? 1 : 0);
  }
}

}  // namespace
