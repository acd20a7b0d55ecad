// feedback: a message about the platform, from the argument or standard
// input, with the run's identifiers from the environment.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/harness.h"
#include "support/tool_cases.h"

namespace {

using namespace bvtest;

// Each row gives the command line, the tool expected, its JSON arguments and, when present, what
// standard input holds. Whitespace is trimmed from either source, so "\n piped text\n" is sent as
// "piped text".
TEST(Feedback, MessageFromArgumentOrStandardInput) {
  expectToolCalls({
      {{"feedback", "web fetch drops tables"}, "submit_platform_feedback", R"({"message":"web fetch drops tables"})"},
      {{"feedback", "  padded \n"}, "submit_platform_feedback", R"({"message":"padded"})"},
      {{"feedback"}, "submit_platform_feedback", R"({"message":"piped text"})", "\n piped text\n"},
      // The argument wins over standard input.
      {{"feedback", "argument"}, "submit_platform_feedback", R"({"message":"argument"})", "piped"},
  });
}

// The rows show how identifiers are chosen. Each value is trimmed, and one left blank is dropped.
// Only one of SESSION_ID and RUN_ID is sent: session_id when both survive trimming, as with " s1"
// and "r1". FIX_REQUEST_ID goes alongside either one.
TEST(Feedback, RunIdentifiersFromEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string args;
  };
  const Case cases[] = {
      {{}, R"({"message":"m"})"},
      {{{"SESSION_ID", "s1"}, {"RUN_ID", "r1"}}, R"({"message":"m","session_id":"s1"})"},
      {{{"SESSION_ID", "   "}, {"RUN_ID", " r1 "}}, R"({"message":"m","run_id":"r1"})"},
      {{{"RUN_ID", "r1"}, {"FIX_REQUEST_ID", "\tf1 "}}, R"({"fix_request_id":"f1","message":"m","run_id":"r1"})"},
      {{{"SESSION_ID", " s1"}, {"RUN_ID", "r1"}, {"FIX_REQUEST_ID", "f1"}},
       R"({"fix_request_id":"f1","message":"m","session_id":"s1"})"},
      {{{"SESSION_ID", ""}, {"RUN_ID", " "}, {"FIX_REQUEST_ID", "  "}}, R"({"message":"m"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // A fresh backend and CLI for each case, so no variable set for one case is seen by the next.
    FakeBackend backend;
    backend.onTool("submit_platform_feedback");
    CLI cli(&backend);
    for (const auto& [k, v] : c.env) cli.setEnv(k, v);
    auto r = cli.run({"feedback", "m"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(backend.only().toolArgs(), c.args);
  }
}

// A message of only whitespace, from either source, counts as no message. Two positional arguments
// are refused by the argument count before the message is read.
TEST(Feedback, Refusals) {
  // Shared by the three rows that lack a usable message, whether the argument or standard input is
  // blank.
  const std::string messageRequired = errorLine("message is required (positional argument or stdin)");
  expectRefusals({
      {{"feedback"}, messageRequired},
      {{"feedback", " \t\n"}, messageRequired},
      {{"feedback"}, messageRequired, " \n\t "},
      {{"feedback", "a", "b"}, "Error: accepts at most 1 arg(s), received 2\nUsage:\n", {}, true},
  });
  // The credential comes first, even when the arguments are wrong too.
  expectRefusals({{{"feedback"}, errorLine(kNoCredential)}}, /*withToken=*/false);
}

}  // namespace
