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
