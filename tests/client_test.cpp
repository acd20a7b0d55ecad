// The backend client against servers in this process: its standard
// headers, constructors, tool, JSON and raw calls, the errors it reports,
// its debug lines, its reply limit and its event streams.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/version.h"
#include "support/client_fixture.h"
#include "support/harness.h"

namespace {

using namespace bvtest;

using Client = ClientFixture;

TEST_F(Client, SendsTheStandardHeadersInOrder) {
  RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}", false);
  // These settings are global to the client, not per instance, and reach the request as the
  // X-Brixvale-Cli-Command, X-Brixvale-Cli-Invocation and Brixvale-Company headers below.
  client::CommandName = "emails list";
  client::InvocationID = "0123456789abcdef0123456789abcdef";
  client::CompanyOverride = "acme";
  auto c = clientFor(server.url());
  // A null json::Value as the arguments is sent as an empty object, as the body check at the end
  // of this test shows.
  auto body = c.ExecuteTool("list_emails", json::Value());
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(*body, "{}");
  const std::string& raw = server.request();
  // The tool name goes into the path as /internal/tools/<name>/execute, sent with POST.
  EXPECT_EQ(raw.substr(0, raw.find("\r\n")), "POST /internal/tools/list_emails/execute HTTP/1.1");
  std::vector<std::string> ours;
  for (const std::string& line : headerLines(raw)) {
    std::string name = line.substr(0, line.find(':'));
    // Host, Accept-Encoding and Content-Length are left out, so only the client's own headers are
    // compared, and their order counts.
    if (name != "Host" && name != "Accept-Encoding" && name != "Content-Length") ours.push_back(line);
  }
  EXPECT_EQ(ours, (std::vector<std::string>{
                      "Content-Type: application/json",
                      cat({"User-Agent: brixvale-cli/", client::Version}),
                      "X-Brixvale-Client: cli",
                      "X-Brixvale-Cli-Command: emails list",
                      "X-Brixvale-Cli-Invocation: 0123456789abcdef0123456789abcdef",
                      "Authorization: Bearer bxv_u_testtoken",
                      "Brixvale-Company: acme",
                  }));
  // The body follows the blank line that ends the headers: the arguments wrapped under one
  // "arguments" member.
  EXPECT_EQ(raw.substr(raw.find("\r\n\r\n") + 4), R"({"arguments":{}})");
}

// New reads the base URL and company from the environment, and the token given by the fixture,
// unless an override is set. The other constructors are checked against the same settings.
TEST_F(Client, Constructors) {
  env_.set("BRIXVALE_BACKEND_URL", "http://127.0.0.1:9");
  env_.set("BRIXVALE_COMPANY", "from-env");
  auto c = client::Client::New();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->BaseURL(), "http://127.0.0.1:9");
  EXPECT_EQ(c->Token(), "bxv_u_testtoken");
  EXPECT_EQ(c->Company(), "from-env");
  // Setting the overrides here shows they take precedence over BRIXVALE_COMPANY and the fixture's
  // token.
  client::CompanyOverride = "flag";
  client::TokenOverride = "bxv_u_flag";
  EXPECT_EQ(client::Client::New()->Company(), "flag");
  EXPECT_EQ(client::Client::New()->Token(), "bxv_u_flag");
  // A company passed to NewForCompany wins over the company override.
  EXPECT_EQ(client::Client::NewForCompany("bound")->Company(), "bound");
  // NewWithToken returns a client directly, not a result, and keeps the override company.
  EXPECT_EQ(client::Client::NewWithToken("given").Company(), "flag");
  // An anonymous client has no token and no company, but still takes its base URL from the
  // environment.
  auto anon = client::Client::NewAnonymous();
  EXPECT_EQ(anon.Token(), "");
  EXPECT_EQ(anon.Company(), "");
  EXPECT_EQ(anon.BaseURL(), "http://127.0.0.1:9");

  // With neither the override nor BRIXVALE_TOKEN, New and NewForCompany fail with kNoCredential
  // instead of building a client without credentials.
  client::TokenOverride.clear();
  env_.set("BRIXVALE_TOKEN", nullptr);
  EXPECT_EQ(client::Client::New().error(), bvtest::kNoCredential);
  EXPECT_EQ(client::Client::NewForCompany("x").error(), bvtest::kNoCredential);
}

