#pragma once
// Table-driven end-to-end checks of tool commands: a command line (and
// standard input) either calls one tool with one arguments object, or is
// refused with an exact message before any request is sent.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "text/text.h"

namespace bvtest {

inline Result runCase(const CLI& cli, const std::vector<std::string>& argv, const std::optional<std::string>& input) {
  return input ? cli.runWithStdin(argv, *input) : cli.run(argv);
}

/// A command line that calls `tool` with `args` (compact JSON, sorted keys).
struct ToolCase {
  std::vector<std::string> argv;
  std::string tool;
  std::string args;
  std::optional<std::string> input = {};  // standard input; /dev/null when absent
};

inline void expectToolCalls(const std::vector<ToolCase>& cases) {
  for (const auto& tc : cases) {
    SCOPED_TRACE(text::join(tc.argv, " "));
    const std::string body = R"({"success":true,"result":{"ok":1}})";
    Result r;
    {
      FakeBackend backend;
      backend.onTool(tc.tool, body);
      CLI cli(&backend);
      r = runCase(cli, tc.argv, tc.input);
      EXPECT_EQ(backend.only().toolArgs(), tc.args);
    }
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, body + "\n");
    EXPECT_EQ(r.status, 0);
  }
}

/// A command line refused before any request: standard error is `err`
/// exactly, or begins with it when `prefixOnly` is set.
struct RefusalCase {
  std::vector<std::string> argv;
  std::string err;
  std::optional<std::string> input = {};
  bool prefixOnly = false;
};

inline void expectRefusals(const std::vector<RefusalCase>& cases, bool withToken = true) {
  for (const auto& rc : cases) {
    SCOPED_TRACE(text::join(rc.argv, " "));
    Result r;
    {
      FakeBackend backend;  // no stubs: any request fails the test
      CLI cli(&backend);
      if (!withToken) cli.unsetEnv("BRIXVALE_TOKEN");
      r = runCase(cli, rc.argv, rc.input);
    }
    if (rc.prefixOnly) {
      EXPECT_EQ(r.err.substr(0, rc.err.size()), rc.err) << r.err;
    } else {
      EXPECT_EQ(r.err, rc.err);
    }
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
  }
}

}  // namespace bvtest
