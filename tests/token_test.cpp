// token create | list | revoke, and the --expires syntax.
#include <gtest/gtest.h>

#include "cmd/token.h"
#include "support/harness.h"

namespace {

using bvtest::CLI;
using bvtest::FakeBackend;
using bvtest::Reply;

std::string invalidExpires(const std::string& quoted) {
  return "invalid --expires " + quoted + ": expected e.g. 90d, 720h, 30m";
}

TEST(Expires, Seconds) {
  struct {
    std::string in;
    int64_t seconds;
  } cases[] = {
      {"90d", 90 * 86400},
      {"  90d\t", 90 * 86400},
      {"+2d", 2 * 86400},
      {"007d", 7 * 86400},
      {"106751991167300d", 106751991167300 * 86400},  // the most days that fit
      {"720h", 720 * 3600},
      {"30m", 1800},
      {"1h30m", 5400},
      {"1.5h", 5400},
      {".5m", 30},
      {"5.s", 5},
      {"1s999ms", 1},  // the fraction of a second is dropped
      {"1000000us", 1},
      {"1000000µs", 1},
      {"1000000000ns", 1},
      {"9223372036s", 9223372036},
      {"+1m", 60},
  };
  for (const auto& c : cases) {
    auto r = cmd::parseExpiresToSeconds(c.in);
    ASSERT_TRUE(r) << c.in << ": " << r.error();
    EXPECT_EQ(*r, std::optional<int64_t>(c.seconds)) << c.in;
  }
  for (std::string_view none : {"", "   "}) {
    auto r = cmd::parseExpiresToSeconds(none);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->has_value());
  }
}

TEST(Expires, Refusals) {
  struct {
    std::string in, quoted;
  } cases[] = {
      {"0d", R"("0d")"},
      {"-5d", R"("-5d")"},
      {"1.5d", R"("1.5d")"},
      {"90D", R"("90D")"},
      {"90", R"("90")"},
      {"0", R"("0")"},
      {"0s", R"("0s")"},
      {"-1h", R"("-1h")"},
      {"500ms", R"("500ms")"},  // under a second
      {"999999999ns", R"("999999999ns")"},
      {"106751991167301d", R"("106751991167301d")"},  // seconds beyond 64 bits
      {"99999999999999999999d", R"("99999999999999999999d")"},
      {"2562048h", R"("2562048h")"},  // nanoseconds beyond 64 bits
      {"9223372037s", R"("9223372037s")"},
      {"1H", R"("1H")"},
      {"1 h", R"("1 h")"},
      {"h", R"("h")"},
      {".h", R"(".h")"},
      {"1hh", R"("1hh")"},
      {"d", R"("d")"},
      {" 9 d ", R"("9 d")"},
      {"1w", R"("1w")"},
      {"\"x\"\n", R"("\"x\"")"},
      {"a\tb", R"("a\tb")"},
  };
  for (const auto& c : cases) {
    auto r = cmd::parseExpiresToSeconds(c.in);
    ASSERT_FALSE(r) << c.in;
    EXPECT_EQ(r.error(), invalidExpires(c.quoted)) << c.in;
  }
}

constexpr char kCreated[] =
    R"({"id":"tok_1","token":"bxv_u_rawsecret","name":null,"key_prefix":"bxv_u_raw","kind":"user",)"
    R"("expires_at":null,"created_at":"2026-05-01T10:00:00Z","extra":true})";
constexpr char kCreatedNamed[] =
    R"({"id":"tok_2","token":"bxv_u_rawsecret","name":"my \"ci\"","key_prefix":"bxv_u_raw","kind":"user",)"
    R"("expires_at":"2026-07-30T10:00:00Z","created_at":"2026-05-01T10:00:00Z"})";

constexpr char kTokens[] =
    R"([{"id":"tok_1","name":"ci","key_prefix":"bxv_u_ab12","kind":"user","last_used_at":"2026-05-02T08:00:00Z",)"
    R"("expires_at":"2026-08-01T00:00:00Z","created_at":"2026-05-01T10:00:00Z"},)"
    R"({"id":"tok_22","name":null,"key_prefix":"bxv_u_cd","kind":"user","last_used_at":null,"expires_at":null,)"
    R"("created_at":"2026-04-30T09:00:00.123456Z","secret":"never shown"},)"
    R"({"id":"t3","name":"déploiement","key_prefix":"p","kind":"company","last_used_at":"","expires_at":"",)"
    R"("created_at":"short"}])";

constexpr char kStoreIt[] = "Store it now — the raw token is shown only once.\n";