TEST_F(Client, NoTokenNoAuthorizationHeader) {
  FakeBackend backend;
  backend.on("GET", "/auth/me", reply(200, "{}"), 2);
  env_.set("BRIXVALE_BACKEND_URL", backend.url().c_str());
  // An empty token and an anonymous client both send no Authorization or Brixvale-Company header,
  // yet a GET without a body still carries Content-Type: application/json.
  EXPECT_TRUE(client::Client::NewWithToken("").DoJSON("GET", "/auth/me", nullptr, nullptr));
  EXPECT_TRUE(client::Client::NewAnonymous().DoJSON("GET", "/auth/me", nullptr, nullptr));
  for (const auto& r : backend.requests()) {
    EXPECT_FALSE(r.hasHeader("Authorization"));
    EXPECT_FALSE(r.hasHeader("Brixvale-Company"));
    EXPECT_EQ(r.header("Content-Type"), "application/json");
  }
}

TEST_F(Client, ExecuteTool) {
  FakeBackend backend;
  onTool(backend, "send-email_2", R"({"success":true})");
  // Only 200 counts as success for a tool call. Both 201 and 204 are reported as errors with the
  // body, as checked below.
  onTool(backend, "created", R"({"token":"abc"})", 201);
  onTool(backend, "empty", "", 204);
  // The reply carries secrets, so the error text below shows what redaction keeps. A token value
  // becomes "<redacted>", while a bxv_c_ value keeps its prefix.
  onTool(backend, "broken", R"({"error":"bxv_c_leaked"})", 500);
  auto c = clientFor(backend.url());

  json::Value args = json::Value::object();
  args.set("to", "a@b.c");
  // A 20-digit number, past the int64 range, must reach the wire with its digits unchanged.
  args.set("n", json::Number{"12345678901234567891"});
  auto ok = c.ExecuteTool("send-email_2", args);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, R"({"success":true})");
  // Members come out ordered by key, n before to, even though to was set first.
  EXPECT_EQ(backend.requests()[0].body, R"({"arguments":{"n":12345678901234567891,"to":"a@b.c"}})");

  EXPECT_EQ(c.ExecuteTool("created", json::Value()).error(), R"(backend returned status 201: {"token":"<redacted>"})");
  // An empty 204 body still yields the full message, ending in ": ".
  EXPECT_EQ(c.ExecuteTool("empty", json::Value()).error(), "backend returned status 204: ");
  EXPECT_EQ(c.ExecuteTool("broken", json::Value()).error(),
            R"(backend returned status 500: {"error":"bxv_c_<redacted>"})");
  EXPECT_EQ(backend.requests().back().body, R"({"arguments":{}})");

  // A space, a dot, an empty name, a slash and a non-ASCII letter are each refused before any
  // request is made.
  for (const char* bad : {"a b", "a.b", "", "x/../y", "é"}) {
    auto r = c.ExecuteTool(bad, json::Value());
    EXPECT_NE(r.error().find("invalid tool name "), std::string::npos) << bad;
    EXPECT_NE(r.error().find(": must contain only alphanumeric characters, hyphens, and underscores"),
              std::string::npos);
  }
  // There are four requests, from send-email_2, created, empty and broken. None of the refused
  // names reached the backend.
  EXPECT_EQ(backend.requests().size(), 4u);
}

