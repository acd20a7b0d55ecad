// whoami and logout end to end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/harness.h"
#include "text/text.h"

namespace {

using bvtest::CLI;
using bvtest::FakeBackend;
using bvtest::Reply;

// Stored login written by storeLogin in the cases that need one; its token bxv_u_stored is what
// the Authorization header must carry whenever the stored login is the credential in use.
constexpr char kStored[] =
    R"({"version":1,"token":"bxv_u_stored","backend_url":"","env":"dev","user_email":"ada@example.com"})";

// ------------------------------------------------------------------ whoami

TEST(Whoami, HumanBlock) {
  // One row per whoami run: the arguments, environment overrides, the /auth/me reply body, and the
  // expected stdout, stderr and request headers.
  struct {
    std::string name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;  // value "-": unset
    // Body of the fake /auth/me reply and the exact human block expected on stdout.
    std::string me;
    std::string out;
    // With no overrides the harness supplies BRIXVALE_TOKEN=bxv_u_testtoken, hence the default;
    // company is the Brixvale-Company header expected, empty when no target is given.
    std::string token = "bxv_u_testtoken", company;  // as sent
    bool stored = false;                             // a stored login exists
    // Expected stderr; only the deprecated-variable row expects output here.
    std::string err = "";
  } cases[] = {
      {"user from BRIXVALE_TOKEN",
       {"whoami"},
       {},
       R"({"subject_type":"user","conglomerate_id":"cg_1","scopes":["read","write"],"source":"pat",)"
       R"("token_kind":"pat","expires_at":null,"email":"ada@example.com","company_name":null})",
       "Subject:          user  ada@example.com\n"
       "Conglomerate:     cg_1\n"
       "Company target:   (none)\n"
       "Scopes:           read, write\n"
       "Token kind:       pat\n"
       "Source:           BRIXVALE_TOKEN env\n"
       "Expires:          never\n"},
      {"user from --token, targeting a company",
       {"whoami", "--token", "bxv_u_flag", "--company", "acme"},
       {},
       R"({"subject_type":"user","scopes":[],"token_kind":null,"email":null,"expires_at":"2027-01-01T00:00:00Z"})",
       "Subject:          user  (unknown email)\n"
       "Conglomerate:     \n"
       "Company target:   acme\n"
       "Scopes:           \n"
       "Token kind:       web session\n"
       "Source:           --token flag\n"
       "Expires:          2027-01-01T00:00:00Z\n",
       "bxv_u_flag",
       "acme"},
      {"user from the stored login, company from the environment",
       {"whoami"},
       {{"BRIXVALE_TOKEN", "-"}, {"BRIXVALE_COMPANY", "env-co"}},
       R"({"subject_type":"user","email":"ada@example.com","token_kind":""})",
       "Subject:          user  ada@example.com\n"
       "Conglomerate:     \n"
       "Company target:   env-co\n"
       "Scopes:           \n"
       "Token kind:       web session\n"
       "Source:           login (~/.brixvale/auth.json)\n"
       "Expires:          never\n",
       "bxv_u_stored",
       "env-co",
       true},
      {"company whose two addresses agree",
       {"whoami"},
       {},
       R"({"subject_type":"company","conglomerate_id":"cg_2","scopes":["tools"],"token_kind":"company",)"
       R"("company_name":"Tea Shop","company_handle":"tea","company_email":"tea@brixvale.test",)"
       R"("platform_email":"tea@brixvale.test"})",
       "Subject:          company  Tea Shop (@tea)\n"
       "Company email:    tea@brixvale.test\n"
       "Conglomerate:     cg_2\n"
       "Scopes:           tools\n"
       "Token kind:       company\n"
       "Source:           BRIXVALE_TOKEN env\n"
       "Expires:          never\n"},
      {"company with a second address",
       {"whoami"},
       {},
       R"({"subject_type":"company","company_name":"Tea Shop","company_handle":"tea",)"
       R"("company_email":"hello@tea.test","platform_email":"tea@brixvale.test"})",
       "Subject:          company  Tea Shop (@tea)\n"
       "Company email:    hello@tea.test\n"
       "Also receives at: tea@brixvale.test\n"
       "Conglomerate:     \n"
       "Scopes:           \n"
       "Token kind:       web session\n"
       "Source:           BRIXVALE_TOKEN env\n"
       "Expires:          never\n"},
      {"company without its own address or name",
       {"whoami"},
       {},
       R"({"subject_type":"company","company_handle":"tea","platform_email":"tea@brixvale.test"})",
       "Subject:          company  ? (@tea)\n"
       "Conglomerate:     \n"
       "Scopes:           \n"
       "Token kind:       web session\n"
       "Source:           BRIXVALE_TOKEN env\n"
       "Expires:          never\n"},
      {"another subject, from the deprecated variable",
       {"whoami"},
       {{"BRIXVALE_TOKEN", "-"}, {"AGENT_SECRET", "bxv_as_agent"}},
       R"({"subject_type":"Agent","email":"x@example.com"})",
       "Subject:          Agent\n"
       "Conglomerate:     \n"
       "Scopes:           \n"
       "Token kind:       web session\n"
       "Source:           AGENT_SECRET env (deprecated)\n"
       "Expires:          never\n",
       "bxv_as_agent",
       "",
       false,
       "warning: AGENT_SECRET is deprecated; use `brixvale login` or set BRIXVALE_TOKEN.\n"},
  };
  // Rows show token precedence: --token beats BRIXVALE_TOKEN, BRIXVALE_TOKEN beats the stored
  // login (row three must unset it to reach the login), and AGENT_SECRET is used only when neither
  // exists, with a warning. A null, empty or missing token_kind prints "web session". The "Company
  // target" row appears only for user subjects. "Also receives at" appears only when
  // platform_email differs from company_email. A company with no company_email prints no email
  // rows, even when platform_email is set.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh backend and CLI per row keep the stored logins, environment and recorded requests
    // from leaking between rows.
    FakeBackend fb;
    CLI cli(&fb);
    if (c.stored) cli.storeLogin(kStored);
    // Applied after storeLogin, so a row can remove the default BRIXVALE_TOKEN and fall through to
    // the stored login or AGENT_SECRET.
    for (const auto& [k, v] : c.env) v == "-" ? cli.unsetEnv(k) : cli.setEnv(k, v);
    fb.on("GET", "/auth/me", Reply{200, c.me});
    bvtest::Result r = cli.run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // The recorded request proves which credential was actually sent and whether a company target
    // travelled with it.
    bvtest::Request req = fb.only();
    EXPECT_EQ(req.header("Authorization"), "Bearer " + c.token);
    EXPECT_EQ(req.header("Brixvale-Company"), c.company);
  }
}