TEST(TokenCommands, RequestsAndOutput) {
  // clang-format off
  struct {
    std::vector<std::string> args;
    std::string method, path;
    Reply reply;
    std::string body;  // sent
    std::string out, err;
  } cases[] = {
      // create
      {{"token", "create"}, "POST", "/auth/tokens", Reply{201, kCreated}, "{}",
       "✓ Created personal access token\n\n  bxv_u_rawsecret\n\n", kStoreIt},
      {{"token", "create", "--name", "ci", "--expires", " 90d ", "ignored"}, "POST", "/auth/tokens",
       Reply{201, kCreatedNamed}, R"({"name":"ci","expires_in_seconds":7776000})",
       "✓ Created token \"my \\\"ci\\\"\"\n\n  bxv_u_rawsecret\n\n", kStoreIt},
      {{"token", "create", "--expires", "720h", "--name", " padded "}, "POST", "/auth/tokens",
       Reply{200, R"({"token":"bxv_u_rawsecret","name":""})"}, R"({"name":" padded ","expires_in_seconds":2592000})",
       "✓ Created personal access token\n\n  bxv_u_rawsecret\n\n", kStoreIt},
      {{"token", "create", "--json", "--expires", "30m"}, "POST", "/auth/tokens", Reply{201, kCreated},
       R"({"expires_in_seconds":1800})",
       "{\n  \"id\": \"tok_1\",\n  \"token\": \"bxv_u_rawsecret\",\n  \"name\": null,\n  \"key_prefix\": \"bxv_u_raw\",\n"
       "  \"kind\": \"user\",\n  \"expires_at\": null,\n  \"created_at\": \"2026-05-01T10:00:00Z\"\n}\n",
       ""},
      // list
      {{"token", "list"}, "GET", "/auth/tokens", Reply{200, kTokens}, "",
       "ID      NAME         KIND     PREFIX      LAST USED             EXPIRES               CREATED\n"
       "tok_1   ci           user     bxv_u_ab12  2026-05-02T08:00:00Z  2026-08-01T00:00:00Z  2026-05-01\n"
       "tok_22  -            user     bxv_u_cd    never                 never                 2026-04-30\n"
       "t3      déploiement  company  p           never                 never                 short\n",
       ""},
      {{"token", "list"}, "GET", "/auth/tokens", Reply{200, "[]"}, "", "", "No tokens.\n"},
      {{"token", "list", "--json"}, "GET", "/auth/tokens", Reply{200, "[]"}, "", "[]\n", ""},
      {{"token", "list", "--json"}, "GET", "/auth/tokens",
       Reply{200, R"([{"secret":"x","created_at":"2026-05-01T10:00:00Z","id":"tok_1"}])"}, "",
       "[\n  {\n    \"id\": \"tok_1\",\n    \"name\": null,\n    \"key_prefix\": \"\",\n    \"kind\": \"\",\n"
       "    \"last_used_at\": null,\n    \"expires_at\": null,\n    \"created_at\": \"2026-05-01T10:00:00Z\"\n  }\n]\n",
       ""},
      // revoke: the id goes into the path as typed
      {{"token", "revoke", "tok_1"}, "DELETE", "/auth/tokens/tok_1", Reply{204, ""}, "", "",
       "✓ Revoked token tok_1\n"},
      {{"token", "revoke", "a/b"}, "DELETE", "/auth/tokens/a/b", Reply{200, "{}"}, "", "", "✓ Revoked token a/b\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.body + " " + c.reply.body);
    FakeBackend fb;
    CLI cli(&fb);
    fb.on(c.method, c.path, c.reply);
    bvtest::Result r = cli.run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    bvtest::Request req = fb.only();
    EXPECT_EQ(req.body, c.body);
    EXPECT_EQ(req.header("Authorization"), "Bearer bxv_u_testtoken");
  }
}

// Backend text in the human output reaches the terminal with its controls
// and format characters (bvtest::kControls) made visible, as %q shows them;
// the names were already quoted. The secrets the run knows are masked; the
// raw token created and a key prefix, there to be shown, are shown as they
// are.
TEST(TokenCommands, BackendTextCannotDriveTheTerminal) {
  const std::string c = bvtest::kControlsJSON, shown = bvtest::kControlsShown;
  auto pad = [](const std::string& cell, size_t width) { return cell + std::string(width - cell.size(), ' '); };
  const size_t w = shown.size() + 2;  // the escapes are ASCII: one column a byte
  // clang-format off
  struct {
    std::vector<std::string> args;
    std::string method;
    Reply reply;
    std::string out;   // the whole output, or
    std::string part;  // a part of it
  } cases[] = {
      {{"token", "create"}, "POST", Reply{201, R"({"token":"bxv_u_raw","name":")" + c + R"("})"},
       "✓ Created token \"" + shown + "\"\n\n  bxv_u_raw\n\n", ""},
      {{"token", "list"}, "GET",
       Reply{200, R"([{"id":")" + c + R"(","name":")" + c + R"(","kind":"k","key_prefix":"p","last_used_at":")" + c +
                      R"(","expires_at":"","created_at":"2026-05-01"}])"},
       pad("ID", w) + pad("NAME", w) + "KIND  PREFIX  " + pad("LAST USED", w) + "EXPIRES  CREATED\n" +
           pad(shown, w) + pad(shown, w) + "k     p       " + pad(shown, w) + "never    2026-05-01\n", ""},
      // The date is cut to its first ten bytes once masked: nothing of a secret is left at the cut.
      {{"token", "list"}, "GET", Reply{200, R"([{"id":"t","key_prefix":"p","created_at":"2026-testtoken"}])"}, "",
       " 2026-<reda\n"},
  };
  // clang-format on
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.args[1] + " " + tc.reply.body);
    FakeBackend fb;
    CLI cli(&fb);
    fb.on(tc.method, "/auth/tokens", tc.reply);
    bvtest::Result r = cli.run(tc.args);
    EXPECT_EQ(r.status, 0) << r.err;
    if (tc.part.empty()) {
      EXPECT_EQ(r.out, tc.out);
    } else {
      EXPECT_NE(r.out.find(tc.part), std::string::npos) << r.out;
    }
    EXPECT_EQ(bvtest::rawControl(r.err + r.out), "");
    EXPECT_EQ(bvtest::shownSecret(r.out + r.err), "") << r.out << r.err;
  }
}

