// `tool exec`: any backend tool by name, with a JSON arguments object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.h"

using bvtest::CLI;
using bvtest::FakeBackend;

namespace {

constexpr const char* kOK = R"({"success":true,"result":{"n":1}})";

TEST(ToolExec, SendsArgumentsAndPrintsBodyUnchanged) {
  struct Case {
    std::vector<std::string> argv;
    std::string wantArgs;
  };
  const Case cases[] = {
      {{"tool", "exec", "list_emails"}, "{}"},
      {{"tool", "exec", "list_emails", "null"}, "{}"},
      {{"tool", "exec", "list_emails", R"({"limit":5,"unread_only":true})"}, R"({"limit":5,"unread_only":true})"},
      // Numbers travel exactly as written, beyond 2^53 too.
      {{"tool", "exec", "list_emails", R"({"id":12345678901234567891,"f":1.50})"},
       R"({"f":1.50,"id":12345678901234567891})"},
      {{"tool", "exec", "list_emails", R"(  {"a":"<&>"}  )"}, R"({"a":"\u003c\u0026\u003e"})"},
  };
  for (const Case& c : cases) {
    FakeBackend backend;
    backend.onTool("list_emails", kOK);
    CLI cli(&backend);
    auto r = cli.run(c.argv);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kOK) + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(backend.only().toolArgs(), c.wantArgs);
  }
}

// What a call sends under a secret's name, at any depth, is a secret of the
// run: where the backend echoes it back (a validation error quoting the
// input it refused, in words or in JSON), it is masked by value on
// standard error, in the error line and in the debug lines alike. What it
// sends under other names shows.
TEST(ToolExec, SentSecretsAreMaskedWhereTheyComeBack) {
  const std::string secret = "Xy7.~=+/-S3cret";  // "/" comes back escaped as \/ too
  struct Case {
    std::vector<std::string> argv;
    std::string tool, reply;
    bool masked = true;
  };
  // clang-format off
  const Case cases[] = {
      {{"tool", "exec", "sign_up", R"({"email":"a@b.c","password":")" + secret + R"("})"}, "sign_up",
       R"({"detail":[{"loc":["body","password"],"input":")" + secret + R"("}]})"},
      {{"tool", "exec", "connect", R"({"config":{"db":[{"apiKey":")" + secret + R"("}]}})"}, "connect",
       R"({"detail":"rejected value \")" + secret + R"(\" for config"})"},
      {{"tool", "exec", "connect", R"({"auth":{"tokens":["short",")" + secret + R"("]}})"}, "connect",
       "error: " + secret + " is not a token"},
      {{"tool", "exec", "connect", R"({"otp_secret":40917263518})"}, "connect",
       R"({"detail":[{"input":40917263518}]})"},
      // A variable set by name: the value of an object whose key names a secret.
      {{"site", "env", "set", "--vars", R"([{"key":"STRIPE_SECRET_KEY","value":")" + secret + R"("}])"},
       "set_vercel_env_vars", R"({"detail":[{"loc":["body","env_vars",0,"value"],"input":")" + secret + R"("}]})"},
      {{"site", "env", "set", "--vars", R"([{"name":"API_TOKEN","value":")" + secret + R"("}])"},
       "set_vercel_env_vars", R"({"detail":"bad value )" + std::string("Xy7.~=+\\/-S3cret") + R"("})"},
      // Sent under an ordinary name, the text is no secret.
      {{"tool", "exec", "connect", R"({"note":")" + secret + R"("})"}, "connect",
       R"({"detail":[{"input":")" + secret + R"("}]})", false},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Its two ends: one that survives the masking, as written or escaped, shows it.
    const std::vector<std::string> ends = c.reply.find("40917263518") != std::string::npos
                                              ? std::vector<std::string>{"4091726", "7263518"}
                                              : std::vector<std::string>{"Xy7.~=", "-S3cret"};
    for (bool debug : {false, true}) {
      SCOPED_TRACE(c.argv[3] + (debug ? " --debug" : ""));
      FakeBackend backend;
      backend.onTool(c.tool, c.reply, 422);
      CLI cli(&backend);
      std::vector<std::string> argv = c.argv;
      if (debug) argv.emplace_back("--debug");
      auto r = cli.run(argv);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("backend returned status 422: "), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find(debug ? "[debug] Response: " : "[debug]") != std::string::npos, debug) << r.err;
      for (const std::string& end : ends) EXPECT_EQ(r.err.find(end) == std::string::npos, c.masked) << r.err;
    }
  }
}

TEST(ToolExec, RejectsBadArguments) {
  const std::vector<std::string> bad[] = {
      {"tool", "exec", "x", "[1,2]"},
      {"tool", "exec", "x", "{} {}"},
      {"tool", "exec", "x", "{"},
  };
  for (const auto& argv : bad) {
    FakeBackend backend;
    CLI cli(&backend);
    auto r = cli.run(argv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(R"({"error":"invalid JSON arguments: )", 0), 0u) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
  }
}

TEST(ToolExec, InvalidToolNameFailsWithoutRequest) {
  FakeBackend backend;
  CLI cli(&backend);
  auto r = cli.run({"tool", "exec", "bad name"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.err,
      R"({"error":"invalid tool name \"bad name\": must contain only alphanumeric characters, hyphens, and underscores"})"
      "\n");
}

}  // namespace
