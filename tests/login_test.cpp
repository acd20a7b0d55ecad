// login and signup: the proof key, the URL opener, the loopback callback, the
// browser and device-code flows end to end, and Ctrl-C during their waits.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "client/client.h"
#include "login/browser.h"
#include "login/flow.h"
#include "login/interrupt.h"
#include "login/loopback.h"
#include "login/pkce.h"
#include "support/harness.h"
#include "text/text.h"

namespace {

using bvtest::CLI;
using bvtest::EnvGuard;
using bvtest::FakeBackend;
using bvtest::Reply;
using bvtest::Request;
using namespace std::chrono_literals;

// ------------------------------------------------------------------ units

TEST(ProofKey, ChallengeOfTheRFC7636Verifier) {
  // S256 is the unpadded base64url form of the SHA-256 digest of the verifier's ASCII bytes, so a
  // fixed verifier must always give this exact 43-character challenge.
  EXPECT_EQ(login::s256Challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// 48 random bytes are 16 groups of 3 bytes, and each group becomes 4 base64 characters, so the
// verifier is 64 characters with no '=' padding.
TEST(ProofKey, VerifierIs48RandomBytesInURLSafeBase64) {
  // Two verifiers are drawn so that a generator returning a constant would fail the inequality
  // below; either draw may fail, hence the optional-like check.
  auto a = login::generateVerifier(), b = login::generateVerifier();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 64u);
  EXPECT_NE(*a, *b);
  // The allowed set is the URL-safe base64 alphabet, with '-' and '_' in place of '+' and '/' and
  // no '='.
  EXPECT_EQ(a->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
}

// The cases pin the rule: the scheme must be http or https in any letter case, and a host must
// follow "//". Relative paths, other schemes, a leading dash, the empty string, spaces and line
// breaks are all refused.
TEST(Browser, OnlyAbsoluteWebURLsAreOpened) {
  struct {
    std::string url;
    bool ok;
  } cases[] = {
      {"https://auth.brixvale.test/cli?x=1", true},
      {"HTTP://127.0.0.1:8080/", true},
      {"http://h", true},
      {"https://", false},
      {"https:///path", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"/relative/path", false},
      {"--help", false},
      {"", false},
      {"https://a.test/with space", false},
      {"https://a.test/\nline", false},
  };
  // The URL is streamed into the failure message so a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(login::openableURL(c.url), c.ok) << c.url;
}

// The cases pin the rule: any of the three SSH variables with a non-empty value makes the browser
// unavailable. A non-empty suppress variable outweighs them and keeps it available, while an empty
// suppress variable counts as unset.
TEST(Browser, AvailabilityFollowsTheSessionVariables) {
  struct {
    const char *suppress, *sshConnection, *sshTTY, *sshClient;
    bool available;
  } cases[] = {
      {nullptr, nullptr, nullptr, nullptr, true},
      {nullptr, "10.0.0.1 5 10.0.0.2 22", nullptr, nullptr, false},
      {nullptr, nullptr, "/dev/pts/3", nullptr, false},
      {nullptr, nullptr, nullptr, "10.0.0.1 5 22", false},
      {nullptr, "", "", "", true},  // set but empty counts as unset
      {"1", nullptr, "/dev/pts/3", nullptr, true},
      {"", nullptr, "/dev/pts/3", nullptr, false},
  };
  // The guard is made inside the loop, so it goes out of scope at the end of each case, before the
  // next case sets its own four variables.
  for (const auto& c : cases) {
    EnvGuard env;
    env.set("BRIXVALE_SUPPRESS_BROWSER", c.suppress);
    env.set("SSH_CONNECTION", c.sshConnection);
    env.set("SSH_TTY", c.sshTTY);
    env.set("SSH_CLIENT", c.sshClient);
    EXPECT_EQ(login::browserAvailable(), c.available);
  }
}

// The cases pin the parser. The first match wins, '+' decodes to a space and %2B to '+', and a
// pair with a bad escape or a ';' is skipped. The key itself is decoded, and a bare key yields "".
// The key must match exactly, the query must start at '?', and a '#' fragment is never read.
TEST(Callback, QueryParameters) {
  struct {
    std::string target, key, value;
  } cases[] = {
      {"/?code=abc", "code", "abc"},
      {"/any/path?state=1&code=a%2Bb+c", "code", "a+b c"},
      {"/?code=first&code=second", "code", "first"},
      {"/?code=%zz&code=ok", "code", "ok"},  // a malformed pair is skipped
      {"/?code=a;b&code=ok", "code", "ok"},
      {"/?co%64e=decoded-key", "code", "decoded-key"},
      {"/?code", "code", ""},
      {"/?codes=x", "code", ""},
      {"/code=x", "code", ""},
      {"/?x=1#code=frag", "code", ""},
  };
  // queryParam returns "" both for an absent key and for a key with an empty value; the cases do
  // not tell the two apart.
  for (const auto& c : cases) EXPECT_EQ(login::queryParam(c.target, c.key), c.value) << c.target;
}

// Reads the kernel's per-process status file: SigCgt is a hex mask of caught signals, where signal
// n is bit n-1. SIGINT is 2, so it is bit 1. If the process is gone or the line is missing, the
// answer is false.
bool catchesSigint(pid_t pid) {
  // The file is read fresh on every call, so polling callers see a handler as soon as the process
  // installs it.
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  // substr(7) drops the 7-character "SigCgt:" prefix; stoull skips the tab that follows and parses
  // the rest as base 16.
  while (std::getline(in, line))
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1;
  return false;
}

// Ignoring SIGINT first gives a known earlier disposition. InterruptWatch must replace it while
// alive and put it back when destroyed, which is what the check after the block shows.
TEST(Interrupt, CaughtWhileWatchedAndRestoredAfter) {
  // Whatever mask the test program was started with, SIGINT reaches it here.
  sigset_t sigint, mask;
  sigemptyset(&sigint);
  sigaddset(&sigint, SIGINT);
  // The old mask is kept in mask so it can be put back at the end; a blocked SIGINT would stay
  // pending and the watch would never see it.
  pthread_sigmask(SIG_UNBLOCK, &sigint, &mask);
  struct sigaction ignore = {}, before = {}, after = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &before);
  {
    login::InterruptWatch watch;
    // The handler must be installed by the constructor, before any wait starts, or the raise below
    // would hit the ignored disposition and be lost.
    EXPECT_TRUE(catchesSigint(getpid()));
    auto deadline = std::chrono::steady_clock::now() + 30s;
    raise(SIGINT);
    // The raise happens before the wait, so the watch must record the signal and report it on the
    // next wait rather than only waking a wait that is already running.
    EXPECT_EQ(watch.waitUntil(deadline), login::InterruptWatch::Woken::Interrupt);
    // A deadline of now would return at once on a timeout. Getting Interrupt again shows the
    // interrupt stays latched and is not consumed by the first wait.
    EXPECT_EQ(watch.waitUntil(std::chrono::steady_clock::now()), login::InterruptWatch::Woken::Interrupt);
  }
  // Reading the disposition while putting back the earlier one checks what the watch's destructor
  // left behind.
  sigaction(SIGINT, &before, &after);
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
}

// INT64_MAX seconds cannot be held as steady_clock ticks. later must saturate at time_point::max
// rather than wrap to a past time, which would end a wait at once.
TEST(Interrupt, DeadlinesNeverOverflow) {
  auto max = std::chrono::steady_clock::time_point::max();
  EXPECT_EQ(login::later(std::chrono::steady_clock::now(), std::chrono::seconds(INT64_MAX)), max);
  auto t = std::chrono::steady_clock::time_point{};
  // Away from the limit, later is plain addition: the zero epoch plus 5 s is exactly epoch + 5 s.
  EXPECT_EQ(login::later(t, 5s), t + 5s);
}

// A client socket that closes itself.
class Socket {
 public:
  // A default Socket holds -1, so it is invalid and its destructor closes nothing.
  Socket() = default;
  // A blocking connection to 127.0.0.1:port; invalid when it failed.
  explicit Socket(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // The address is zeroed first so the padding in sockaddr_in holds no stray bytes.
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    // The port must be in network byte order: 8080, for example, is stored as the bytes 0x1F 0x90.
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // If socket() failed, fd_ is already -1 and connect is skipped; a failed connect closes the
    // descriptor through reset, so valid() reports false either way.
    if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) reset();
  }
  // The source is left at -1, so only the new owner closes the descriptor.
  Socket(Socket&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  // Swapping hands this object's old descriptor to the source, which closes it when it is
  // destroyed, so no descriptor is leaked or closed twice.
  Socket& operator=(Socket&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Socket() { reset(); }
  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // MSG_NOSIGNAL turns a write to a socket the server has closed into an EPIPE error instead of a
  // SIGPIPE that would end the test program. A short write counts as failure.
  bool send(std::string_view data) const {
    return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
  }
  // Setting -1 after closing makes reset idempotent, so the destructor after an explicit reset
  // does nothing.
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// The handler may run on threads of the server, so the list of targets it sees is guarded by a
// mutex and read under the same lock at the end.
TEST(Callback, ServerAnswersEveryPathAndIdleConnectionsHoldNothingUp) {
  std::vector<std::string> seen;
  std::mutex mu;
  // The handler answers every target with the same reply, so any status other than 200 below comes
  // from the server itself, not from the handler.
  auto server = login::LoopbackServer::start([&](std::string_view target) {
    std::lock_guard lock(mu);
    seen.emplace_back(target);
    return login::HTTPReply{200, "text/plain; charset=utf-8", "hello\n"};
  });
  ASSERT_TRUE(server);
  int port = (*server)->port();
  ASSERT_GT(port, 0);

  // A connection that never sends anything (as browsers open speculatively).
  Socket idle(port);
  ASSERT_TRUE(idle.valid());

  httplib::Client c("127.0.0.1", port);
  auto get = c.Get("/deep/path?x=1");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 200);
  EXPECT_EQ(get->body, "hello\n");
  EXPECT_EQ(get->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  auto post = c.Post("/", "body", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 200);
  // The idle connection still gets an answer; a malformed request line is refused.
  ASSERT_TRUE(idle.send("garbage\r\n\r\n"));
  std::string reply;
  char buf[512];
  // The loop reads until the server closes the connection (recv returns 0) or an error occurs, so
  // the reply is the whole answer, not just its first segment.
  for (ssize_t n; (n = recv(idle.fd(), buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<size_t>(n));
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 400 Bad Request\r\n")) << reply;
  // The idle socket is closed before shutdown so the shutdown has no connection of this test left
  // to wait out within its 2 seconds.
  idle.reset();
  (*server)->shutdown(2s);
  std::lock_guard lock(mu);
  // Only the two well-formed requests reach the handler: the garbage line got its 400 from the
  // server without a call.
  EXPECT_EQ(seen, (std::vector<std::string>{"/deep/path?x=1", "/"}));
}

TEST(Callback, RequestHeads) {
  // bodyLength is optional; value_or maps "no length" to this sentinel. UINT64_MAX itself is kept
  // free because an overflowing length saturates to it.
  constexpr uint64_t kUnknown = UINT64_MAX - 1;  // no length that can be trusted
  struct {
    std::string head;
    bool valid;
    std::string target;
    uint64_t bodyLength = 0;
  } cases[] = {
      {"GET /?code=a HTTP/1.1\r\nHost: 127.0.0.1", true, "/?code=a"},
      {"POST /cb HTTP/1.1\r\nContent-Length: 12\r\n", true, "/cb", 12},
      {"POST / HTTP/1.0\nCONTENT-length: \t7 \nX: y", true, "/", 7},
      {"POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 5", true, "/", 5},
      {"POST / HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 5", true, "/", kUnknown},
      {"POST / HTTP/1.1\r\nContent-Length: 5, 5", true, "/", kUnknown},
      {"POST / HTTP/1.1\r\nContent-Length: -1", true, "/", kUnknown},
      {"POST / HTTP/1.1\r\nContent-Length:", true, "/", kUnknown},
      {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999", true, "/", UINT64_MAX},
      {"POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked", true, "/", kUnknown},
      {"POST / HTTP/1.1\r\ntransfer-encoding: identity", true, "/", kUnknown},
      {"POST / HTTP/1.1\r\nX-Content-Length: 9\r\nno colon here", true, "/", 0},
      {"garbage", false, ""},
      {"GET /", false, ""},
      {" / HTTP/1.1", false, ""},
      {"GET  HTTP/1.1", false, ""},
      {"GET / FTP/1.1", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    // The cases pin the rules. Header names match in any case, a bare LF ends a line, and
    // whitespace around the value is trimmed. Equal duplicate lengths are kept, but conflicting
    // ones, lists, negatives, empty values and any Transfer-Encoding give no length. Lookalike
    // names and lines without a colon are ignored, so the length stays 0.
    login::RequestHead h = login::parseRequestHead(c.head);
    EXPECT_EQ(h.valid, c.valid) << c.head;
    EXPECT_EQ(h.target, c.target) << c.head;
    if (c.valid) {
      // The body length is only compared for valid heads; an invalid head's length is not part of
      // the contract.
      EXPECT_EQ(h.bodyLength.value_or(kUnknown), c.bodyLength) << c.head;
    }
  }
}

// Whether the peer has closed the socket (an end of stream or a reset).
bool closedByPeer(const Socket& s) {
  // A single byte is read without blocking; a byte that does arrive is consumed, so callers use
  // this only on sockets whose answer they do not need.
  char b;
  ssize_t n = recv(s.fd(), &b, 1, MSG_DONTWAIT);
  // n == 0 is an orderly close and any error but EAGAIN (such as a reset) is a close too; EAGAIN
  // means still open with nothing to read, and n > 0 means open with data.
  return n == 0 || (n < 0 && errno != EAGAIN);
}

TEST(Callback, HeadsHeldAtOnceStayWithinTheBudget) {
  using login::LoopbackServer;
  auto server = login::LoopbackServer::start([](std::string_view) {
    return login::HTTPReply{200, "text/plain; charset=utf-8", "hello\n"};
  });
  ASSERT_TRUE(server);
  // Heads just short of the limit, never finished, more than the budget holds.
  constexpr size_t kHeads = LoopbackServer::kMaxBuffered / LoopbackServer::kMaxHead + 4;
  // The head stays 100 bytes under kMaxHead, so it is never refused as too large, and it has no
  // blank line, so it never completes; only the budget can end it.
  const std::string head = "GET / HTTP/1.1\r\nCookie: " + std::string(LoopbackServer::kMaxHead - 100, 'c');
  std::vector<Socket> socks;
  // Before their time is up, the oldest have been dropped.
  auto until = std::chrono::steady_clock::now() + LoopbackServer::kRequestTime - 1s;
  for (size_t i = 0; i < kHeads; i++) {
    socks.emplace_back((*server)->port());
    ASSERT_TRUE(socks.back().valid());
    (void)socks.back().send(head);  // fails once the server has dropped it
  }
  size_t dropped = 0;
  // Every 10 ms all sockets are checked again until four are closed or the deadline passes.
  for (; dropped < 4 && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(10ms))
    dropped = std::count_if(socks.begin(), socks.end(), closedByPeer);
  EXPECT_GE(dropped, 4u);
  // A request that comes now is served.
  Socket fresh((*server)->port());
  ASSERT_TRUE(fresh.send("GET / HTTP/1.1\r\n\r\n"));
  std::string reply;
  char buf[512];
  for (ssize_t n; (n = recv(fresh.fd(), buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<size_t>(n));
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
}

// ------------------------------------------------------------------ end to end

constexpr std::string_view kAuthURL = "https://auth.brixvale.test/cli/authorize?session=s1";

// An xdg-open on PATH that records its arguments, one a line.
class OpenerStub {
 public:
  OpenerStub() {
    // The arguments go to a hidden temporary file that is then renamed onto the log, so the log
    // appears all at once and a reader never sees a half-written list.
    bvtest::writeFile(dir_ + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + dir_ + "/.opened\"\nmv \"" + dir_ +
                                              "/.opened\" \"" + log() + "\"\n");
    // The stub must be executable to be found and run as a command on PATH.
    chmod((dir_ + "/xdg-open").c_str(), 0755);
  }
  ~OpenerStub() { bvtest::removeAll(dir_); }
  // The stub's folder is put first on PATH, so it is found before any real xdg-open.
  void install(CLI& cli) const { cli.setEnv("PATH", dir_ + ":" + std::getenv("PATH")); }
  std::string log() const { return dir_ + "/opened"; }
  const std::string& dir() const { return dir_; }
  // The CLI does not wait for its opener; give it a moment to run.
  std::string opened() const {
    // Polls for up to 500 × 10 ms, or 5 seconds, since the log appears only once the detached
    // opener has finished.
    for (int i = 0; i < 500 && !bvtest::exists(log()); i++) std::this_thread::sleep_for(10ms);
    // An empty result means the opener never ran within the time allowed.
    return bvtest::exists(log()) ? bvtest::readFile(log()) : "";
  }

 private:
  // Member initializers run before the constructor body, so the folder exists when the constructor
  // writes the stub into it.
  std::string dir_ = bvtest::makeTempDir();
};

void waitUntilCatchingSigint(pid_t pid) {
  // Polls for up to 1000 × 10 ms, or 10 seconds. A SIGINT sent before the handler is installed
  // would hit the default disposition and kill the process instead of canceling the login.
  for (int i = 0; i < 1000 && !catchesSigint(pid); i++) std::this_thread::sleep_for(10ms);
  // A failed ASSERT here returns only from this helper; the calling test goes on to send the
  // signal anyway.
  ASSERT_TRUE(catchesSigint(pid));
}

std::string json(const json::Value& v) { return json::encode(v); }

// The start reply the flow needs: a 200 whose object carries the address to open.
Reply startReply(std::string_view authURL = kAuthURL) {
  json::Value v = json::Value::object();
  v.set("authorization_url", authURL);
  return Reply{200, json(v)};
}

// The extra "ignored" field shows that unknown fields in the exchange reply are tolerated and
// dropped from what is stored.
constexpr char kTokenReply[] = R"({"token":"bxv_u_fresh","user_email":"ada@example.com","conglomerate_id":"cg_1",)"
                               R"("expires_at":"2026-12-31T00:00:00Z","ignored":true})";
constexpr char kMe[] = R"({"subject_type":"user","conglomerate_id":"cg_1","scopes":["read","write"],"source":"cli",)"
                       R"("token_kind":"cli","expires_at":"2026-12-31T00:00:00Z","email":"ada@example.com"})";
// The identity block the CLI prints to stdout on success, built from kMe; the Source line names
// the stored login file.
constexpr char kBlock[] =
    "Subject:          user  ada@example.com\n"
    "Conglomerate:     cg_1\n"
    "Company target:   (none)\n"
    "Scopes:           read, write\n"
    "Token kind:       cli\n"
    "Source:           login (~/.brixvale/auth.json)\n"
    "Expires:          2026-12-31T00:00:00Z\n";

// The exact bytes the CLI writes: two-space indent, a trailing newline, the fake backend's URL and
// env "dev", in a fixed field order, without the reply's extra field.
std::string storedLogin(const FakeBackend& fb) {
  return "{\n  \"version\": 1,\n  \"token\": \"bxv_u_fresh\",\n  \"backend_url\": \"" + fb.url() +
         "\",\n  \"env\": \"dev\",\n  \"user_email\": \"ada@example.com\",\n  \"conglomerate_id\": \"cg_1\",\n"
         "  \"expires_at\": \"2026-12-31T00:00:00Z\"\n}\n";
}

// This differs from storedLogin in its token, env and compact layout, so any rewrite of the file
// shows up in a byte-for-byte comparison.
constexpr char kEarlierLogin[] = R"({"version":1,"token":"bxv_u_earlier","backend_url":"","env":"prod"})";

// The first recorded request with that path is returned.
Request find(const FakeBackend& fb, const std::string& path) {
  for (const Request& r : fb.requests())
    if (r.path == path) return r;
  // ADD_FAILURE is non-fatal, so the caller continues with an empty Request and fails on its own
  // checks instead.
  ADD_FAILURE() << "no request for " << path;
  return {};
}

int announcedPort(const FakeBackend& fb) {
  // queryParam reads only after a '?', as the Callback cases show, so one is put before the bare
  // query string the backend recorded.
  std::string query = "?";
  query += find(fb, "/auth/cli/start").query;
  // If the start request carried no port, queryParam yields "" and stoi throws, failing the test
  // by exception.
  return std::stoi(login::queryParam(query, "port"));
}

// fb_ is declared before cli_ because cli_ is built with its address and members are initialized
// in declaration order.
class LoginFixture : public ::testing::Test {
 protected:
  FakeBackend fb_;
  CLI cli_{&fb_};
  OpenerStub opener_;
  void SetUp() override {
    // A token in the test runner's environment must not reach the CLI under test.
    cli_.unsetEnv("BRIXVALE_TOKEN");
    opener_.install(cli_);
  }
  // Starts the browser flow and waits for its instructions.
  std::unique_ptr<CLI::Process> startBrowser(const std::vector<std::string>& args) {
    auto p = cli_.start(args);
    // The prompt contains the address from the start reply, so once its last line is out the start
    // request has been recorded and the loopback port can be read from it.
    p->waitForErr("re-run with --device\n");
    return p;
  }
  httplib::Result callback(const std::string& target) {
    // The port is read from the start request on every call and a fresh client is made each time.
    return httplib::Client("127.0.0.1", announcedPort(fb_)).Get(target);
  }
};

using BrowserLogin = LoginFixture;

std::string browserPrompt(std::string_view verb, std::string_view url = kAuthURL) {
  return "Opening your browser to " + std::string(verb) + "...\nIf it doesn't open, visit:\n  " + std::string(url) +
         "\nOn a remote host or over SSH? Cancel (Ctrl-C) and re-run with --device\n";
}

TEST_F(BrowserLogin, CodeExchangedLoginStoredAndIdentityShown) {
  // clang-format off
  struct {
    std::string name;
    std::vector<std::string> args;
    std::string query;  // after the challenge
    Reply me, companies;
    std::string out, errTail;
  } cases[] = {
      {"login", {"login"}, "&env=dev", Reply{200, kMe}, Reply{200, R"({"companies":[]})"}, kBlock,
       "✓ Logged in.\n\nget started: brixvale init --name <handle>\n"},
      {"signup with a company and no profile",
       {"signup", "ignored-argument"},
       "&env=dev&screen_hint=sign-up",
       Reply{401, R"({"detail":"nope","token":"bxv_u_fresh"})"},
       Reply{200, R"({"companies":[{"id":"co_1","handle":"tea"}]})"},
       "",
       "✓ Welcome to BrixVale.\n(could not fetch profile: credential invalid or expired (backend returned status "
       "401: {\"detail\":\"nope\",\"token\":\"<redacted>\"}); run `brixvale login`)\n"},
      {"signup --json without a company list",
       {"signup", "--json"},
       "&env=dev&screen_hint=sign-up",
       Reply{200, R"({"subject_type":"user","conglomerate_id":"cg_1","email":"a<b@example.com"})"},
       Reply{200, R"({"companies":null})"},
       "{\n  \"subject_type\": \"user\",\n  \"conglomerate_id\": \"cg_1\",\n  \"scopes\": null,\n  \"source\": \"\",\n"
       "  \"token_kind\": null,\n  \"expires_at\": null,\n  \"email\": \"a\\u003cb@example.com\",\n"
       "  \"company_name\": null,\n  \"company_handle\": null,\n  \"company_email\": null,\n"
       "  \"platform_email\": null\n}\n",
       "✓ Welcome to BrixVale.\n\nCreate your first company: brixvale init --name <handle>\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // A fresh backend and CLI per case keep routes and stored files apart; the fixture's opener is
    // shared, so its log is removed first to see only this case's opening.
    SCOPED_TRACE(c.name);
    FakeBackend fb;
    CLI cli(&fb);
    cli.unsetEnv("BRIXVALE_TOKEN");
    opener_.install(cli);
    bvtest::removeAll(opener_.log());
    cli.storeLogin(kEarlierLogin);  // replaced, not revoked
    fb.on("GET", "/auth/cli/start", startReply());
    fb.on("POST", "/auth/cli/token", Reply{200, kTokenReply});
    fb.on("GET", "/auth/me", c.me);
    fb.on("GET", "/conglomerates/cg_1/companies", c.companies);

    auto p = cli.start(c.args);
    p->waitForErr("re-run with --device\n");
    // "%2B" must be decoded to '+' before the exchange, as the exact exchange body below shows.
    auto page = httplib::Client("127.0.0.1", announcedPort(fb)).Get("/callback?code=c0de%2B1&state=x");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("<title>BrixVale</title>"), std::string::npos);
    EXPECT_NE(page->body.find("✓ Logged in to BrixVale"), std::string::npos);
    EXPECT_NE(page->body.find("You can close this tab and return to your terminal."), std::string::npos);
    // The page is read before waiting, so the success page is served while the process is still
    // running.
    bvtest::Result r = p->wait();

    // In the signup case the profile fetch fails with 401 and the CLI still exits 0: a failed
    // profile is reported, with its token redacted, but does not undo the login.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, browserPrompt(c.args[0] == "login" ? "log in" : "sign up") + c.errTail);

    Request start = find(fb, "/auth/cli/start");
    Request exchange = find(fb, "/auth/cli/token");
    json::Value body = exchange.json();
    std::string verifier = body.str("code_verifier");
    // The exchange body holds exactly the decoded code and the verifier, in that order.
    EXPECT_EQ(exchange.body, R"({"code":"c0de+1","code_verifier":")" + verifier + "\"}");
    EXPECT_EQ(verifier.size(), 64u);
    // The challenge sent at start must be S256 of the same verifier later sent in the exchange,
    // which ties the two requests together.
    EXPECT_EQ(start.query, "port=" + std::to_string(announcedPort(fb)) +
                               "&code_challenge=" + login::s256Challenge(verifier) + c.query);
    // Neither anonymous request carries credentials, though an earlier login was stored.
    for (const Request& anonymous : {start, exchange}) {
      EXPECT_FALSE(anonymous.hasHeader("Authorization"));
      EXPECT_FALSE(anonymous.hasHeader("Brixvale-Company"));
    }
    // The identity and company requests use the new token, not the one stored before.
    EXPECT_EQ(find(fb, "/auth/me").header("Authorization"), "Bearer bxv_u_fresh");
    EXPECT_EQ(find(fb, "/conglomerates/cg_1/companies").header("Authorization"), "Bearer bxv_u_fresh");

    EXPECT_EQ(bvtest::readFile(cli.authPath()), storedLogin(fb));
    // The login file holds a token, so it must be readable and writable by its owner only.
    EXPECT_EQ(bvtest::fileMode(cli.authPath()), 0600);
    // The opener was run once, with the start address as its only argument.
    EXPECT_EQ(opener_.opened(), std::string(kAuthURL) + "\n");
  }
}

// The cases pin the error mapping. Known error codes become sentences, and an unknown one is shown
// decoded. An error wins over a code in the same callback. The page always says "Login failed".
TEST_F(BrowserLogin, ErrorCallbacksEndTheLogin) {
  struct {
    std::string target, message;
    std::string authURL = std::string(kAuthURL);
  } cases[] = {
      {"/?error=authentication_failed", "authentication failed; please try again"},
      {"/cb?error=email_already_registered", "that email is already registered to another account"},
      {"/?error=disposable_email",
       "temporary email addresses can't be used to sign up; try again with your regular email"},
      {"/x/y?error=weird%20thing%21", "weird thing!"},
      {"/?code=abc&error=authentication_failed", "authentication failed; please try again"},
      // Not a web URL: shown, never opened.
      {"/?error=x", "x", "file:///etc/passwd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    FakeBackend fb;
    CLI cli(&fb);
    cli.unsetEnv("BRIXVALE_TOKEN");
    opener_.install(cli);
    // SSH_TTY alone would switch to the device flow; with the suppress variable set the browser
    // flow is kept but nothing is opened.
    if (c.authURL == kAuthURL) {  // the browser flow over SSH, with the browser held back
      cli.setEnv("BRIXVALE_SUPPRESS_BROWSER", "1");
      cli.setEnv("SSH_TTY", "/dev/pts/1");
    }
    cli.storeLogin(kEarlierLogin);
    fb.on("GET", "/auth/cli/start", startReply(c.authURL));

    auto p = cli.start({"login"});
    p->waitForErr("re-run with --device\n");
    auto page = httplib::Client("127.0.0.1", announcedPort(fb)).Get(c.target);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("Login failed"), std::string::npos);
    EXPECT_NE(page->body.find("Return to your terminal for details. You can close this tab."), std::string::npos);
    bvtest::Result r = p->wait();

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The prompt shows the address even when it is not a web URL; only opening it is refused.
    EXPECT_EQ(r.err, browserPrompt("log in", c.authURL) + bvtest::errorLine("login failed: " + c.message));
    // A failed login leaves the earlier stored login untouched.
    EXPECT_EQ(bvtest::readFile(cli.authPath()), kEarlierLogin);
  }
  // No case opened anything: the web addresses were suppressed and the file address was refused by
  // the URL check.
  EXPECT_FALSE(bvtest::exists(opener_.log()));
}

TEST_F(BrowserLogin, OnlyTheFirstCallbackCounts) {
  fb_.on("GET", "/auth/cli/start", startReply());
  std::string lateError, lateCode;  // pages
  // The late callbacks are sent from inside the exchange handler, so they arrive while the flow is
  // past its wait and busy with the first code.
  fb_.on("POST", "/auth/cli/token", [&](const Request&) {
    // The flow is past its wait: later callbacks get their pages, nothing more.
    if (auto page = callback("/?error=authentication_failed")) lateError = page->body;
    // The late success page shows that the server keeps answering while the exchange runs.
    if (auto page = callback("/?code=second")) lateCode = page->body;
    return Reply{200, kTokenReply};
  });
  fb_.on("GET", "/auth/me", Reply{200, kMe});
  fb_.on("GET", "/conglomerates/cg_1/companies", Reply{200, R"({"companies":[{}]})"});

  auto p = startBrowser({"login"});
  // A request without a code, like a browser's icon fetch, gets a plain-text 400 and does not end
  // the wait.
  auto icon = callback("/favicon.ico");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->status, 400);
  EXPECT_EQ(icon->body, "missing code\n");
  EXPECT_EQ(icon->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  auto first = callback("/?code=first");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  bvtest::Result r = p->wait();

  EXPECT_EQ(r.status, 0) << r.err;
  // The company list here is non-empty, so no getting-started tail follows "Logged in", unlike the
  // empty list in the first test.
  EXPECT_EQ(r.err, browserPrompt("log in") + "✓ Logged in.\n");
  // The exchange received the first code, not the late one.
  EXPECT_EQ(find(fb_, "/auth/cli/token").json().str("code"), "first");
  EXPECT_NE(lateError.find("Login failed"), std::string::npos);
  EXPECT_NE(lateCode.find("✓ Logged in to BrixVale"), std::string::npos);
  EXPECT_EQ(bvtest::readFile(cli_.authPath()), storedLogin(fb_));
}

// An exchange status of 0 means no token route is registered and no callback is sent, because the
// start failures end the flow before a port is announced.
TEST_F(BrowserLogin, FailuresAroundTheWait) {
  struct {
    std::string name;
    Reply start;
    Reply exchange;  // status 0: not reached
    std::string error;
  } cases[] = {
      {"start refused",
       Reply{503, R"({"error":"down"})"},
       {0, ""},
       R"(starting login: backend returned status 503: {"error":"down"})"},
      {"start not an object",
       Reply{200, "[1]"},
       {0, ""},
       "starting login: failed to decode response: expected a JSON object"},
      {"exchange refused", startReply(), Reply{400, R"({"code":"c1"})"},
       R"(exchanging login code: backend returned status 400: {"code":"<redacted>"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBackend fb;
    CLI cli(&fb);
    cli.setEnv("BRIXVALE_SUPPRESS_BROWSER", "1");
    fb.on("GET", "/auth/cli/start", c.start);
    // The callback is sent only when the flow gets as far as waiting for it.
    if (c.exchange.status != 0) fb.on("POST", "/auth/cli/token", c.exchange);
    auto p = cli.start({"login"});
    if (c.exchange.status != 0) {
      p->waitForErr("re-run with --device\n");
      // The callback's own result is not checked; only the exit and the error count.
      httplib::Client("127.0.0.1", announcedPort(fb)).Get("/?code=c1");
    }
    bvtest::Result r = p->wait();
    EXPECT_EQ(r.status, 1);
    // ends_with is used because the browser prompt may come before the error line.
    EXPECT_TRUE(r.err.ends_with(bvtest::errorLine(c.error))) << r.err;
    // No login existed before, and a failure must not create one.
    EXPECT_FALSE(bvtest::exists(cli.authPath()));
  }
}

// One login that a reply of the backend must fail: the code exchange or the
// device poll answered by `completing`.
struct FailedLogin {
  // The line seen in a failure trace.
  std::string name;
  // True runs the browser flow, false the device flow.
  bool browser;
  Reply start;
  // The exchange reply for the browser flow, the poll reply for the device flow; status 0 leaves
  // the device poll route unregistered.
  Reply completing;  // status 0: not reached
  std::string error;
};

// Runs the login over an earlier stored login, which must stay byte for
// byte as it was: nothing is stored, and no success is shown.
void expectRefusedKeepingTheEarlierLogin(const FailedLogin& c) {
  SCOPED_TRACE(c.name);
  FakeBackend fb;
  CLI cli(&fb);
  cli.unsetEnv("BRIXVALE_TOKEN");
  // Suppressing the browser keeps the browser flow from opening anything and means no opener stub
  // is needed.
  cli.setEnv("BRIXVALE_SUPPRESS_BROWSER", "1");
  cli.storeLogin(kEarlierLogin);
  bvtest::Result r;
  if (c.browser) {
    fb.on("GET", "/auth/cli/start", c.start);
    fb.on("POST", "/auth/cli/token", c.completing);
    auto p = cli.start({"login"});
    p->waitForErr("re-run with --device\n");
    // A failed ASSERT here returns from this helper only, and the test moves on to its next case.
    ASSERT_TRUE(httplib::Client("127.0.0.1", announcedPort(fb)).Get("/?code=c1"));
    r = p->wait();
  } else {
    fb.on("POST", "/auth/cli/device/start", c.start);
    if (c.completing.status != 0) fb.on("POST", "/auth/cli/device/token", c.completing);
    // The device flow needs no callback, so the run blocks to the end.
    r = cli.run({"login", "--device"});
  }
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.ends_with(bvtest::errorLine(c.error))) << r.err;
  // Not even a partial success line may come out before the error.
  EXPECT_EQ(r.err.find("Logged in"), std::string::npos) << r.err;
  EXPECT_EQ(bvtest::readFile(cli.authPath()), kEarlierLogin);
}

// The reply has no user code or address, enough for the flow to start polling once a second.
constexpr char kStartDevice[] = R"({"device_code":"d","interval":1})";

// A reply of either flow that cannot be read, or that completes the login
// without a token, fails the login and stores nothing: the earlier login
// stays. The device flow's replies are read as strictly as every other.
TEST(Login, RepliesThatCannotLogIn) {
  // A missing, empty or null token gives this same message in both flows.
  const std::string noToken = "the backend completed the login without a token";
  // Device poll errors carry no prefix, while exchange errors are prefixed "exchanging login code:
  // ", as the expected texts show.
  const FailedLogin cases[] = {
      {"device start: a number for the device code",
       false,
       Reply{200, R"({"device_code":5,"interval":1})"},
       {0, ""},
       R"(starting device login: failed to decode response: cannot read number as string for "device_code")"},
      {"device start: a text for the interval",
       false,
       Reply{200, R"({"device_code":"d","interval":"1"})"},
       {0, ""},
       R"(starting device login: failed to decode response: cannot read string as integer for "interval")"},
      {"device start: an object for the address",
       false,
       Reply{200, R"({"device_code":"d","verification_uri":{},"interval":1})"},
       {0, ""},
       R"(starting device login: failed to decode response: cannot read object as string for "verification_uri")"},
      {"device poll: a number for the status", false, Reply{200, kStartDevice}, Reply{200, R"({"status":5})"},
       R"(failed to decode response: cannot read number as string for "status")"},
      {"device poll: a number for the token", false, Reply{200, kStartDevice},
       Reply{200, R"({"status":"complete","token":123,"user_email":"ada@example.com"})"},
       R"(failed to decode response: cannot read number as string for "token")"},
      {"device poll: no token", false, Reply{200, kStartDevice},
       Reply{200, R"({"status":"complete","user_email":"ada@example.com","conglomerate_id":"cg_1"})"}, noToken},
      {"device poll: an empty token", false, Reply{200, kStartDevice},
       Reply{200, R"({"status":"complete","token":"","user_email":"ada@example.com"})"}, noToken},
      {"device poll: a null token", false, Reply{200, kStartDevice},
       Reply{200, R"({"status":"complete","token":null})"}, noToken},
      {"browser exchange: a number for the token", true, startReply(), Reply{200, R"({"token":123})"},
       R"(exchanging login code: failed to decode response: cannot read number as string for "token")"},
      {"browser exchange: no token", true, startReply(),
       Reply{200, R"({"user_email":"ada@example.com","conglomerate_id":"cg_1"})"}, "exchanging login code: " + noToken},
      {"browser exchange: an empty token", true, startReply(), Reply{200, R"({"token":"","user_email":"a@b.c"})"},
       "exchanging login code: " + noToken},
  };
  for (const auto& c : cases) expectRefusedKeepingTheEarlierLogin(c);
}

// A token goes into the Authorization header of every later request: one
// that no request could carry is refused by both flows before anything is
// stored, and the error names the fault without showing the token.
TEST(Login, TokensThatCanNeverBeSentAreRefused) {
  // Every fault is checked in both flows; the message names the fault, never the token.
  const std::string unusable = "the backend completed the login with an unusable token: ";
  for (const auto& t : bvtest::kUnusableTokens) {
    // t.json is inserted into the reply as-is, so it is already escaped JSON text.
    const std::string tokenJSON = t.json;
    const std::string fields =
        R"("token":")" + tokenJSON + R"(","user_email":"ada@example.com","conglomerate_id":"cg_1")";
    expectRefusedKeepingTheEarlierLogin({"browser: " + tokenJSON, true, startReply(), Reply{200, "{" + fields + "}"},
                                         "exchanging login code: " + unusable + t.fault});
    expectRefusedKeepingTheEarlierLogin({"device: " + tokenJSON, false, Reply{200, kStartDevice},
                                         Reply{200, R"({"status":"complete",)" + fields + "}"}, unusable + t.fault});
  }
}

// A token of unusual characters that a request can carry is stored as it
// came by both flows and sent as it is from the first request on.
TEST(Login, UnusualTokensAreStoredAndSent) {
  // Each usable token runs through both flows, each with its own backend and home.
  for (const std::string& token : bvtest::usableTokens()) {
    for (bool browser : {true, false}) {
      SCOPED_TRACE((browser ? "browser: " : "device: ") + token);
      FakeBackend fb;
      CLI cli(&fb);
      cli.unsetEnv("BRIXVALE_TOKEN");
      cli.setEnv("BRIXVALE_SUPPRESS_BROWSER", "1");
      // The reply is built with the JSON encoder, so the token is escaped correctly. The "status"
      // field makes it a device poll reply, and the exchange ignores it.
      json::Value completing = json::Value::object();
      completing.set("status", "complete");
      completing.set("token", token);
      completing.set("conglomerate_id", "cg_1");
      fb.on("GET", "/auth/me", Reply{200, kMe});
      fb.on("GET", "/conglomerates/cg_1/companies", Reply{200, R"({"companies":[]})"});
      bvtest::Result r;
      if (browser) {
        fb.on("GET", "/auth/cli/start", startReply());
        fb.on("POST", "/auth/cli/token", Reply{200, json(completing)});
        auto p = cli.start({"login"});
        p->waitForErr("re-run with --device\n");
        ASSERT_TRUE(httplib::Client("127.0.0.1", announcedPort(fb)).Get("/?code=c1"));
        r = p->wait();
      } else {
        fb.on("POST", "/auth/cli/device/start", Reply{200, kStartDevice});
        fb.on("POST", "/auth/cli/device/token", Reply{200, json(completing)});
        r = cli.run({"login", "--device"});
      }
      EXPECT_EQ(r.status, 0) << r.err;
      // The stored token must equal the token as decoded, with no normalising of its characters.
      EXPECT_EQ(json::decode(bvtest::readFile(cli.authPath())).value->str("token"), token);
      // The first authenticated request sends the token exactly as it was received.
      EXPECT_EQ(find(fb, "/auth/me").header("Authorization"), "Bearer " + token);
    }
  }
}

TEST_F(BrowserLogin, InterruptCancelsAndKeepsTheStoredLogin) {
  cli_.storeLogin(kEarlierLogin);
  fb_.on("GET", "/auth/cli/start", startReply());
  auto p = startBrowser({"login"});
  // The signal is sent only once the handler is installed, so it cancels the flow instead of
  // killing the process.
  waitUntilCatchingSigint(p->pid);
  p->signal(SIGINT);
  bvtest::Result r = p->wait();
  EXPECT_EQ(r.status, 1);
  // A canceled login exits 1 with a JSON error line after the prompt.
  EXPECT_EQ(r.err, browserPrompt("log in") + "{\"error\":\"login canceled\"}\n");
  EXPECT_EQ(bvtest::readFile(cli_.authPath()), kEarlierLogin);
}

// ------------------------------------------------------------------ hostile local clients

using login::LoopbackServer;

// A login whose exchange, identity and company list all succeed.
void expectALogin(FakeBackend& fb) {
  // The company list holds one entry, so success output has no getting-started tail, as
  // expectLoggedIn expects.
  fb.on("GET", "/auth/cli/start", startReply());
  fb.on("POST", "/auth/cli/token", Reply{200, kTokenReply});
  fb.on("GET", "/auth/me", Reply{200, kMe});
  fb.on("GET", "/conglomerates/cg_1/companies", Reply{200, R"({"companies":[{}]})"});
}

void expectSuccessPage(const httplib::Result& page) {
  // page.error() names the transport failure when there is no response at all.
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("✓ Logged in to BrixVale"), std::string::npos);
}

// The login ended well, with the code given.
void expectLoggedIn(CLI::Process& p, const FakeBackend& fb, const std::string& code) {
  bvtest::Result r = p.wait();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, browserPrompt("log in") + "✓ Logged in.\n");
  // The first exchange must carry this code, so no stalled request got its code exchanged first.
  EXPECT_EQ(find(fb, "/auth/cli/token").json().str("code"), code);
}

TEST_F(BrowserLogin, IdleConnectionsNeverStarveTheCallback) {
  expectALogin(fb_);
  auto p = startBrowser({"login"});
  int port = announcedPort(fb_);
  // More than the server holds: speculative connections that send nothing,
  // and requests never finished.
  std::vector<Socket> idle;
  // Sockets number more than kMaxConnections; every odd one sends a request line with no end of
  // head, so it can never complete.
  for (size_t i = 0; i < LoopbackServer::kMaxConnections + 36; i++) {
    idle.emplace_back(port);
    ASSERT_TRUE(idle.back().valid());
    if (i % 2) {
      ASSERT_TRUE(idle.back().send("GET /?code=stalled HTTP/1.1\r\n"));
    }
  }
  // The callback must still be served while all those connections are open.
  expectSuccessPage(callback("/?code=c1"));
  expectLoggedIn(*p, fb_, "c1");
}

TEST_F(BrowserLogin, UnfinishedRequestsAreClosedInTime) {
  using namespace std::chrono;
  expectALogin(fb_);
  auto p = startBrowser({"login"});
  int port = announcedPort(fb_);
  struct {
    std::string name, sent;
    // A trickling socket gets one more byte each second, so a server that reset its deadline on
    // every byte would never close it.
    bool trickle;  // then one more byte a second
  } cases[] = {
      {"silent", "", false},
      {"head unfinished", "GET /?code=late HTTP/1.1\r\nHost: 127.0.0.1\r\n", false},
      {"head trickling", "GET /?code=late HTTP/1.1\r\nX-Slow: ", true},
      {"body short of its length", "POST /?code=late HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", false},
  };
  // start is taken before the connects, so measured times are never shorter than the server's own.
  auto start = steady_clock::now();
  std::vector<Socket> socks;
  std::vector<std::optional<steady_clock::duration>> closedAfter(std::size(cases));
  for (const auto& c : cases) {
    socks.emplace_back(port);
    ASSERT_TRUE(socks.back().valid());
    if (!c.sent.empty()) {
      ASSERT_TRUE(socks.back().send(c.sent));
    }
  }
  auto nextByte = start + 1s;
  // Gives up after three request times; a socket still open by then fails the check below.
  for (auto giveUp = start + 3 * LoopbackServer::kRequestTime; steady_clock::now() < giveUp;) {
    std::vector<pollfd> fds;
    for (const Socket& s : socks) fds.push_back({s.fd(), POLLIN, 0});
    // A 100 ms poll keeps the loop from spinning while it waits for closes.
    poll(fds.data(), fds.size(), 100);
    for (size_t i = 0; i < socks.size(); i++) {
      // Sockets already closed, or with nothing to report, are skipped.
      if (closedAfter[i] || fds[i].revents == 0) continue;
      char b;
      ssize_t n = recv(socks[i].fd(), &b, 1, MSG_DONTWAIT);
      // Any byte read means the server answered an unfinished request, which must not happen.
      if (n > 0) ADD_FAILURE() << cases[i].name << ": answered";
      // End of stream or any error but EAGAIN counts as closed, and the time since start is
      // recorded once.
      if (n >= 0 || errno != EAGAIN) closedAfter[i] = steady_clock::now() - start;
    }
    if (std::all_of(closedAfter.begin(), closedAfter.end(), [](const auto& t) { return t.has_value(); })) break;
    // The trickle runs on its own one-second beat, apart from the 100 ms poll.
    if (steady_clock::now() >= nextByte) {
      nextByte += 1s;
      for (size_t i = 0; i < socks.size(); i++)
        if (cases[i].trickle && !closedAfter[i]) (void)socks[i].send("a");
    }
  }
  for (size_t i = 0; i < socks.size(); i++) {
    SCOPED_TRACE(cases[i].name);
    ASSERT_TRUE(closedAfter[i].has_value()) << "still open";
    // Closing early would cut off slow clients; 500 ms of slack allows for timing jitter.
    EXPECT_GE(*closedAfter[i], LoopbackServer::kRequestTime - 500ms);
  }
  // The wait goes on.
  expectSuccessPage(callback("/?code=c1"));
  expectLoggedIn(*p, fb_, "c1");
}

// Cookie pairs of about `size` bytes in all, as local web apps leave them.
std::string cookies(size_t size) {
  // Each pair is "appN_session=", 4000 'c' and "; ", i.e. 4014 plus N's digit count bytes. For 100
  // KiB (102400): pairs 0–9 add 40150, pairs 10–24 add 60240, giving 100390, so pair 25 brings the
  // total to 104406.
  std::string out;
  for (int i = 0; out.size() < size; i++)
    out += "app" + std::to_string(i) + "_session=" + std::string(4000, 'c') + "; ";
  return out;
}

TEST_F(BrowserLogin, LargeCallbacksAreAnswered) {
  // "state=" is 6 bytes, so the form is exactly kMaxBody bytes; one added 'f' makes it one over.
  const std::string form = "state=" + std::string(LoopbackServer::kMaxBody - 6, 'f');
  // offset is the count of bytes already sent. While it is under 300 KiB a 64 KiB chunk is
  // written, so chunks go out at 0, 64, 128, 192 and 256 KiB, 320 KiB in all, and done follows at
  // 320.
  const httplib::ContentProviderWithoutLength chunked = [](size_t offset, httplib::DataSink& sink) {
    // Static, so the 64 KiB chunk is built once and shared by every call.
    static const std::string chunk(64 << 10, 'x');
    if (offset < (300u << 10)) {
      sink.write(chunk.data(), chunk.size());
    } else {
      sink.done();
    }
    return true;
  };
  constexpr char kForm[] = "application/x-www-form-urlencoded";
  struct {
    std::string name;
    std::function<httplib::Result(httplib::Client&)> send;
    int status;
    std::string page;  // a part of the body
    // When false, the refused request leaves the wait open and a second request with code c2
    // completes the login.
    bool handsOver;    // else the login waits on
  } cases[] = {
      {"100 KiB of cookies",
       [](httplib::Client& c) {
         // About 100 KiB of headers stays under kMaxHead and is still answered.
         return c.Get("/?code=c1", {{"Cookie", cookies(100 << 10)}});
       },
       200, "✓ Logged in to BrixVale", true},
      {"headers past the limit",
       [](httplib::Client& c) {
         // Pairs are added until the total reaches kMaxHead, so with the rest of the head the
         // limit is passed and the server replies 431.
         return c.Get("/?code=c1", {{"Cookie", cookies(LoopbackServer::kMaxHead)}});
       },
       431, "Request Header Fields Too Large", false},
      {"a form body at the limit", [&](httplib::Client& c) { return c.Post("/?code=c1", form, kForm); }, 200,
       "✓ Logged in to BrixVale", true},
      {"a body past the limit", [&](httplib::Client& c) { return c.Post("/?code=c1", form + "f", kForm); }, 413,
       "Content Too Large", false},
      {"a chunked body", [&](httplib::Client& c) { return c.Post("/?code=c1", {}, chunked, "text/plain"); }, 200,
       "✓ Logged in to BrixVale", true},
      {"a body without a code", [&](httplib::Client& c) { return c.Post("/favicon.ico", form, kForm); }, 400,
       "missing code\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBackend fb;
    CLI cli(&fb);
    cli.setEnv("BRIXVALE_SUPPRESS_BROWSER", "1");
    expectALogin(fb);
    auto p = cli.start({"login"});
    p->waitForErr("re-run with --device\n");
    httplib::Client client("127.0.0.1", announcedPort(fb));
    httplib::Result page = c.send(client);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->status, c.status);
    EXPECT_NE(page->body.find(c.page), std::string::npos) << page->body;
    // A refused request must not end the wait: the same client then completes it with c2.
    if (!c.handsOver) expectSuccessPage(client.Get("/?code=c2"));
    expectLoggedIn(*p, fb, c.handsOver ? "c1" : "c2");
  }
}

// The browser is the user's: the opener starts in a session of its own, so
// the Ctrl-C that the prompt suggests does not reach it, and holds nothing
// of ours, not even the connection to the backend that the login request
// left open.
TEST_F(BrowserLogin, OpenerRunsInItsOwnSessionWithOnlyTheStandardDescriptors) {
  // The opener stub execs the recording fixture, which writes what it sees of its process under
  // this prefix; exec makes the recorded process the opener itself.
  std::string dir = bvtest::makeTempDir(), prefix = dir + "/opener";
  bvtest::writeFile(dir + "/xdg-open",
                    "#!/bin/sh\nexec " BRIXVALE_TEST_DIR "/fixtures/record-process " + prefix + " true \"$@\"\n");
  chmod((dir + "/xdg-open").c_str(), 0755);
  cli_.setEnv("PATH", dir + ":" + std::getenv("PATH"));
  fb_.on("GET", "/auth/cli/start", startReply());

  auto p = startBrowser({"login"});
  // The CLI's own group and session are read while it is running, to compare with the opener's.
  auto [cliGroup, cliSession] = bvtest::processGroupAndSession(p->pid);
  std::vector<bvtest::ProcessRecord> records;
  // Polls for up to 10 seconds for the record to appear.
  for (int i = 0; i < 1000 && (records = bvtest::processRecords(prefix)).empty(); i++)
    std::this_thread::sleep_for(10ms);
  // Once the opener has been recorded the login is canceled; this test only needs the opener's
  // record.
  waitUntilCatchingSigint(p->pid);
  p->signal(SIGINT);
  EXPECT_EQ(p->wait().status, 1);

  ASSERT_EQ(records.size(), 1u);
  const bvtest::ProcessRecord& opener = records[0];
  // A different session and group mean a Ctrl-C at the terminal reaches the CLI's group, not the
  // opener.
  EXPECT_NE(opener.sid, cliSession);
  EXPECT_NE(opener.pgid, cliGroup);
  std::map<int, std::string> devNull{{0, "/dev/null"}, {1, "/dev/null"}, {2, "/dev/null"}};
  // Exactly descriptors 0, 1 and 2, all on /dev/null: no socket or file of the CLI is inherited.
  EXPECT_EQ(opener.fds, devNull);
  bvtest::removeAll(dir);
}

// The URL opener is looked up as git is: an empty or relative entry of PATH
// (the project folder, or a folder in it) is passed over, so an opener
// planted there never runs; the one further on does.
TEST_F(BrowserLogin, OpenerInTheProjectFolderIsNeverRun) {
  // ".:" and ":" put the working folder first, the second through an empty entry. "bin-rel:" is a
  // relative folder. "./bin-rel::" has both. The stub's absolute folder comes after each.
  for (const char* entries : {".:", ":", "bin-rel:", "./bin-rel::"}) {
    SCOPED_TRACE(entries);
    // A backend and a run folder for each search path; the fixture has one
    // of each for the whole test.
    FakeBackend backend;
    CLI fresh(&backend);
    fresh.unsetEnv("BRIXVALE_TOKEN");
    fresh.setEnv("PATH", std::string(entries) + opener_.dir() + ":" + std::getenv("PATH"));
    // Each CLI has its own working folder, so the mkdir never collides across the loop.
    ASSERT_EQ(::mkdir((fresh.cwd() + "/bin-rel").c_str(), 0755), 0);
    for (const std::string& planted : {fresh.cwd() + "/xdg-open", fresh.cwd() + "/bin-rel/xdg-open"}) {
      // A planted script leaves a mark file if it ever runs.
      bvtest::writeFile(planted, "#!/bin/sh\ntouch " + fresh.cwd() + "/ran\n");
      chmod(planted.c_str(), 0755);
    }
    bvtest::removeAll(opener_.log());
    backend.on("GET", "/auth/cli/start", startReply());
    auto p = fresh.start({"login"});
    p->waitForErr("re-run with --device\n");
    // The stub further on PATH received the address, so the lookup went on past the skipped
    // entries.
    EXPECT_EQ(opener_.opened(), std::string(kAuthURL) + "\n");
    // An error callback ends the login quickly once the opening has been checked.
    ASSERT_TRUE(httplib::Client("127.0.0.1", announcedPort(backend)).Get("/?error=x"));
    EXPECT_EQ(p->wait().status, 1);
    EXPECT_FALSE(bvtest::exists(fresh.cwd() + "/ran"));
  }
}

// What the backend sends to be shown, the address to visit and the code to
// enter, reaches the terminal with its controls and format characters made
// visible (a U+202E in an address would show another address).
using LoginOutput = LoginFixture;
TEST_F(LoginOutput, BackendTextCannotDriveTheTerminal) {
  // raw holds the control and format characters as sent; shown is the visible form the terminal
  // must get instead.
  const std::string raw = bvtest::kControls, shown = bvtest::kControlsShown;
  fb_.on(
      "POST", "/auth/cli/device/start",
      Reply{200, R"({"device_code":"d","user_code":")" + std::string(bvtest::kControlsJSON) +
                     R"(","verification_uri":"https://brixvale.test/)" + bvtest::kControlsJSON + R"(","interval":1})"});
  fb_.on("POST", "/auth/cli/device/token", Reply{200, R"({"status":"denied"})"});
  bvtest::Result device = cli_.run({"login", "--device"});
  EXPECT_EQ(device.status, 1);
  // Both the address and the user code come out in visible form, and the denied status ends the
  // flow.
  EXPECT_EQ(device.err, "To log in, open:\n  https://brixvale.test/" + shown + "\nand enter the code:\n\n  " + shown +
                            "\n\n" + bvtest::errorLine("the login request was denied"));

  // The same characters are put into the browser flow's address.
  fb_.on("GET", "/auth/cli/start", startReply("https://auth.brixvale.test/" + raw));
  auto p = startBrowser({"login"});
  ASSERT_TRUE(callback("/?error=x"));
  bvtest::Result browser = p->wait();
  EXPECT_EQ(browser.status, 1);
  EXPECT_EQ(browser.err,
            browserPrompt("log in", "https://auth.brixvale.test/" + shown) + bvtest::errorLine("login failed: x"));
  for (const bvtest::Result& r : {device, browser}) {
    // Checked over stdout and stderr together, so nothing raw slips through either stream.
    EXPECT_EQ(bvtest::rawControl(r.err + r.out), "");
  }
}

// What the backend sends to be shown, and a status or an error code it
// sends that ends the login, reach the terminal with their secrets masked.
// No credential is in use while logging in: the secret is a named one.
TEST_F(LoginOutput, BackendTextHidesItsSecrets) {
  // No credential is in use during login, so the secret to mask is one with a recognised name such
  // as password=.
  const std::string named = "password=" + std::string(bvtest::kSecretParts[0]);
  fb_.on("POST", "/auth/cli/device/start",
         Reply{200, R"({"device_code":"d","user_code":")" + named +
                        R"(","verification_uri":"https://brixvale.test/d?)" + named + R"(","interval":1})"});
  // The status carries the secret too, so the unknown-status error must mask it as well.
  fb_.on("POST", "/auth/cli/device/token", Reply{200, R"({"status":")" + named + R"("})"});
  bvtest::Result device = cli_.run({"login", "--device"});
  EXPECT_NE(device.err.find("unexpected device login status: "), std::string::npos) << device.err;

  fb_.on("GET", "/auth/cli/start", startReply("https://auth.brixvale.test/?" + named));
  auto p = cli_.start({"login"});
  p->waitForErr("re-run with --device\n");
  // The error is percent-encoded into the callback, so it reaches the flow decoded, with the
  // secret inside it.
  ASSERT_TRUE(callback("/?error=" + text::percentEncode(named, true)));
  bvtest::Result browser = p->wait();
  EXPECT_NE(browser.err.find("login failed: "), std::string::npos) << browser.err;
  for (const bvtest::Result& r : {device, browser}) {
    EXPECT_EQ(r.status, 1);
    // The address is still shown; only the secret part of it is masked.
    EXPECT_NE(r.err.find("https://"), std::string::npos) << r.err;
    EXPECT_EQ(bvtest::shownSecret(r.out + r.err), "") << r.out << r.err;
  }
}

// ------------------------------------------------------------------ device flow

constexpr char kDeviceStart[] =
    R"({"device_code":"dc_1","user_code":"WXYZ-1234","verification_uri":"https://brixvale.test/device",)"
    R"("verification_uri_complete":"https://brixvale.test/device?code=WXYZ-1234","interval":1,"expires_in":600})";
constexpr char kDevicePrompt[] =
    "To log in, open:\n  https://brixvale.test/device\nand enter the code:\n\n  WXYZ-1234\n\n";

using DeviceLogin = LoginFixture;

TEST_F(DeviceLogin, PollsUntilCompleteAndStoresTheLogin) {
  // Two replies are registered on the poll path, pending then complete, so the flow must poll more
  // than once before it succeeds.
  fb_.on("POST", "/auth/cli/device/start", Reply{200, kDeviceStart});
  fb_.on("POST", "/auth/cli/device/token", Reply{200, R"({"status":"pending"})"});
  fb_.on("POST", "/auth/cli/device/token",
         Reply{200, R"({"status":"complete","token":"bxv_u_fresh","user_email":"ada@example.com",)"
                    R"("conglomerate_id":"cg_1","expires_at":"2026-12-31T00:00:00Z"})"});
  fb_.on("GET", "/auth/me", Reply{200, kMe});
  fb_.on("GET", "/conglomerates/cg_1/companies", Reply{200, R"({"companies":[]})"});

  bvtest::Result r = cli_.run({"login", "--device"});

  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kBlock);
  // The prompt shows verification_uri and the user code; the company list is empty, so the
  // getting-started tail follows.
  EXPECT_EQ(r.err, std::string(kDevicePrompt) + "✓ Logged in.\n\nget started: brixvale init --name <handle>\n");
  for (const Request& req : fb_.requests()) {
    if (req.path == "/auth/cli/device/token") {
      // Each poll sends only the device code from the start reply.
      EXPECT_EQ(req.body, R"({"device_code":"dc_1"})");
    }
    if (req.path.starts_with("/auth/cli/")) {
      // No device-flow request carries credentials.
      EXPECT_FALSE(req.hasHeader("Authorization"));
    }
  }
  EXPECT_EQ(bvtest::readFile(cli_.authPath()), storedLogin(fb_));
  // The opener gets verification_uri_complete, the address with the code already in it, not the
  // one printed.
  EXPECT_EQ(opener_.opened(), "https://brixvale.test/device?code=WXYZ-1234\n");
}

// The device code goes back to the backend under its secret's name: a
// refusal that echoes it, in words, shows it masked, in the debug lines too.
TEST_F(DeviceLogin, RefusalEchoingTheDeviceCodeMasksIt) {
  // The fixture's backend is shared across both runs; routes are registered again for each.
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug);
    fb_.on("POST", "/auth/cli/device/start",
           Reply{200, R"({"device_code":"dc_Xy7Sent99","user_code":"WXYZ-1234","interval":1})"});
    fb_.on("POST", "/auth/cli/device/token", Reply{400, R"({"detail":"no device dc_Xy7Sent99 pending"})"});
    std::vector<std::string> argv = {"login", "--device"};
    if (debug) argv.emplace_back("--debug");
    bvtest::Result r = cli_.run(argv);
    EXPECT_EQ(r.status, 1);
    // The text after the last "\n{" is the final error line, so any debug lines before it are left
    // out of the comparison.
    EXPECT_EQ(r.err.substr(r.err.rfind("\n{") + 1),
              bvtest::errorLine(R"(backend returned status 400: {"detail":"no device <redacted> pending"})"));
    // The device code appears nowhere in stderr, debug lines included.
    EXPECT_EQ(r.err.find("Xy7Sent99"), std::string::npos) << r.err;
    // Response debug lines appear only when --debug is given.
    EXPECT_EQ(r.err.find("[debug] Response: ") != std::string::npos, debug) << r.err;
  }
}

TEST_F(DeviceLogin, ChosenBySwitchesOrARemoteSession) {
  // A remote session switches to the device flow with a notice naming the right command; an
  // explicit --device or --no-browser switches without a notice, even over SSH.
  struct {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string notice;  // before the device flow starts
  } cases[] = {
      {{"login"},
       {{"SSH_TTY", "/dev/pts/1"}},
       "No local browser detected (remote/SSH session) — using device flow (`brixvale login --device`).\n"},
      {{"signup"},
       {{"SSH_CONNECTION", "10.0.0.1 5 10.0.0.2 22"}},
       "No local browser detected (remote/SSH session) — using device flow (`brixvale signup --device`).\n"},
      {{"login", "--device"}, {{"SSH_CLIENT", "10.0.0.1 5 22"}}, ""},
      {{"signup", "--no-browser"}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.notice);
    FakeBackend fb;
    CLI cli(&fb);
    for (const auto& [k, v] : c.env) cli.setEnv(k, v);
    // The start fails at once, so each case ends right after its choice of flow shows.
    fb.on("POST", "/auth/cli/device/start", Reply{500, "boom"});
    bvtest::Result r = cli.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.notice + "{\"error\":\"starting device login: backend returned status 500: boom\"}\n");
  }
}

TEST_F(DeviceLogin, InterruptCancelsAndKeepsTheStoredLogin) {
  cli_.storeLogin(kEarlierLogin);
  // An hour's interval keeps the flow in its first wait, where the signal must cut it short.
  fb_.on("POST", "/auth/cli/device/start", Reply{200, R"({"device_code":"d","interval":3600})"});
  auto p = cli_.start({"login", "--no-browser"});
  // The start reply has no user code, so the prompt ends with an empty code line; this waits for
  // it.
  p->waitForErr("and enter the code:\n\n  \n\n");
  waitUntilCatchingSigint(p->pid);
  p->signal(SIGINT);
  bvtest::Result r = p->wait();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.ends_with("{\"error\":\"login canceled\"}\n")) << r.err;
  EXPECT_EQ(bvtest::readFile(cli_.authPath()), kEarlierLogin);
}