// Each cell of the table, and the name of a token created, is one field of
// the reply: it shows as it is, though it reads like a secret's name or a
// credential, and only the secrets found by value are masked in it.
TEST(TokenCommands, FieldsShowAsNames) {
  for (const bvtest::ShownName& n : bvtest::kShownNames) {
    const std::string v = n.name, s = n.shown;
    SCOPED_TRACE(v);
    const std::string row = R"({"id":")" + v + R"(","name":")" + v + R"(","kind":")" + v +
                            R"(","key_prefix":"bxv_u_ab12","last_used_at":")" + v + R"(","expires_at":")" + v +
                            R"(","created_at":"2026-05-01T10:00:00Z"})";
    const std::string cell = s + "  ";
    struct {
      std::vector<std::string> args;
      std::string method;
      Reply reply;
      std::string line;  // the line of the output that shows the name
    } cases[] = {
        // clang-format off
        {{"token", "create"}, "POST", Reply{201, R"({"token":"bxv_u_raw","name":")" + v + R"("})"},
         "✓ Created token \"" + s + "\"\n"},
        {{"token", "list"}, "GET", Reply{200, "[" + row + "]"},
         "\n" + cell + cell + cell + "bxv_u_ab12  " + cell + cell + "2026-05-01\n"},
        // clang-format on
    };
    for (const auto& tc : cases) {
      FakeBackend fb;
      CLI cli(&fb);
      fb.on(tc.method, "/auth/tokens", tc.reply);
      bvtest::Result r = cli.run(tc.args);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find(tc.line), std::string::npos) << r.out;
      EXPECT_EQ(bvtest::shownSecret(r.out + r.err), "") << r.out << r.err;
    }
  }
}

TEST(TokenCommands, Failures) {
  // clang-format off
  struct {
    std::vector<std::string> args;
    bool credential;
    std::string method, path;  // empty: no request
    Reply reply;
    std::string error;
  } cases[] = {
      {{"token", "create", "--expires", "90D"}, true, "", "", {}, invalidExpires(R"("90D")")},
      {{"token", "create", "--expires", "500ms"}, true, "", "", {}, invalidExpires(R"("500ms")")},
      // The credential is looked at first.
      {{"token", "create", "--expires", "90D"}, false, "", "", {}, bvtest::kNoCredential},
      {{"token", "list"}, false, "", "", {}, bvtest::kNoCredential},
      {{"token", "create"}, true, "POST", "/auth/tokens", Reply{403, R"({"detail":"forbidden"})"},
       R"(backend returned status 403: {"detail":"forbidden"})"},
      {{"token", "list"}, true, "GET", "/auth/tokens", Reply{500, "oops"}, "backend returned status 500: oops"},
      {{"token", "list"}, true, "GET", "/auth/tokens", Reply{200, R"({"tokens":[]})"},
       "failed to decode response: expected a JSON array"},
      {{"token", "revoke", "gone"}, true, "DELETE", "/auth/tokens/gone", Reply{404, R"({"detail":"not found"})"},
       R"(backend returned status 404: {"detail":"not found"})"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    FakeBackend fb;
    CLI cli(&fb);
    if (!c.credential) cli.unsetEnv("BRIXVALE_TOKEN");
    if (!c.method.empty()) fb.on(c.method, c.path, c.reply);
    bvtest::Result r = cli.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, bvtest::errorLine(c.error));
  }
}