// Backend text in the block, and in logout's warning, reaches the terminal
// with its controls and format characters made visible.
TEST(Whoami, BackendTextCannotDriveTheTerminal) {
  // c is the control-character sample as it must be spelled inside a JSON string, and shown is its
  // expected visible rendering on the terminal.
  const std::string c = bvtest::kControlsJSON, shown = bvtest::kControlsShown;
  // clang-format off
  struct {
    std::vector<std::string> args;
    std::string method, path;
    // The reply the fake route returns; for logout it is a 500 whose raw body goes straight into
    // the warning.
    Reply reply;
    std::string err, out;
  } cases[] = {
      {{"whoami"}, "GET", "/auth/me",
       Reply{200, R"({"subject_type":"user","email":")" + c + R"(","conglomerate_id":")" + c + R"(","scopes":[")" + c +
                      R"("],"token_kind":")" + c + R"(","expires_at":")" + c + R"("})"},
       "",
       "Subject:          user  " + shown + "\nConglomerate:     " + shown + "\nCompany target:   (none)\nScopes:      "
       "     " + shown + "\nToken kind:       " + shown + "\nSource:           BRIXVALE_TOKEN env\nExpires:        "
       "  " + shown + "\n"},
      {{"whoami"}, "GET", "/auth/me",
       Reply{200, R"({"subject_type":"company","company_name":")" + c + R"(","company_handle":")" + c +
                      R"(","company_email":")" + c + R"(","platform_email":"x)" + c + R"("})"},
       "",
       "Subject:          company  " + shown + " (@" + shown + ")\nCompany email:    " + shown +
           "\nAlso receives at: x" + shown +
           "\nConglomerate:     \nScopes:           \nToken kind:       web session\nSource:           "
           "BRIXVALE_TOKEN env\nExpires:          never\n"},
      {{"whoami"}, "GET", "/auth/me", Reply{200, R"({"subject_type":")" + c + R"("})"}, "",
       "Subject:          " + shown + "\nConglomerate:     \nScopes:           \nToken kind:       web session\n"
       "Source:           BRIXVALE_TOKEN env\nExpires:          never\n"},
      {{"logout"}, "POST", "/auth/cli/logout", Reply{500, bvtest::kControls},
       "warning: server-side revoke failed (backend returned status 500: " + shown +
           "); clearing local credential anyway\n✓ Logged out.\n",
       ""},
  };
  // clang-format on
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.args[0] + " " + tc.reply.body);
    FakeBackend fb;
    CLI cli(&fb);
    // logout contacts the backend only when a login is stored, so without this the revoke route
    // and its warning would never be reached.
    if (tc.args[0] == "logout") cli.storeLogin(kStored);
    fb.on(tc.method, tc.path, tc.reply);
    bvtest::Result r = cli.run(tc.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, tc.out);
    EXPECT_EQ(r.err, tc.err);
    // Besides the exact match, no raw control character may survive anywhere in the combined
    // stdout and stderr.
    EXPECT_EQ(bvtest::rawControl(r.err + r.out), "");
  }
}