TEST_F(Client, DoJSONAndDoRaw) {
  FakeBackend backend;
  // The handler echoes the request body back, so the decoded reply shows what was sent.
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

  // A marker value shows that an empty 204 reply leaves the output untouched instead of clearing
  // it.
  out = json::Value("untouched");
  r = c.DoJSON("DELETE", "/tokens/1", nullptr, &out);
  EXPECT_TRUE(r);
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(out.asString(), "untouched");
  EXPECT_EQ(backend.requests()[1].body, "");

  // Invalid JSON on a 200 keeps the status and reports a decode error.
  r = c.DoJSON("GET", "/bad", nullptr, &out);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.error.rfind("failed to decode response: ", 0), 0u) << r.error;

  // Any other status keeps its number and reports the body with the token redacted.
  r = c.DoJSON("GET", "/missing", nullptr, &out);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.error, R"(backend returned status 404: {"error":"no","token":"<redacted>"})");

  // DoRaw counts a 409 as a completed call. It returns the status and the unredacted body, leaving
  // the status check to the caller.
  auto raw = c.DoRaw("POST", "/companies", &body);
  EXPECT_TRUE(raw) << raw.error;
  EXPECT_EQ(raw.status, 409);
  EXPECT_EQ(raw.body, R"({"error":"taken"})");
}

TEST_F(Client, TransportErrors) {
  // Nothing listens on port 9 of the loopback address.
  auto c = clientFor("http://127.0.0.1:9");
  // A refused connection gives status 0 and a "request failed: " error. The query string with the
  // secret must not appear in that error.
  auto r = c.DoJSON("GET", "/x?secret=s3cr3t", nullptr, nullptr);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.error.rfind("request failed: ", 0), 0u) << r.error;
  EXPECT_EQ(r.error.find("s3cr3t"), std::string::npos) << r.error;
  EXPECT_EQ(c.ExecuteTool("t", json::Value()).error().rfind("request failed: ", 0), 0u);

  // A space in the host makes the request itself fail to be created, before any connection is
  // tried.
  auto bad = clientFor("http://exa mple.com");
  EXPECT_EQ(bad.DoRaw("GET", "/", nullptr).error.rfind("failed to create request: ", 0), 0u);

  // Each non-HTTP scheme fails with status 0 and an empty body. Only the failure is checked, not
  // its text.
  for (const char* base : {"file:///etc", "ftp://127.0.0.1:9", "gopher://127.0.0.1:9"}) {
    auto other = clientFor(base);
    auto res = other.DoRaw("GET", "/passwd", nullptr);
    EXPECT_FALSE(res) << base;
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.body, "");
  }
}

TEST_F(Client, BodyCutShortIsAReadFailure) {
  // The header promises 100 bytes but fewer arrive.
  const std::string cut = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"partial\":";
  {
    // The status line was read, so status 200 is kept. The body is discarded and the short read is
    // reported as a read failure.
    RawServer server(cut, false);
    auto r = clientFor(server.url()).DoRaw("GET", "/x", nullptr);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.error.rfind("failed to read response: ", 0), 0u) << r.error;
  }
  // ExecuteTool reports the same short read with the same prefix.
  RawServer server(cut, false);
  auto r = clientFor(server.url()).ExecuteTool("t", json::Value());
  EXPECT_EQ(r.error().rfind("failed to read response: ", 0), 0u) << r.error();
}

TEST_F(Client, PathsAreAppendedAsGiven) {
  RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", false);
  auto c = clientFor(server.url() + "/");  // a trailing slash gives a double one
  // The path is not normalised: ".." stays, while the space and the two-byte UTF-8 letter are
  // percent-encoded as %20 and %C3%A9. The query is kept as given.
  EXPECT_TRUE(c.DoJSON("GET", "/a b/../\xc3\xa9?q=1", nullptr, nullptr));
  const std::string& raw = server.request();
  EXPECT_EQ(raw.substr(0, raw.find("\r\n")), "GET //a%20b/../%C3%A9?q=1 HTTP/1.1");
}

