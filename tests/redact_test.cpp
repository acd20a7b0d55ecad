// Secrets out of what the client prints: the masking rules, the shortened
// bodies of debug lines, and every output of a run with secrets in its
// requests and replies.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/redact.h"
#include "support/client_fixture.h"
#include "support/harness.h"
#include "text/text.h"

namespace {

using namespace bvtest;

class Redact : public ClientFixture {};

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

TEST_F(Redact, NoSecretReachesAnyOutput) {
  FakeBackend backend;
  CLI cli(&backend);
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

}  // namespace
