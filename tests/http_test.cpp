// The HTTP layer's transfer, through the client and alone: redirects and
// the credentials they keep, requests sent once, compressed replies and the
// limit on a decoded body.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/version.h"
#include "cmd/cmd.h"
#include "http/http.h"
#include "support/client_fixture.h"
#include "support/harness.h"
#include "support/tls_server.h"
#include "text/text.h"

namespace {

using namespace bvtest;

// The roads a reply takes: a tool call and a JSON call (the binary against
// the server), a download (the storage being the server) and an event
// stream (the client in this process). Each runs against a server that
// answers with `reply` and gives the error it reported, "" when it took
// the reply; a failure printed and wrote nothing, a success delivered
// `body`, the JSON text of a created token.
struct Road {
  std::string name;
  std::string prefix;      // of the road's transport failure
  std::string readPrefix;  // of a failure once the headers were taken,
  std::string readSuffix;  // and what follows it
  std::function<std::string(const std::string& reply, const std::string& body)> run;
};

// The binary run with `args` against a server that answers with `reply`.
bvtest::Result runAgainst(const std::string& reply, const std::vector<std::string>& args) {
  RawServer server(reply, false);
  CLI cli;
  cli.setEnv("BRIXVALE_BACKEND_URL", server.url());
  return cli.run(args);
}

std::string reportedError(const bvtest::Result& r) {
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  return parseJSON(r.err).str("error");
}

class HTTP : public ClientFixture {
 protected:
  std::vector<Road> roads();
  // The roads, and three more through the binary: whoami, a device login's
  // poll and the event stream that `init --wait` follows.
  std::vector<Road> everyRoad();
};

TEST_F(HTTP, RedirectsKeepCredentialsOnlyOnTheSameOrigin) {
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
    EXPECT_EQ(r.header("User-Agent"), cat({"brixvale-cli/", client::Version}));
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

TEST_F(HTTP, RedirectLimitAndSchemes) {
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
TEST_F(HTTP, ChangingRequestsAreSentOnce) {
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
TEST_F(HTTP, CommandsSendAChangeOnce) {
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
    CLI cli;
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
  CLI cli;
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

TEST_F(HTTP, CompressedRepliesAreDecoded) {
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

// Every coding a reply names is undone, the last applied first; a reply in
// a coding the client cannot undo is refused, and a broken one is a read
// failure: coded bytes are never taken for the body.
TEST_F(HTTP, EveryContentCodingIsUndoneOrRefused) {
  const std::string body = R"({"a":"b"})";
  const std::string gz = bvtest::compressed(body, 31);
  std::string corrupt = gz;
  corrupt[12] = static_cast<char>(corrupt[12] ^ 0xff);
  auto cannot = [](const std::string& c) {
    return "failed to read response: reply has a content coding the client cannot undo: \"" + c + "\"";
  };
  const std::string broken = "failed to read response: Error while processing content unencoding: ";
  struct Case {
    std::string what;
    std::vector<std::string> encodings;  // one header line each
    std::string sent;
    std::string want, error;  // the body taken, or the error
  };
  const std::vector<Case> cases = {
      {"utf-8", {"utf-8"}, body, "", cannot("utf-8")},
      {"binary", {"binary"}, body, "", cannot("binary")},
      {"aws-chunked", {"aws-chunked"}, body, "", cannot("aws-chunked")},
      {"compress", {"compress"}, body, "", cannot("compress")},
      {"unknown, upper case", {"X-UNKNOWN"}, body, "", cannot("X-UNKNOWN")},
      {"identity then an unknown one", {"identity, foo"}, body, "", cannot("foo")},
      {"br, not asked for", {"br"}, "\x0b\x03\x80{}\x03", "", cannot("br")},
      {"gzip, then br", {"gzip, br"}, gz, "", cannot("br")},
      {"identity", {"identity"}, body, body, ""},
      {"gzip twice", {"gzip, gzip"}, bvtest::compressed(gz, 31), body, ""},
      {"gzip on two lines", {"gzip", "gzip"}, bvtest::compressed(gz, 31), body, ""},
      {"deflate, then gzip", {"deflate", "gzip"}, bvtest::compressed(bvtest::compressed(body, 15), 31), body, ""},
      {"gzip", {"gzip"}, gz, body, ""},
      {"gzip in upper case", {"GZIP"}, gz, body, ""},
      {"x-gzip", {"x-gzip"}, gz, body, ""},
      {"deflate", {"deflate"}, bvtest::compressed(body, 15), body, ""},
      {"raw deflate", {"Deflate"}, bvtest::compressed(body, -15), body, ""},
      {"corrupt gzip", {"gzip"}, corrupt, "", broken + "incorrect data check"},
      {"gzip cut short", {"gzip"}, gz.substr(0, gz.size() - 4), "", broken + "unexpected end of compressed data"},
      {"gzip twice, once only", {"gzip, gzip"}, gz, "", broken + "incorrect header check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(c.sent.size()) + "\r\n";
    for (const std::string& e : c.encodings) head += "Content-Encoding: " + e + "\r\n";
    RawServer server(head + "Connection: close\r\n\r\n" + c.sent, false);
    auto r = clientFor(server.url()).DoRaw("GET", "/x", nullptr);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.body, c.want);
    // Only the codings decoded here are asked for.
    EXPECT_NE(server.request().find("\r\nAccept-Encoding: gzip, deflate\r\n"), std::string::npos);
  }

  // End to end, a tool's reply in a coding the client cannot undo is not
  // printed.
  FakeBackend backend;
  backend.on("POST", "/internal/tools/t/execute",
             Reply{200, body, {{"Content-Encoding", "utf-8"}}, "application/octet-stream"});
  CLI cli(&backend);
  bvtest::Result r = cli.run({"tool", "exec", "t"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, errorLine(cannot("utf-8")));
}

// The limit on a decoded body, at the HTTP layer, with a small limit.
TEST_F(HTTP, BodyLimitAppliesAsTheBytesArrive) {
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

std::vector<Road> HTTP::roads() {
  return {
      {"tool call", "request failed: ", "failed to read response: ", "",
       [](const std::string& reply, const std::string& body) -> std::string {
         bvtest::Result r = runAgainst(reply, {"tool", "exec", "t"});
         if (r.status != 0 || !r.err.empty()) return reportedError(r);
         EXPECT_EQ(r.out, body + "\n");
         return "";
       }},
      {"JSON call", "request failed: ", "failed to read response: ",
       "; the token may have been created anyway: find it with `brixvale token list` and remove it with `brixvale "
       "token revoke`",
       [](const std::string& reply, const std::string& body) -> std::string {
         bvtest::Result r = runAgainst(reply, {"token", "create", "--json"});
         if (r.status != 0) return reportedError(r);
         EXPECT_EQ(parseJSON(r.out).str("token"), parseJSON(body).str("token"));
         return "";
       }},
      {"download", "download failed for \"a.txt\": ", "failed to write \"a.txt\": ", "",
       [](const std::string& reply, const std::string& body) -> std::string {
         RawServer storage(reply, false);
         FakeBackend backend;
         backend.onTool("download_file",
                        R"({"success":true,"result":{"path":"a.txt","url":")" + storage.url() + R"(/f"}})");
         CLI cli(&backend);
         bvtest::Result r = cli.run({"files", "get", "a.txt"});
         if (r.status != 0) {
           EXPECT_EQ(bvtest::listDir(cli.cwd()), std::vector<std::string>{});
           return reportedError(r);
         }
         EXPECT_EQ(bvtest::readFile(cli.cwd() + "/a.txt"), body);
         return "";
       }},
      {"event stream", "stream request failed: ", "stream ended: ", "",
       [this](const std::string& reply, const std::string&) -> std::string {
         RawServer server(reply, false);
         Seen seen;
         util::Status s = clientFor(server.url()).StreamSSE("/events", std::chrono::seconds(30), seen.handler);
         EXPECT_EQ(seen.events, std::vector<std::string>{});
         return s ? "" : s.error();
       }},
  };
}

// The text inside a wrapper around an error, or the whole error when it is
// not wrapped so.
std::string unwrapped(const std::string& error, const std::string& before, const std::string& after) {
  if (!error.starts_with(before) || !error.ends_with(after)) return error;
  return error.substr(before.size(), error.size() - before.size() - after.size());
}

// The error a run printed on the last line of its standard error.
std::string lastErrorLine(const bvtest::Result& r) {
  EXPECT_EQ(r.status, 1) << r.err;
  std::string err = r.err;
  if (!err.empty() && err.back() == '\n') err.pop_back();
  return parseJSON(err.substr(err.rfind('\n') + 1)).str("error");
}

std::vector<Road> HTTP::everyRoad() {
  std::vector<Road> all = roads();
  all.push_back({"whoami", "request failed: ", "failed to read response: ", "",
                 [](const std::string& reply, const std::string&) -> std::string {
                   bvtest::Result r = runAgainst(reply, {"whoami", "--json"});
                   if (r.status == 0) return "";
                   return unwrapped(reportedError(r), "credential invalid or expired (", "); run `brixvale login`");
                 }});
  // A poll whose reply was read whole reaches the flow, which finds no
  // status in the body.
  all.push_back({"device login poll", "request failed: ", "failed to read response: ", "",
                 [](const std::string& reply, const std::string&) -> std::string {
                   ScriptedServer server(
                       {keepAlive("200 OK", R"({"device_code":"dc_1","user_code":"WXYZ-1234",)"
                                            R"("verification_uri":"https://brixvale.test/device","interval":1,)"
                                            R"("expires_in":600})"),
                        reply},
                       true);
                   CLI cli;
                   cli.setEnv("BRIXVALE_BACKEND_URL", server.url());
                   cli.unsetEnv("BRIXVALE_TOKEN");
                   bvtest::Result r = cli.run({"login", "--device"});
                   const std::string error = lastErrorLine(r);
                   return error == "unexpected device login status: " ? "" : error;
                 }});
  // The stream's failure is a warning: the birth itself went through.
  all.push_back({"init --wait stream", "stream request failed: ", "stream ended: ", "",
                 [](const std::string& reply, const std::string&) -> std::string {
                   ScriptedServer server(
                       {keepAlive("200 OK", R"({"conglomerate_id":"cg1"})"),
                        keepAlive("201 Created", R"({"id":"c1","name":"Tea Shop","handle":"tea","status":"paused"})"),
                        keepAlive("200 OK", R"({"resources":[{"type":"github_repo","status":"active"},)"
                                            R"({"type":"neon_database","status":"active"},)"
                                            R"({"type":"vercel_project","status":"active"}]})"),
                        keepAlive("200 OK", R"({"session":{"id":"s1"},"turn":{"id":"t1","status":"running"}})"), reply},
                       true);
                   CLI cli;
                   cli.setEnv("BRIXVALE_BACKEND_URL", server.url());
                   bvtest::Result r = cli.run({"init", "--idea", "tea", "--no-clone", "--paused", "--wait"});
                   EXPECT_EQ(r.status, 0) << r.err;
                   EXPECT_EQ(server.arrivals().back().request, "GET /sessions/s1/stream");
                   const std::string warning = "warning: stopped following the first pass: ";
                   const size_t at = r.err.find(warning);
                   if (at == std::string::npos) return "";
                   const size_t from = at + warning.size();
                   return r.err.substr(from, r.err.find('\n', from) - from);
                 }});
  return all;
}

constexpr char kCreated[] = R"({"name":"ci","token":"bxv_u_made"})";

// A reply on one road, directly and through a 302 to a server that sends
// it: refused with `fault` both ways (once its head was taken when `read`),
// or taken when it is "".
void expectDirectAndRedirected(const Road& road, const std::string& reply, const std::string& body,
                               const std::string& fault, bool read = false) {
  const std::string want = fault.empty() ? "" : read ? road.readPrefix + fault + road.readSuffix : road.prefix + fault;
  EXPECT_EQ(road.run(reply, body), want);
  RawServer target(reply, false);
  EXPECT_EQ(road.run("HTTP/1.1 302 Found\r\nLocation: " + target.url() +
                         "/next\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                     body),
            want)
      << "through a redirect";
}

// The tests that run on every road, one road each: a road through the
// device login waits a second for each poll.
const char* const kEveryRoad[] = {"ToolCall", "JSONCall",        "Download",      "EventStream",
                                  "Whoami",   "DeviceLoginPoll", "InitWaitStream"};

class EveryRoad : public HTTP, public ::testing::WithParamInterface<size_t> {
 protected:
  Road road() {
    std::vector<Road> all = everyRoad();
    EXPECT_EQ(all.size(), std::size(kEveryRoad));
    return all.at(GetParam());
  }
};

INSTANTIATE_TEST_SUITE_P(HTTP, EveryRoad, ::testing::Range<size_t>(0, std::size(kEveryRoad)),
                         [](const ::testing::TestParamInfo<size_t>& info) { return kEveryRoad[info.param]; });

// A reply whose header block never ended (the connection closed first) is
// a transport failure, whatever came before: nothing of it is taken.
TEST_F(HTTP, ReplyCutInsideItsHeadersFails) {
  const std::string fault = "reply ended before the end of its headers";
  struct Case {
    std::string what, reply;
    bool redirected;  // reached through a redirect followed
  };
  const Case cases[] = {
      {"cut inside a line", "HTTP/1.1 200 OK\r\nContent-Type: applic", false},
      {"every line, no empty one", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n", false},
      {"the status line alone", "HTTP/1.1 200 OK\r\n", false},
      {"after an interim response", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Type: appl", false},
      {"a redirect cut", "HTTP/1.1 307 Temporary Redirect\r\nLocation: /next\r\n", false},
      {"after a redirect followed", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n", true},
  };
  for (const Road& road : roads()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(road.name + ": " + c.what);
      if (!c.redirected) {
        EXPECT_EQ(road.run(c.reply, kCreated), road.prefix + fault);
        continue;
      }
      RawServer target(c.reply, false);
      EXPECT_EQ(road.run("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + target.url() +
                             "/next\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                         kCreated),
                road.prefix + fault);
    }
  }
}

// Content-Length fields that contradict one another, or a value that is
// not one number, fail the reply before a byte of it is taken; the same
// value repeated is one length.
TEST_F(HTTP, ContradictingContentLengthFails) {
  const std::string body = kCreated;
  const std::string n = std::to_string(body.size()), less = std::to_string(body.size() - 4);
  const std::string conflict = "reply has conflicting Content-Length values " + less + " and " + n;
  auto invalid = [](const std::string& value) { return "reply has an invalid Content-Length: " + text::quote(value); };
  struct Case {
    std::string what;
    std::vector<std::string> lengths;  // one field each
    std::string fault;                 // "": the reply is taken
  };
  const Case cases[] = {
      {"two values in one field", {less + ", " + n}, conflict},
      {"two fields", {less, n}, conflict},
      {"two fields, the larger first", {n, less}, "reply has conflicting Content-Length values " + n + " and " + less},
      {"two numbers without a comma", {"3 4"}, invalid("3 4")},
      {"an empty element", {n + ","}, invalid(n + ",")},
      {"a sign", {"+" + n}, invalid("+" + n)},
      {"a parameter", {n + ";x"}, invalid(n + ";x")},
      {"beyond any size", {"99999999999999999999999"}, invalid("99999999999999999999999")},
      {"one value", {n}, ""},
      {"the same value twice in one field", {n + ", " + n}, ""},
      {"the same value in two fields", {n, n}, ""},
      {"the same value with a leading zero", {n, "0" + n}, ""},
  };
  for (const Road& road : roads()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(road.name + ": " + c.what);
      std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
      for (const std::string& length : c.lengths) reply += "Content-Length: " + length + "\r\n";
      EXPECT_EQ(road.run(reply + "Connection: close\r\n\r\n" + body + "trailing bytes", body),
                c.fault.empty() ? "" : road.prefix + c.fault);
    }
  }
}

// A head is read as libcurl reads it, which cuts the body at the last
// length it met: only its first line is a status line, a new head begins
// only after an interim one ended, and a length is never folded (libcurl
// reads its first line alone), while a field libcurl leaves alone may be.
// So the lengths are seen together, and a fold never shows libcurl a
// length that is not seen here.
TEST_F(HTTP, HeadIsReadWhole) {
  const std::string body = kCreated;
  const std::string n = std::to_string(body.size());
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
  const std::string conflict = "reply has conflicting Content-Length values " + n + " and 5";
  const std::string folded = "reply has a Content-Length field folded onto another line";
  struct Case {
    std::string what, head;  // without the line that ends it
    std::string fault;       // "": the reply is taken
  };
  const Case cases[] = {
      {"a field named like a version between two lengths",
       ok + "Content-Length: " + n + "\r\nHTTP/2: 1\r\nContent-Length: 5\r\n", conflict},
      {"an interim head, then the final one",
       "HTTP/1.1 100 Continue\r\nX-Note: 1\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + ok +
           "Content-Length: " + n + "\r\n",
       ""},
      {"a length folded with a blank", ok + "Content-Length: 5\r\n " + n + "\r\n", folded},
      {"a length folded with a tab", ok + "Content-Length: 5\r\n\t\t" + n + " \r\n", folded},
      {"a length folded after its value", ok + "Content-Length: " + n + "\r\n , 5\r\n", folded},
      {"a fold that adds nothing", ok + "Content-Length: " + n + "\r\n \t\r\n", folded},
      // libcurl refuses it: it unfolds fields into a store of its own too,
      // where this one has nothing to continue. On the download road it
      // comes on the second transfer of the run.
      {"a fold before the first field", "HTTP/1.1 200 OK\r\n X-Note: a\r\nContent-Length: " + n + "\r\n",
       "A libcurl function was given a bad argument"},
      {"a length in the fold of another field", ok + "X-Note: a\r\n Content-Length: 5\r\nContent-Length: " + n + "\r\n",
       ""},
  };
  for (const Road& road : roads()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(road.name + ": " + c.what);
      EXPECT_EQ(road.run(c.head + "Connection: close\r\n\r\n" + body + "trailing bytes", body),
                c.fault.empty() ? "" : road.prefix + c.fault);
    }
  }
}

// A status line must be HTTP's (see head.h). libcurl takes each of these
// for a status, most of them for a 200: on every road, reached directly or
// through a redirect, the reply is refused and nothing of it is taken.
TEST_F(HTTP, StatusLineThatIsNotHTTPsFails) {
  const std::string body = kCreated;
  const std::string rest = "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\nConnection: close\r\n\r\n" + body;
  struct Case {
    std::string what, reply;
    std::string fault;  // "": the reply is taken
  };
  auto invalid = [](const std::string& line) { return "reply has an invalid status line: " + text::quote(line); };
  const Case cases[] = {
      {"an upstream's failure in lower case",
       "http/1.1 500 Internal Server Error\r\nContent-Length: 21\r\n\r\nupstream timed out!!\n",
       invalid("http/1.1 500 Internal Server Error")},
      {"a refusal in lower case", "http/1.1 401 Unauthorized" + rest, invalid("http/1.1 401 Unauthorized")},
      {"a missing file in lower case", "http/1.1 404 Not Found" + rest, invalid("http/1.1 404 Not Found")},
      {"mixed case", "Http/1.1 503 Service Unavailable" + rest, invalid("Http/1.1 503 Service Unavailable")},
      {"no blank after the status", "HTTP/1.1 200OK" + rest, invalid("HTTP/1.1 200OK")},
      {"a tab after the status", "HTTP/1.1 500\tInternal Server Error" + rest,
       invalid("HTTP/1.1 500\tInternal Server Error")},
      {"HTTP/1.0", "HTTP/1.0 200 OK" + rest, ""},
      {"no reason", "HTTP/1.1 200" + rest, ""},
  };
  for (const Road& road : roads()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(road.name + ": " + c.what);
      expectDirectAndRedirected(road, c.reply, body, c.fault);
    }
  }

  // whoami's identity block is not printed from a refusal.
  const bvtest::Result r = runAgainst(
      "http/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"
      R"({"subject_type":"user","email":"ada@example.com"})",
      {"whoami"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, errorLine("credential invalid or expired (request failed: " + invalid("http/1.1 401 Unauthorized") +
                             "); run `brixvale login`"));
}

// libcurl reads the fields that frame a body, name a redirect's target or
// keep a connection from their first line alone: a fold of one is refused
// on every road, before a byte of the body or a redirect is taken. A
// redirect's trailers are no head of its own.
TEST_F(HTTP, FoldOfAFieldLibcurlReadsFails) {
  const std::string body = kCreated;
  const std::string chunked = text::sprintf("%zx\r\n", body.size()) + body + "\r\n0\r\n\r\n";
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
  auto folded = [](const std::string& name) { return "reply has a " + name + " field folded onto another line"; };
  struct Case {
    std::string what;
    std::string reply;  // "{target}": the address of a server that answers with the body
    std::string fault;  // "": the reply is taken, from the target when it names one
  };
  const Case cases[] = {
      {"a chunked body's Transfer-Encoding folded",
       ok + "Transfer-Encoding:\r\n chunked\r\nConnection: close\r\n\r\n" + chunked, folded("Transfer-Encoding")},
      {"a fold of Transfer-Encoding that adds nothing",
       ok + "Transfer-Encoding: chunked\r\n \r\nConnection: close\r\n\r\n" + chunked, folded("Transfer-Encoding")},
      {"Connection folded",
       ok + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection:\r\n close\r\n\r\n" + body,
       folded("Connection")},
      {"a redirect's Location folded",
       "HTTP/1.1 302 Found\r\nLocation: {target}/wrong\r\n /right\r\nContent-Length: 0\r\nConnection: "
       "close\r\n\r\n",
       folded("Location")},
      {"a chunked redirect with trailers",
       "HTTP/1.1 302 Found\r\nLocation: {target}/next\r\nTransfer-Encoding: chunked\r\nConnection: "
       "close\r\n\r\n5\r\nmoved\r\n0\r\nX-Checksum: 1\r\nContent-Length: 5\r\n\r\n",
       ""},
  };
  for (const Road& road : roads()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(road.name + ": " + c.what);
      RawServer target(keepAlive("200 OK", body, "Connection: close\r\n"), false);
      std::string reply = c.reply;
      if (size_t at = reply.find("{target}"); at != std::string::npos) reply.replace(at, 8, target.url());
      EXPECT_EQ(road.run(reply, body), c.fault.empty() ? "" : road.prefix + c.fault);
      if (!c.fault.empty()) {
        EXPECT_EQ(target.request(), "");
      }
    }
  }
}

// libcurl takes a body as chunked only when Transfer-Encoding names
// "chunked" alone, and passes one in any other coding through untouched,
// framing and all; it reads no field whose name has a blank before its
// colon. On every road, reached directly or through a redirect, such a
// reply is refused, and a redirect that names one is not followed.
TEST_F(HTTP, TransferCodingOtherThanChunkedFails) {
  const std::string body = kCreated;
  auto chunked = [](const std::string& data) { return text::sprintf("%zx\r\n", data.size()) + data + "\r\n0\r\n\r\n"; };
  const std::string gz = bvtest::compressed(body, 31);
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
  auto other = [](const std::string& value) {
    return "reply has a Transfer-Encoding other than chunked: " + text::quote(value);
  };
  auto blank = [](const std::string& name) {
    return "reply has a blank between a field's name and its colon: " + text::quote(name);
  };
  struct Case {
    std::string what, reply;
    std::string fault;  // "": the reply is taken
  };
  const Case cases[] = {
      {"a parameter", ok + "Transfer-Encoding: chunked;q=1\r\n\r\n" + chunked(body), other("chunked;q=1")},
      {"a longer name", ok + "Transfer-Encoding: xchunked\r\n\r\n" + chunked(body), other("xchunked")},
      {"quoted", ok + "Transfer-Encoding: \"chunked\"\r\n\r\n" + chunked(body), other("\"chunked\"")},
      {"gzip, then chunked", ok + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunked(gz), other("gzip, chunked")},
      {"gzip alone", ok + "Transfer-Encoding: gzip\r\nConnection: close\r\n\r\n" + gz, other("gzip")},
      {"gzip and chunked on two lines",
       ok + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(gz), other("gzip")},
      {"chunked twice", ok + "Transfer-Encoding: chunked, chunked\r\n\r\n" + chunked(chunked(body)),
       "reply has a Transfer-Encoding that names chunked twice"},
      {"a blank before the colon", ok + "Transfer-Encoding : chunked\r\nConnection: close\r\n\r\n" + chunked(body),
       blank("Transfer-Encoding ")},
      {"a blank before a length's colon",
       ok + "Content-Length : " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body,
       blank("Content-Length ")},
      {"chunked in capitals, with blanks around", ok + "Transfer-Encoding: \t CHUNKED \t\r\n\r\n" + chunked(body), ""},
      {"chunked and an empty element", ok + "Transfer-Encoding: chunked,\r\n\r\n" + chunked(body), ""},
  };
  for (const Road& road : roads()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(road.name + ": " + c.what);
      expectDirectAndRedirected(road, c.reply, body, c.fault);
    }
    // A redirect in a coding libcurl passes through is not followed.
    SCOPED_TRACE(road.name + ": a redirect");
    RawServer target(keepAlive("200 OK", body, "Connection: close\r\n"), false);
    EXPECT_EQ(road.run("HTTP/1.1 302 Found\r\nLocation: " + target.url() +
                           "/next\r\nTransfer-Encoding: xchunked\r\nConnection: close\r\n\r\n" + chunked("moved"),
                       body),
              road.prefix + other("xchunked"));
    EXPECT_EQ(target.request(), "");
  }
}

// A length libcurl cannot hold (above 2^63 - 1) it takes for none, and it
// reads to the close: refused on every road. And whatever libcurl read, a
// body is as long as its head said: a chunked body that ends short of the
// length beside it is a body that broke off.
TEST_F(HTTP, BodyIsAsLongAsItsLength) {
  const std::string body = kCreated;
  auto invalid = [](const std::string& value) { return "reply has an invalid Content-Length: " + text::quote(value); };
  const std::string cut = body.substr(0, 11);
  struct Case {
    std::string what, reply;
    std::string fault, readFault;  // both "": the reply is taken
  };
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
  const std::string closing = "Connection: close\r\n\r\n";
  const std::string n = std::to_string(body.size());
  const Case cases[] = {
      {"2^63", ok + "Content-Length: 9223372036854775808\r\n" + closing + cut, invalid("9223372036854775808"), ""},
      {"2^64 - 1", ok + "Content-Length: 18446744073709551615\r\n" + closing + cut, invalid("18446744073709551615"),
       ""},
      {"2^63 beside the length", ok + "Content-Length: " + n + ", 9223372036854775808\r\n" + closing + body,
       invalid(n + ", 9223372036854775808"), ""},
      {"a chunked body short of its length",
       ok + "Content-Length: " + n + "\r\nTransfer-Encoding: chunked\r\n\r\n" + text::sprintf("%zx\r\n", cut.size()) +
           cut + "\r\n0\r\n\r\n",
       "",
       text::sprintf("reply has a body of %zu bytes, not the %zu its Content-Length gave", cut.size(), body.size())},
      {"a chunked body as long as its length",
       ok + "Content-Length: " + n + "\r\nTransfer-Encoding: chunked\r\n\r\n" + text::sprintf("%zx\r\n", body.size()) +
           body + "\r\n0\r\n\r\n",
       "", ""},
      {"a chunked body longer than its length",
       ok + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n2c\r\n" +
           R"({"name":"ci","token":"bxv_u_made","n":"123"})" + "\r\n0\r\n\r\n",
       "", "reply has a body of 44 bytes, not the 5 its Content-Length gave"},
  };
  for (const Road& road : roads()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(road.name + ": " + c.what);
      const std::string want = !c.fault.empty()       ? road.prefix + c.fault
                               : !c.readFault.empty() ? road.readPrefix + c.readFault + road.readSuffix
                                                      : "";
      EXPECT_EQ(road.run(c.reply, body), want);
    }
  }
}

// A chunked body is read strictly (see http/chunked.h): libcurl takes
// "0x..." for the last chunk and the rest for trailers, and would hand on
// a body cut where the server did not end it. On every road, reached
// directly or through a redirect, such a body is refused once its head was
// taken, and nothing of it is kept; a body in chunks that are right is
// taken, whatever libcurl makes of their sizes, and so are its codings.
TEST_P(EveryRoad, ChunksAreReadStrictly) {
  const std::string body = kCreated;
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n";
  auto chunk = [](const std::string& data) { return text::sprintf("%zx\r\n", data.size()) + data + "\r\n"; };
  auto sizeLine = [](const std::string& shown) {
    return "reply has an invalid chunk size line: " + text::quote(shown);
  };
  const std::string zeros(20, '0');
  const std::string gz = bvtest::compressed(body, 31), gzgz = bvtest::compressed(gz, 31);
  struct Case {
    std::string what, reply;
    std::string fault;  // "": the reply is taken
  };
  const Case cases[] = {
      {"0x: read by libcurl as the last chunk",
       ok + "\r\n" + chunk(body.substr(0, 5)) + "0xac\r\n" + R"({"pad":")" + std::string(161, 'x') + "\"}\r\n0\r\n\r\n",
       sizeLine("0x")},
      {"every size written as 0x%x", ok + "\r\n" + text::sprintf("0x%zx\r\n", body.size()) + body + "\r\n0x0\r\n\r\n",
       sizeLine("0x")},
      {"0 junk", ok + "\r\n" + chunk(body) + "0 junk\r\n\r\n", sizeLine("0 j")},
      {"00x", ok + "\r\n" + text::sprintf("00x%zx\r\n", body.size()) + body + "\r\n0\r\n\r\n", sizeLine("00x")},
      {"an extension, then bytes that are no field lines",
       ok + "\r\n" + chunk(body.substr(0, 5)) + "0;x=1\r\n" + body.substr(5) + "\r\n\r\n",
       "reply has an invalid line in its chunk trailers: " + text::quote(body.substr(5, 2))},
      {"ac zz", ok + "\r\nac zz\r\n" + body + "\r\n0\r\n\r\n", sizeLine("ac z")},
      {"bytes after the last chunk", ok + "\r\n" + chunk(body) + "0\r\n\r\nHTTP/1.1 200 OK\r\n\r\n",
       "reply has bytes after the end of its chunked body"},
      {"a stream that ends in a chunk", ok + "Connection: close\r\n\r\n" + chunk(body) + "ff\r\n" + body,
       "transfer closed with outstanding read data remaining"},
      {"a stream that ends before the last chunk", ok + "Connection: close\r\n\r\n" + chunk(body),
       "transfer closed with outstanding read data remaining"},
      {"sizes padded past 16 digits",
       ok + "\r\n" + zeros + text::sprintf("%zx\r\n", body.size()) + body + "\r\n" + zeros + "0\r\n\r\n", ""},
      {"chunks, an extension and trailers",
       ok + "\r\n" + chunk(body.substr(0, 5)) + text::sprintf("%zx;a=\"b\"\r\n", body.size() - 5) + body.substr(5) +
           "\r\n0\r\nX-Checksum: 1\r\n\r\n",
       ""},
      {"gzip twice, in chunks",
       "HTTP/1.1 200 OK\r\nContent-Encoding: gzip, gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
           chunk(gzgz.substr(0, 9)) + chunk(gzgz.substr(9)) + "0\r\n\r\n",
       ""},
  };
  const Road road = this->road();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectDirectAndRedirected(road, c.reply, body, c.fault, true);
  }
  // A redirect's own chunks are read too: what follows them on its
  // connection is what the server sent next. (A device login polls again
  // after a poll that got no reply.)
  if (road.name == "device login poll") return;
  SCOPED_TRACE("a redirect in chunks that are refused");
  RawServer target(keepAlive("200 OK", body, "Connection: close\r\n"), false);
  EXPECT_EQ(road.run("HTTP/1.1 302 Found\r\nLocation: " + target.url() +
                         "/next\r\nTransfer-Encoding: chunked\r\n\r\n0x5\r\nmoved\r\n0\r\n\r\n",
                     body),
            road.prefix + sizeLine("0x"));
  EXPECT_EQ(target.request(), "");
}

// Every content coding a reply names is undone, on every road, directly
// and through a redirect; a body in one the client cannot undo is refused
// once its head was taken, and not a byte of it is kept.
TEST_P(EveryRoad, EveryCodingIsUndone) {
  const std::string body = kCreated;
  const std::string gz = bvtest::compressed(body, 31), gzgz = bvtest::compressed(gz, 31);
  auto reply = [](const std::vector<std::string>& codings, const std::string& sent) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    for (const std::string& coding : codings) head += "Content-Encoding: " + coding + "\r\n";
    return head + "Content-Length: " + std::to_string(sent.size()) + "\r\nConnection: close\r\n\r\n" + sent;
  };
  const std::string cannot = "reply has a content coding the client cannot undo: ";
  struct Case {
    std::string what, reply;
    std::string fault;  // "": the reply is taken
  };
  const Case cases[] = {
      {"gzip, gzip", reply({"gzip, gzip"}, gzgz), ""},
      {"gzip on two lines", reply({"gzip", "gzip"}, gzgz), ""},
      {"deflate, then x-gzip", reply({"deflate", "x-gzip"}, bvtest::compressed(bvtest::compressed(body, 15), 31)), ""},
      {"br", reply({"br"}, body), cannot + "\"br\""},
      {"gzip, then one unknown", reply({"gzip", "zstd"}, gz), cannot + "\"zstd\""},
  };
  const Road road = this->road();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectDirectAndRedirected(road, c.reply, body, c.fault, true);
  }
}

// Over HTTP/2 libcurl writes the status line itself ("HTTP/2 200 "): a
// tool call and a download take a reply as sent, and their refusals tell
// the status sent.
TEST_F(HTTP, RepliesOverHTTP2AreRead) {
  const std::string body = R"({"success":true,"result":"over h2"})";
  auto answer = [](const std::string& status, const std::string& content) {
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(content.size()) + "\r\n\r\n" +
           content;
  };
  struct Case {
    std::string what, status;
    bool download;
    int exit;
    std::string out, err;
  };
  const Case cases[] = {
      {"a tool call", "200 OK", false, 0, body + "\n", ""},
      {"a tool call refused", "503 Service Unavailable", false, 1, "",
       errorLine("backend returned status 503: " + body)},
      {"a download", "200 OK", true, 0,
       R"({"bytes":35,"content_type":"","out":"a.txt","path":"a.txt"})"
       "\n",
       ""},
      {"a download refused", "404 Not Found", true, 1, "",
       errorLine("download failed for \"a.txt\": storage returned HTTP 404")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TLSServer server("server", answer(c.status, body), true);
    const std::string url = "https://localhost:" + std::to_string(server.port());
    FakeBackend backend;
    if (c.download) {
      backend.onTool("download_file", R"({"success":true,"result":{"path":"a.txt","url":")" + url + R"(/f"}})");
    }
    CLI cli(&backend);
    cli.setEnv("SSL_CERT_FILE", kTLSFixtures + "ca.pem");
    if (!c.download) cli.setEnv("BRIXVALE_BACKEND_URL", url);
    bvtest::Result r = cli.run(c.download ? std::vector<std::string>{"files", "get", "a.txt"}
                                          : std::vector<std::string>{"tool", "exec", "t"});
    EXPECT_EQ(r.status, c.exit);
    EXPECT_EQ(r.out, c.out);
    if (!c.download) {
      EXPECT_EQ(r.err, c.err);
    } else if (c.exit == 0) {
      EXPECT_EQ(bvtest::readFile(cli.cwd() + "/a.txt"), body);  // its standard error holds a notice
    } else {
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(bvtest::listDir(cli.cwd()), std::vector<std::string>{});
    }
    EXPECT_EQ(server.answered(), 1);
  }
}

// A reply over HTTP/2 with more than 16 KiB of fields and a compressed
// body ends with its last frame, although the server keeps the connection
// open and idle after it: the command is done, and does not wait for the
// server to close (nor for its own time limit). So with a head of 100 to
// 128 KiB, the most libcurl takes over HTTP/2: it is timed, with a bound
// far above the time it takes (a fraction of a second) and far below the
// server's idle wait (the test's own limit).
TEST_F(HTTP, HTTP2ReplyWithALargeHeadEndsWithItsLastFrame) {
  const std::string body = R"({"success":true,"result":"over h2"})";
  for (size_t headSize : {size_t(20) << 10, size_t(105) << 10, size_t(127) << 10}) {
    std::string fields;
    for (int i = 0; fields.size() + 520 <= headSize; ++i) {
      fields += text::sprintf("X-Pad-%03d: %s\r\n", i, std::string(500, static_cast<char>('a' + i % 26)).c_str());
    }
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\n" +
                              fields + "\r\n" + bvtest::compressed(body, 31);
    for (bool download : {false, true}) {
      SCOPED_TRACE(std::string(download ? "a download" : "a tool call") + ", a head of " +
                   std::to_string(reply.find("\r\n\r\n") >> 10) + " KiB");
      TLSServer server("server", reply, true, true);
      const std::string url = "https://localhost:" + std::to_string(server.port());
      FakeBackend backend;
      if (download) {
        backend.onTool("download_file", R"({"success":true,"result":{"path":"a.txt","url":")" + url + R"(/f"}})");
      }
      CLI cli(&backend);
      cli.setEnv("SSL_CERT_FILE", kTLSFixtures + "ca.pem");
      if (!download) cli.setEnv("BRIXVALE_BACKEND_URL", url);
      const auto started = std::chrono::steady_clock::now();
      bvtest::Result r = cli.run(download ? std::vector<std::string>{"files", "get", "a.txt"}
                                          : std::vector<std::string>{"tool", "exec", "t"});
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
      EXPECT_EQ(r.status, 0) << r.err;
      if (download) {
        EXPECT_EQ(bvtest::readFile(cli.cwd() + "/a.txt"), body);
      } else {
        EXPECT_EQ(r.out, body + "\n");
        EXPECT_EQ(r.err, "");
      }
    }
  }
}

// A folded field that libcurl leaves alone is one value: each fold is one
// blank.
TEST_F(HTTP, FoldedFieldsAreReadUnfolded) {
  RawServer server(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json;\r\n\tcharset=utf-8\r\nX-Brixvale-Cli-Latest:\r\n "
      "99.0.0\r\nX-Empty:\r\nX-Long: a\r\n b \r\n\t c\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}",
      false);
  http::Request req;
  req.url = server.url() + "/x";
  auto r = http::perform(req);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->headers, (http::Headers{{"Content-Type", "application/json; charset=utf-8"},
                                       {"X-Brixvale-Cli-Latest", "99.0.0"},
                                       {"X-Empty", ""},
                                       {"X-Long", "a b c"},
                                       {"Content-Length", "2"},
                                       {"Connection", "close"}}));
  EXPECT_EQ(r->body, "{}");

  // End to end, the notice of a newer version names the version unfolded;
  // one that is not a version once unfolded is no notice.
  const std::string notice = cat({"warning: a new version of the BrixVale CLI is available (", client::Version,
                                  " -> 99.0.0).\n", "         update with: npm install -g brixvale\n"});
  struct Case {
    std::string what, field, wantErr;
  };
  const Case cases[] = {
      {"the version on the next line", "X-Brixvale-Cli-Latest:\r\n 99.0.0\r\n", notice},
      {"more after the version", "X-Brixvale-Cli-Latest: 99.0.0\r\n beta\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string reply = R"({"success":true})";
    RawServer backend(keepAlive("200 OK", reply, c.field + "Connection: close\r\n"), false);
    CLI cli;
    cli.setEnv("BRIXVALE_BACKEND_URL", backend.url());
    cli.unsetEnv("BRIXVALE_NO_UPDATE_CHECK");
    bvtest::Result res = cli.run({"tool", "exec", "t"});
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, reply + "\n");
    EXPECT_EQ(res.err, c.wantErr);
  }
}

// Throws where the transfer hands a body over: from libcurl's header
// callback (begin, once the room of the announced length is taken) or its
// write callback (grew).
class ThrowingWatcher final : public http::BodyWatcher {
 public:
  enum class At { Headers, Body };
  ThrowingWatcher(At at, std::function<void()> raise) : at_(at), raise_(std::move(raise)) {}
  bool begin(const char*, size_t) override {
    if (at_ == At::Headers) raise_();
    return true;
  }
  void grew(size_t) override {
    if (at_ == At::Body) raise_();
  }
  void end(bool) override {}

 private:
  At at_;
  std::function<void()> raise_;
};

// An exception never passes through libcurl's frames: thrown inside either
// callback, it ends the transfer. Memory that ran out is the step's error,
// on which the run ends; any other exception is thrown again once libcurl
// returned.
TEST_F(HTTP, ACallbackThatThrowsEndsTheTransfer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string reply = keepAlive("200 OK", R"({"success":true})", "Connection: close\r\n");
  for (ThrowingWatcher::At at : {ThrowingWatcher::At::Headers, ThrowingWatcher::At::Body}) {
    SCOPED_TRACE(at == ThrowingWatcher::At::Headers ? "header callback" : "write callback");
    EXPECT_EXIT(
        {
          RawServer server(reply, false);
          client::Client cl = clientFor(server.url());
          ThrowingWatcher watcher(at, [] { throw std::bad_alloc(); });
          cmd::callToolOrExit(cl, "t", json::Value(), &watcher);
        },
        testing::ExitedWithCode(1), testing::Eq(errorLine("failed to read response: out of memory")));

    RawServer server(reply, false);
    ThrowingWatcher watcher(at, [] { throw std::runtime_error("thrown"); });
    http::Request req;
    req.url = server.url() + "/x";
    req.maxBody = 1 << 20;
    req.watcher = &watcher;
    EXPECT_THROW((void)http::perform(req), std::runtime_error);
  }
}

}  // namespace

namespace {

// GnuTLS, which libcurl brings in for RTMP alone, is told by the program
// not to set itself up as it loads: the loader binds its question to the
// program's answer.
TEST(HTTPLoading, GnuTLSSkipsItsSetUp) {
  FakeBackend backend;
  backend.onTool("list_tasks", R"({"success":true})");
  CLI cli(&backend);
  cli.setEnv("LD_DEBUG", "bindings");
  auto r = cli.run({"tool", "exec", "list_tasks"});
  ASSERT_EQ(r.status, 0) << r.err;
  if (r.err.find("libgnutls.so") == std::string::npos) GTEST_SKIP() << "this libcurl does not bring in GnuTLS";
  const std::string binding = std::string("to ") + BRIXVALE_BIN + " [0]: normal symbol `_gnutls_global_init_skip'";
  EXPECT_NE(r.err.find(binding), std::string::npos);
}

}  // namespace