TEST_F(Client, HeaderValuesWithLineBreaksAreRefused) {
  FakeBackend backend;  // receives nothing
  env_.set("BRIXVALE_BACKEND_URL", backend.url().c_str());
  // The CR, LF and CR LF values, and the three-byte value holding a NUL, are each checked. The
  // last needs an explicit length to keep the NUL.
  for (const std::string& company :
       {std::string("acme\r\nX-Evil: 1"), std::string("acme\nX"), std::string("acme\rX"), std::string("a\0b", 3)}) {
    client::CompanyOverride = company;
    // Building the client still succeeds. The bad value is refused only when a request is created,
    // and the error names the header.
    auto c = client::Client::New();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->ExecuteTool("t", json::Value()).error(),
              "failed to create request: invalid header value for Brixvale-Company");
  }
  client::CompanyOverride.clear();
  // A token with a line break is refused the same way, by DoRaw, DoJSON and StreamSSE alike.
  auto tok = client::Client::NewWithToken("bxv_u_x\r\nHost: evil");
  EXPECT_EQ(tok.DoRaw("GET", "/", nullptr).error, "failed to create request: invalid header value for Authorization");
  EXPECT_EQ(tok.DoJSON("GET", "/", nullptr, nullptr).error,
            "failed to create request: invalid header value for Authorization");
  Seen seen;
  EXPECT_EQ(tok.StreamSSE("/", std::chrono::seconds(5), seen.handler).error(),
            "failed to create request: invalid header value for Authorization");
  // No refused value produced any request.
  EXPECT_TRUE(backend.requests().empty());
}

// The values a body sends under a secret's name, in the order they stand:
// texts and numbers at any depth below such a member, and the value of an
// object that names a secret by its key or name; nothing else.
TEST(SentSecrets, ValuesUnderSecretNames) {
  // Strings and numbers under a secret name are collected, while true and null are not. A "key" or
  // "name" member only counts when its text is a secret name, as API_URL, "value" and a missing
  // name show. token_kind and tokenizer both count as secret names. A bare top-level string or
  // null yields nothing.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {R"({"password":"p1","note":"n"})", {"p1"}},
      {R"({"a":{"b":[{"client_secret":"s1"}]},"apiKey":"k1"})", {"s1", "k1"}},
      {R"({"credentials":{"user":"u","pass":["x",7,true,null]}})", {"u", "x", "7"}},
      {R"({"otp_secret":40917263518,"enabled":true})", {"40917263518"}},
      {R"([{"key":"STRIPE_SECRET_KEY","value":"v1"},{"name":"DB_PASSWORD","value":{"x":"v2"}}])", {"v1", "v2"}},
      {R"([{"key":"API_URL","value":"https://x"},{"name":"value","value":"v"},{"value":"v"}])", {}},
      {R"({"key":"token","value":"v3","other":"o"})", {"v3"}},
      {R"({"token_kind":"pat","tokenizer":{"name":"bpe"}})", {"pat", "bpe"}},
      {R"("password")", {}},
      {"null", {}},
  };
  for (const auto& [body, want] : cases) {
    SCOPED_TRACE(body);
    json::Decoded d = json::decode(body);
    ASSERT_TRUE(d) << d.error;
    EXPECT_EQ(client::sentSecrets(*d.value), want);
  }
}