// Every row of the block is one field of the reply, or the target the user
// gave: a name shows as it is, though it reads like a secret's name or a
// credential, and only the secrets found by value are masked in it.
TEST(Whoami, FieldsShowAsNames) {
  // Each entry pairs a value with the form it must take on screen. The same value is placed into
  // every field and into --company, so the rows check that names are not masked merely for looking
  // like credentials.
  for (const bvtest::ShownName& n : bvtest::kShownNames) {
    const std::string v = n.name, s = n.shown;
    SCOPED_TRACE(v);
    // clang-format off
    struct {
      std::vector<std::string> args;
      // Reply body and expected stdout; stderr must stay empty for every row.
      std::string me, out;
    } cases[] = {
        {{"whoami"},
         R"({"subject_type":"company","company_name":")" + v + R"(","company_handle":")" + v +
             R"(","company_email":")" + v + R"(","platform_email":"x)" + v + R"(","conglomerate_id":")" + v +
             R"(","scopes":[")" + v + R"(","tools"],"token_kind":")" + v + R"(","expires_at":")" + v + R"("})",
         "Subject:          company  " + s + " (@" + s + ")\nCompany email:    " + s + "\nAlso receives at: x" + s +
             "\nConglomerate:     " + s + "\nScopes:           " + s + ", tools\nToken kind:       " + s +
             "\nSource:           BRIXVALE_TOKEN env\nExpires:          " + s + "\n"},
        {{"whoami", "--company", v},
         R"({"subject_type":"user","email":")" + v + R"("})",
         "Subject:          user  " + s + "\nConglomerate:     \nCompany target:   " + s +
             "\nScopes:           \nToken kind:       web session\nSource:           BRIXVALE_TOKEN env\n"
             "Expires:          never\n"},
        {{"whoami"}, R"({"subject_type":")" + v + R"("})",
         "Subject:          " + s + "\nConglomerate:     \nScopes:           \nToken kind:       web session\n"
         "Source:           BRIXVALE_TOKEN env\nExpires:          never\n"},
    };
    // clang-format on
    for (const auto& c : cases) {
      FakeBackend fb;
      CLI cli(&fb);
      fb.on("GET", "/auth/me", Reply{200, c.me});
      bvtest::Result r = cli.run(c.args);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, "");
      // Any secret the harness can still find by value in the output fails the row, with the full
      // output in the message.
      EXPECT_EQ(bvtest::shownSecret(r.out + r.err), "") << r.out << r.err;
    }
  }
}