// A create reply that came back without a token, or with one that no
// request could carry, leaves the user nothing to store, though the backend
// may hold a new token: the run fails, with or without --json, shows no
// token and says how to find and remove it.
TEST(TokenCommands, CreateReplyWithoutAUsableTokenFails) {
  const std::string mayExist = bvtest::kTokenMayExist;
  const std::string noToken = "the backend's reply holds no token" + mayExist;
  struct Case {
    Reply reply;
    std::string error;
  };
  std::vector<Case> cases = {
      {Reply{200, ""}, noToken},
      {Reply{201, "{}"}, noToken},
      {Reply{200, "null"}, noToken},
      {Reply{201, R"({"id":"tok_1","token":"","name":"ci","kind":"user"})"}, noToken},
      {Reply{201, R"({"id":"tok_1","token":null})"}, noToken},
      {Reply{201, R"({"id":"tok_1","token":123})"},
       R"(failed to decode response: cannot read number as string for "token")" + mayExist},
      {Reply{201, R"({"id":"tok_1","token":{"raw":"bxv_u_rawsecret"}})"},
       R"(failed to decode response: cannot read object as string for "token")" + mayExist},
      // A success status whose reply cannot be read at all: the same.
      {Reply{201, "created"},
       "failed to decode response: invalid character 'c' looking for beginning of value" + mayExist},
      {Reply{201, R"({"token":"bxv_u_raw)", {}, "application/json", 100},
       "failed to read response: transfer closed with 81 bytes remaining to read" + mayExist},
  };
  for (const auto& t : bvtest::kUnusableTokens) {
    cases.push_back({Reply{201, bvtest::cat({R"({"id":"t1","token":")", t.json, R"("})"})},
                     bvtest::cat({"the backend's reply holds an unusable token: ", t.fault, mayExist})});
  }
  for (const auto& c : cases) {
    for (bool jsonOut : {false, true}) {
      SCOPED_TRACE(c.reply.body + (jsonOut ? " --json" : ""));
      FakeBackend fb;
      CLI cli(&fb);
      fb.on("POST", "/auth/tokens", c.reply);
      std::vector<std::string> args = {"token", "create", "--name", "ci"};
      if (jsonOut) args.emplace_back("--json");
      bvtest::Result r = cli.run(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, bvtest::errorLine(c.error));
      EXPECT_EQ(fb.only().body, R"({"name":"ci"})");
    }
  }
}

// A token of unusual characters that a request can carry is shown as it
// came, and sent as it is when it is the credential of a run.
TEST(TokenCommands, UnusualTokensAreShownAndSent) {
  for (const std::string& token : bvtest::usableTokens()) {
    SCOPED_TRACE(token);
    json::Value created = json::Value::object();
    created.set("id", "t1");
    created.set("token", token);
    for (bool jsonOut : {false, true}) {
      FakeBackend fb;
      CLI cli(&fb);
      fb.on("POST", "/auth/tokens", Reply{201, json::encode(created)});
      std::vector<std::string> args = {"token", "create"};
      if (jsonOut) args.emplace_back("--json");
      bvtest::Result r = cli.run(args);
      EXPECT_EQ(r.status, 0) << r.err;
      if (jsonOut) {
        EXPECT_EQ(json::decode(r.out).value->str("token"), token);
      } else {
        EXPECT_EQ(r.out, "✓ Created personal access token\n\n  " + token + "\n\n");
      }
    }
    for (bool flag : {true, false}) {
      FakeBackend fb;
      CLI cli(&fb);
      fb.on("GET", "/auth/tokens", Reply{200, "[]"});
      if (!flag) cli.setEnv("BRIXVALE_TOKEN", token);
      bvtest::Result r = cli.run(flag ? std::vector<std::string>{"token", "list", "--token", token}
                                      : std::vector<std::string>{"token", "list"});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(fb.only().header("Authorization"), "Bearer " + token);
    }
  }
}

TEST(TokenCommands, RevokeTakesExactlyOneID) {
  CLI cli;
  bvtest::Result none = cli.run({"token", "revoke"});
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(none.err.starts_with("Error: accepts 1 arg(s), received 0\n")) << none.err;
}

}  // namespace