TEST_F(Client, DebugLines) {
  FakeBackend backend;
  onTool(backend, "gen", R"({"success":false,"token":"t1"})", 400);
  backend.on("POST", "/auth/device", reply(200, R"({"device_code":"dc","user_code":"U"})"));
  backend.on("GET", "/raw", reply(502, "bxv_u_abc"));
  auto c = clientFor(backend.url());
  // With Debug set, each call writes its method and URL, its body, its status and its reply to
  // stderr.
  client::Debug = true;

  json::Value args = json::Value::object();
  args.set("image", "0123456789");
  // There are 257 characters of prompt. Both image and prompt are shown only as their length, with
  // the angle brackets escaped as the JSON encoder writes them.
  args.set("prompt", std::string(257, 'p'));
  args.set("note", "bxv_as_secret");
  args.set("password", "hunter2");
  std::string err = capturingStderr([&] { (void)c.ExecuteTool("gen", args); });
  const std::string url = backend.url() + "/internal/tools/gen/execute";
  // note keeps its bxv_as_ prefix and password is fully redacted. Members appear sorted by key.
  const std::string want = "[debug] POST " + url + "\n" +
                           R"([debug] Body: {"image":"\u003credacted 10 chars\u003e","note":"bxv_as_<redacted>",)"
                           R"("password":"<redacted>","prompt":"\u003credacted 257 chars\u003e"})"
                           "\n";
  EXPECT_EQ(err.substr(0, want.size()), want);
  // The tool call's status line carries the elapsed time, in ms or in seconds with optional
  // decimals, so it is matched by pattern.
  EXPECT_TRUE(RE2::FullMatch(err.substr(want.size()),
                             R"(\[debug\] Status: 400 \((\d+ms|\d+(\.\d+)?s)\)\n)"
                             R"(\[debug\] Response: \{"success":false,"token":"<redacted>"\}\n)"))
      << err;

  json::Value body = json::Value::object();
  body.set("code", "c0de");
  body.set("client_id", "cli");
  err = capturingStderr([&] { (void)c.DoJSON("POST", "/auth/device", &body, nullptr); });
  // DoJSON redacts code but not client_id. Its status line has no time, and no Response line
  // follows a 200.
  EXPECT_EQ(err, "[debug] POST " + backend.url() + "/auth/device\n" +
                     R"([debug] Body: {"client_id":"cli","code":"<redacted>"})" + "\n[debug] Status: 200\n");

  err = capturingStderr([&] { (void)c.DoRaw("GET", "/raw", &body); });
  // No Body line appears for this GET, although a body is passed. The 502 reply is logged with its
  // bxv_u_ prefix kept.
  EXPECT_EQ(err, "[debug] GET " + backend.url() + "/raw\n[debug] Status: 502\n[debug] Response: bxv_u_<redacted>\n");
}

// A reply shown in a debug line cannot drive the terminal either.
TEST_F(Client, DebugLinesShowControlsVisibly) {
  FakeBackend backend;
  backend.on("GET", "/raw", reply(502, std::string("oops ") + bvtest::kControls + "\nline two"));
  auto c = clientFor(backend.url());
  client::Debug = true;
  std::string err = capturingStderr([&] { (void)c.DoRaw("GET", "/raw", nullptr); });
  // The controls appear as kControlsShown and the newline as a backslash and n, so the whole reply
  // stays on one debug line.
  EXPECT_EQ(err, "[debug] GET " + backend.url() + "/raw\n[debug] Status: 502\n[debug] Response: oops " +
                     bvtest::kControlsShown + "\\nline two\n");
}

// ------------------------------------------------------------------ reply sizes