TEST(Whoami, JSONKeepsEveryMemberInOrder) {
  FakeBackend fb;
  CLI cli(&fb);
  fb.on("GET", "/auth/me",
        Reply{200, R"({"email":"a&b@example.com","extra":1,"scopes":["x"],"subject_type":"user",)"
                   R"("source":"pat","expires_at":null,"company_name":"<Tea>"})"});
  bvtest::Result r = cli.run({"whoami", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "{\n"
            "  \"subject_type\": \"user\",\n"
            "  \"conglomerate_id\": \"\",\n"
            "  \"scopes\": [\n"
            "    \"x\"\n"
            "  ],\n"
            "  \"source\": \"pat\",\n"
            "  \"token_kind\": null,\n"
            "  \"expires_at\": null,\n"
            "  \"email\": \"a\\u0026b@example.com\",\n"
            "  \"company_name\": \"\\u003cTea\\u003e\",\n"
            "  \"company_handle\": null,\n"
            "  \"company_email\": null,\n"
            "  \"platform_email\": null\n"
            "}\n");
}

// Both failures exit 1 with nothing on stdout and one error line on stderr.
TEST(Whoami, Failures) {
  {
    FakeBackend fb;
    CLI cli(&fb);
    // With no BRIXVALE_TOKEN and no stored login, the command fails before any request is made; no
    // route is registered.
    cli.unsetEnv("BRIXVALE_TOKEN");
    bvtest::Result r = cli.run({"whoami"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, bvtest::errorLine("not logged in: run `brixvale login` (or set BRIXVALE_TOKEN)"));
  }
  {
    FakeBackend fb;
    CLI cli(&fb);
    // The token quoted in the backend's detail comes back with its bxv_u_ prefix kept and the rest
    // replaced, so the error line never repeats the credential.
    fb.on("GET", "/auth/me", Reply{401, R"({"detail":"token bxv_u_testtoken expired"})"});
    bvtest::Result r = cli.run({"whoami"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, bvtest::errorLine("credential invalid or expired (backend returned status 401: "
                                       "{\"detail\":\"token bxv_u_<redacted> expired\"}); run `brixvale login`"));
  }
}

// Every failure shares one wording; what is in the parentheses tells a
// rejected credential (401) from a server, proxy or network fault, which
// no new login mends.
TEST(Whoami, TheParenthesesTellWhichFailureItIs) {
  // Status 0 means the request never gets a reply, which switches the parenthesised text from a
  // status report to a transport error.
  struct Case {
    std::string name;
    int status = 0;  // 0: no server listens
    std::string inParentheses;
  };
  const Case cases[] = {
      {"the credential is refused", 401, "backend returned status 401: "},
      {"the server fails", 500, "backend returned status 500: "},
      {"no such route", 404, "backend returned status 404: "},
      {"a proxy's refusal, passed on", 407, "backend returned status 407: "},
      {"nothing listens", 0, "request failed: "},
  };
  // Error lines are a JSON object with one error member, so the prefix check includes that
  // wrapper.
  const std::string head = "{\"error\":\"credential invalid or expired (";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBackend fb;
    CLI cli(&fb);
    // Port 1 on loopback is used as an address where no server listens, producing a connection
    // failure rather than an HTTP status.
    if (c.status == 0) cli.setEnv("BRIXVALE_BACKEND_URL", "http://127.0.0.1:1");
    else fb.on("GET", "/auth/me", Reply{c.status, R"({"detail":"no"})"});
    bvtest::Result r = cli.run({"whoami"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // 401, 404, 407 and 500 all get the same "credential invalid or expired" head; only the
    // parenthesised part differs.
    EXPECT_TRUE(r.err.starts_with(head + c.inParentheses)) << r.err;
    EXPECT_TRUE(r.err.ends_with("); run `brixvale login`\"}\n")) << r.err;
  }
}

// ------------------------------------------------------------------ logout

TEST(Logout, RevokesThenForgets) {
  // Each row starts from a stored login and must end with it deleted and exit 0, whatever the
  // revoke outcome.
  struct {
    std::string name;
    std::vector<std::string> args;
    // A 204 reply has an empty body, and an extra positional argument is accepted without error.
    int revokeStatus;  // 0: no request expected
    std::string err;
  } cases[] = {
      {"revoked", {"logout"}, 200, "✓ Logged out.\n"},
      {"revoked with an empty reply", {"logout", "extra-argument"}, 204, "✓ Logged out.\n"},
      {"local only", {"logout", "--local"}, 0, "✓ Logged out.\n"},
      {"revoke refused",
       {"logout"},
       500,
       "warning: server-side revoke failed (backend returned status 500: {\"token\":\"<redacted>\"}); "
       "clearing local credential anyway\n✓ Logged out.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBackend fb;
    CLI cli(&fb);
    cli.storeLogin(kStored);
    if (c.revokeStatus != 0)
      fb.on("POST", "/auth/cli/logout",
            Reply{c.revokeStatus, c.revokeStatus == 500 ? R"({"token":"bxv_u_stored"})" : ""});
    bvtest::Result r = cli.run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    // The local credential file is removed in every row, including --local and a refused revoke.
    EXPECT_FALSE(bvtest::exists(cli.authPath()));
    if (c.revokeStatus != 0) {
      bvtest::Request req = fb.only();
      EXPECT_EQ(req.header("Authorization"), "Bearer bxv_u_stored");  // the stored token, not BRIXVALE_TOKEN
      // Revoke sends no body; the credential travels only in the header.
      EXPECT_EQ(req.body, "");
    }
  }
}

TEST(Logout, UnreachableBackendStillForgets) {
  // Without a fake backend the CLI talks to the address set below, where nothing listens, so the
  // revoke fails at the transport level.
  CLI cli;
  cli.setEnv("BRIXVALE_BACKEND_URL", "http://127.0.0.1:1");
  cli.storeLogin(kStored);
  bvtest::Result r = cli.run({"logout"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.err.starts_with("warning: server-side revoke failed (request failed: ")) << r.err;
  // The transport failure is only a warning: logout still succeeds and deletes the file.
  EXPECT_TRUE(r.err.ends_with("); clearing local credential anyway\n✓ Logged out.\n")) << r.err;
  EXPECT_FALSE(bvtest::exists(cli.authPath()));
}

TEST(Logout, NothingStored) {
  FakeBackend fb;
  CLI cli(&fb);
  cli.storeLogin(kStored);
  fb.on("POST", "/auth/cli/logout", Reply{200, "{}"});
  EXPECT_EQ(cli.run({"logout"}).err, "✓ Logged out.\n");
  // The first logout removed the file, so this run finds no stored login, exits 0 and sends no
  // request.
  bvtest::Result again = cli.run({"logout"});  // BRIXVALE_TOKEN is set, but only the stored login counts
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.err, "Not logged in.\n");

  // A stored login whose token member is empty is reported the same way, and the file is left
  // untouched rather than deleted.
  cli.storeLogin(R"({"version":1,"token":""})");
  bvtest::Result empty = cli.run({"logout"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.err, "Not logged in.\n");
  EXPECT_TRUE(bvtest::exists(cli.authPath()));
}

TEST(Logout, UnreadableStoredLogin) {
  CLI cli;
  // A stored login that does not parse makes logout exit 1 with an error naming the file, and the
  // file is kept.
  cli.storeLogin("{not json");
  bvtest::Result r = cli.run({"logout"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("{\"error\":\"parse " + cli.authPath() + ": ")) << r.err;
  EXPECT_TRUE(bvtest::exists(cli.authPath()));
}

// A FIFO where the stored login belongs is never opened: every command that
// reads the login finishes at once.
TEST(StoredLogin, AFifoIsRefusedNotOpened) {
  struct Case {
    std::vector<std::string> argv;
    // The {path} placeholder is replaced at check time because the home directory differs per CLI
    // instance.
    std::string err;  // "{path}" stands for the stored login's path
  };
  const Case cases[] = {
      {{"whoami"}, "not logged in: run `brixvale login` (or set BRIXVALE_TOKEN)"},
      {{"tool", "exec", "ping"}, bvtest::kNoCredential},
      {{"logout"}, "open {path}: not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[0]);
    CLI cli;
    cli.unsetEnv("BRIXVALE_TOKEN");
    // ASSERT stops the row if setup fails, so later expectations never run against a missing FIFO.
    ASSERT_EQ(mkdir((cli.home() + "/.brixvale").c_str(), 0700), 0);
    // Opening a FIFO for reading blocks until a writer appears. The run returning at all shows the
    // path is checked before it is opened.
    ASSERT_EQ(mkfifo(cli.authPath().c_str(), 0600), 0);
    bvtest::Result r = cli.run(c.argv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // whoami and tool exec treat the FIFO as no credential, while logout reports the file as not
    // regular; all three exit 1 with one error line.
    EXPECT_EQ(r.err, bvtest::errorLine(text::join(text::split(c.err, "{path}"), cli.authPath())));
  }
}

}  // namespace