// The device flow in this process, on a clock that moves only when waited on.
class FakeClock final : public login::PollClock {
 public:
  // Time moves only when sleepUntil is called, so each poll interval is observed exactly rather
  // than waited out.
  std::chrono::steady_clock::time_point now() override { return t_; }
  bool sleepUntil(std::chrono::steady_clock::time_point deadline) override {
    // interruptAt is an index into the waits: the wait with that index returns false as Ctrl-C
    // would, before it is recorded. -1 never matches, since the size is at least 0.
    if (static_cast<int>(waits.size()) == interruptAt) return false;
    // Waits are recorded in whole seconds, truncated by duration_cast.
    waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(deadline - t_).count());
    // The clock jumps to the deadline, so now() afterwards equals the deadline and no real time
    // passes.
    t_ = deadline;
    return true;
  }
  std::vector<int64_t> waits;  // seconds
  // Stays -1 in most cases, so no wait is interrupted.
  int interruptAt = -1;        // the wait Ctrl-C ends

 private:
  std::chrono::steady_clock::time_point t_{};
};

TEST(DeviceFlow, PollingRules) {
  constexpr char kComplete[] =
      R"({"status":"complete","token":"bxv_u_d","user_email":"d@example.com","conglomerate_id":"cg_9"})";
  constexpr char kPending[] = R"({"status":"pending"})";
  struct Poll {
    Reply reply;
    // The same reply is served this many times in a row.
    int times = 1;
  };
  // clang-format off
  struct {
    std::string name;
    std::string start;
    std::vector<Poll> polls;
    std::string error;  // "" for success
    std::vector<int64_t> waits;
    bool signup = false;
    bool debug = false;
    int interruptAt = -1;
  } cases[] = {
      {"slow_down adds five seconds each time", R"({"device_code":"d","interval":1,"expires_in":600})",
       {{Reply{200, kPending}}, {Reply{200, R"({"status":"slow_down"})"}, 2}, {Reply{200, kComplete}}}, "",
       {1, 1, 6, 11}},
      {"defaults: every 5 seconds for 60 seconds", R"({"device_code":"d"})", {{Reply{200, kPending}, 12}},
       "device authorization timed out; run `brixvale login` again", std::vector<int64_t>(13, 5)},
      {"zero interval and a short lifetime take the defaults", R"({"interval":0,"expires_in":30})",
       {{Reply{200, kPending}, 12}}, "device authorization timed out; run `brixvale signup` again",
       std::vector<int64_t>(13, 5), true},
      {"a negative interval takes the default", R"({"interval":-4,"expires_in":61})",
       {{Reply{200, kPending}, 12}}, "device authorization timed out; run `brixvale login` again",
       std::vector<int64_t>(13, 5)},
      {"denied", R"({"interval":1})", {{Reply{200, R"({"status":"denied"})"}}}, "the login request was denied", {1}},
      {"expired", R"({"interval":2})", {{Reply{200, R"({"status":"expired"})"}}},
       "the device code expired; run `brixvale signup` again", {2}, true},
      {"status in upper case", R"({"interval":1})", {{Reply{200, R"({"status":"COMPLETE"})"}}},
       "unexpected device login status: COMPLETE", {1}},
      {"no status", R"({"interval":1})", {{Reply{200, "{}"}}}, "unexpected device login status: ", {1}},
      {"a refusal ends the flow", R"({"interval":1})", {{Reply{429, R"({"device_code":"d"})"}}},
       R"(backend returned status 429: {"device_code":"<redacted>"})", {1}},
      {"a 2xx reply that is not an object ends the flow", R"({"interval":1})", {{Reply{200, "[]"}}},
       "failed to decode response: expected a JSON object", {1}},
      {"server faults are retried", R"({"interval":1})",
       {{Reply{503, "busy"}}, {Reply{500, "oops"}}, {Reply{200, kComplete}}}, "", {1, 1, 1}, false, true},
      {"interrupted", R"({"interval":1})", {{Reply{200, kPending}}}, "login canceled", {1}, false, false, 1},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Each case gets a fresh backend, home folder and clock.
    SCOPED_TRACE(c.name);
    FakeBackend fb;
    std::string home = bvtest::makeTempDir();
    EnvGuard env;
    // The flow runs in this process, so its backend and home are set through the environment; the
    // temporary home keeps anything it writes out of the real one.
    env.set("BRIXVALE_BACKEND_URL", fb.url().c_str());
    env.set("HOME", home.c_str());
    env.set("BRIXVALE_SUPPRESS_BROWSER", "1");
    fb.on("POST", "/auth/cli/device/start", Reply{200, c.start});
    // Poll replies are registered in the order the flow should meet them. In the slow_down case
    // the interval goes 1, 1, 1+5 = 6, 6+5 = 11, matching the waits {1, 1, 6, 11}.
    for (const Poll& p : c.polls) fb.on("POST", "/auth/cli/device/token", p.reply, p.times);
    FakeClock clock;
    clock.interruptAt = c.interruptAt;
    // client::Debug is global, so it is set per case and reset right after the call, or a debug
    // case would leak into the ones after it.
    client::Debug = c.debug;

    // The flow writes its notices and debug lines to this process's stderr, so they are captured
    // here.
    testing::internal::CaptureStderr();
    auto r =
        login::deviceLogin({c.signup ? "signup" : "login", c.signup ? "sign up" : "log in", "", "", c.signup}, &clock);
    std::string err = testing::internal::GetCapturedStderr();
    client::Debug = false;

    // Each poll follows a wait. With no interval and no lifetime, 5 s and 60 s apply: thirteen
    // 5-second waits, 65 s on the fake clock, before the timeout. An interval of 0 or less and a
    // 30-second lifetime give the same waits.
    EXPECT_EQ(clock.waits, c.waits);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->token, "bxv_u_d");
      EXPECT_EQ(r->userEmail, "d@example.com");
      EXPECT_EQ(r->conglomerateID, "cg_9");
      // kComplete has no expires_at, so none is set.
      EXPECT_FALSE(r->expiresAt.has_value());
      // env and backend URL are filled in from this run's setup, not from the poll reply.
      EXPECT_EQ(r->env, "dev");
      EXPECT_EQ(r->backendURL, fb.url());
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
    }
    // The retry line appears only in the debug case; a 503 without debug is retried silently, and
    // no other case produces the line.
    EXPECT_EQ(
        err.find("[debug] device poll error (will retry): backend returned status 503: busy\n") != std::string::npos,
        c.debug);
    // The temporary home is removed per case, after the flow has finished with it.
    bvtest::removeAll(home);
  }
}

}  // namespace