// The client's own limit, end to end.
TEST(ReplySize, ToolCallOverTheLimitFails) {
  FakeBackend backend;
  backend.on(
      "POST", "/internal/tools/big/execute",
      Reply{200, gzipZeros(client::kMaxReplyBytes + 1), {{"Content-Encoding", "gzip"}}, "application/octet-stream"});
  CLI cli(&backend);
  bvtest::Result r = cli.run({"tool", "exec", "big"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The CLI exits 1 with nothing on stdout and a single error line. The text fixes the limit at
  // 256 MiB.
  EXPECT_EQ(r.err, bvtest::errorLine("failed to read response: reply larger than 256 MiB once decoded"));
}

// ------------------------------------------------------------------ event streams

TEST_F(Client, StreamSSE) {
  // The ": hello" comment line is skipped. The last event has no closing blank line but is still
  // delivered when the stream ends.
  RawServer server(std::string(kStreamHead) + ": hello\nevent: turn\ndata: {\"n\":1}\n\ndata: last", false);
  auto c = clientFor(server.url());
  Seen seen;
  auto s = c.StreamSSE("/runs/1/events", std::chrono::seconds(30), seen.handler);
  EXPECT_TRUE(s) << s.error();
  // Seen records each event as name=data. The second has no event line, hence "=last".
  EXPECT_EQ(seen.events, (std::vector<std::string>{R"(turn={"n":1})", "=last"}));
  EXPECT_EQ(server.request().substr(0, server.request().find("\r\n")), "GET /runs/1/events HTTP/1.1");
  auto lines = headerLines(server.request());
  // A stream request is a GET that asks for text/event-stream and carries the same bearer token as
  // the other calls.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Accept: text/event-stream"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Authorization: Bearer bxv_u_testtoken"), lines.end());
}

TEST_F(Client, StreamSSEHandlerStops) {
  struct Case {
    client::EventResult result;
    std::string want;
  };
  // Each of the three results ends the stream after the first event. Its text becomes the error,
  // and the stream succeeds only when the text is empty.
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
    // One call shows the second event was never handed over.
    EXPECT_EQ(calls, 1);
  }
}

TEST_F(Client, StreamSSETimeLimitEndsTheStream) {
  RawServer server(std::string(kStreamHead) + "data: 1\n\nevent: half\ndata: 2\n", true);
  auto c = clientFor(server.url());
  Seen seen;
  // The time limit ends an open stream. Events already complete are delivered, and so is the
  // unfinished "half" event.
  auto s = c.StreamSSE("/e", std::chrono::milliseconds(300), seen.handler);
  EXPECT_EQ(s.error().rfind("stream ended: ", 0), 0u) << s.error();
  EXPECT_EQ(seen.events, (std::vector<std::string>{"=1", "half=2"}));

  // A server that sends nothing never gives response headers within the limit. This is reported as
  // a failed request, not as an ended stream.
  RawServer silent("", true);
  auto quiet = clientFor(silent.url());
  s = quiet.StreamSSE("/e", std::chrono::milliseconds(300), seen.handler);
  EXPECT_EQ(s.error().rfind("stream request failed: ", 0), 0u) << s.error();
}

TEST_F(Client, StreamSSEEventOverTheLimit) {
  // The stream stays open: only the limit ends it.
  std::string big = "data: " + std::string(4 << 20, 'a') + "\ndata: " + std::string(4 << 20, 'b') + "\n\n";
  // Each data line is 4 << 20 = 4,194,304 bytes, so the two lines of the big event carry 8 MiB of
  // data between them. The event after it is never reached.
  RawServer server(std::string(kStreamHead) + "data: 1\n\n" + big + "data: 2\n\n", true);
  Seen seen;
  auto s = clientFor(server.url()).StreamSSE("/e", std::chrono::seconds(30), seen.handler);
  EXPECT_EQ(s.error(), "stream ended: event stream event with more than 8 MiB of data");
  ASSERT_EQ(seen.events.size(), 1u);  // not compared whole: the big one would fill the log
  EXPECT_EQ(seen.events[0], "=1");
}

TEST_F(Client, StreamSSEErrors) {
  // Held open: the client stops reading on its own, well past what it shows.
  std::string body = R"({"error":"gone","token":"abc"})" + std::string(40000, 'x');
  RawServer server("HTTP/1.1 404 Not Found\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
                   true);
  auto c = clientFor(server.url());
  Seen seen;
  auto s = c.StreamSSE("/e", std::chrono::seconds(30), seen.handler);
  // Only the first 4096 bytes of the redacted body appear in the error, and the handler is never
  // called for a non-2xx reply.
  EXPECT_EQ(s.error(), "backend returned status 404: " + client::redactSecrets(body).substr(0, 4096));
  EXPECT_TRUE(seen.events.empty());

  // Nothing listens on this port, so the stream request fails to connect.
  auto none = clientFor("http://127.0.0.1:9");
  EXPECT_EQ(none.StreamSSE("/e", std::chrono::seconds(5), seen.handler).error().rfind("stream request failed: ", 0),
            0u);
  // A space in the host fails when the request is created, as it does for DoRaw.
  auto bad = clientFor("http://bad host");
  EXPECT_EQ(bad.StreamSSE("/e", std::chrono::seconds(5), seen.handler).error().rfind("failed to create request: ", 0),
            0u);
}

}  // namespace
