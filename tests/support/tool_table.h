#pragma once
// Table-driven end-to-end checks of tool commands: what a command line sends,
// and the builder errors that stop it before any request.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/harness.h"

namespace bvtest {

inline constexpr const char* kToolOK = R"({"success":true,"result":{"id":"r1"}})";

/// A command line and the one tool call it makes.
struct ToolCase {
  std::vector<std::string> argv;
  std::string tool;
  std::string args;                    // Request::toolArgs() form: compact, sorted keys
  std::optional<std::string> stdin_ = {};  // piped standard input
};

/// A command line refused by its builder with `message`.
struct RefusedCase {
  std::vector<std::string> argv;
  std::string message;
  std::optional<std::string> stdin_ = {};
};

inline Result runCase(const Cli& cli, const std::vector<std::string>& argv,
                      const std::optional<std::string>& input) {
  return input ? cli.runWithStdin(argv, *input) : cli.run(argv);
}

inline std::string describe(const std::vector<std::string>& argv) {
  std::string s;
  for (const auto& a : argv) s += (s.empty() ? "" : " ") + ("[" + a + "]");
  return s;
}

/// The error object PrintError writes for a message holding no character
/// that needs more than a backslash before it.
inline std::string errorLine(const std::string& message) {
  std::string out = R"({"error":")";
  for (char ch : message) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"}\n";
}

inline void expectToolCall(const ToolCase& c) {
  SCOPED_TRACE(describe(c.argv));
  FakeBackend backend;
  backend.onTool(c.tool, kToolOK);
  Cli cli(&backend);
  Result r = runCase(cli, c.argv, c.stdin_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, std::string(kToolOK) + "\n");
  EXPECT_EQ(backend.only().toolArgs(), c.args);
}

inline void expectRefused(const RefusedCase& c) {
  SCOPED_TRACE(describe(c.argv));
  FakeBackend backend;  // no stub: any request fails the test
  Cli cli(&backend);
  Result r = runCase(cli, c.argv, c.stdin_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, errorLine(c.message));
}

/// The help block every command below the root ends with.
inline constexpr const char* kGlobalFlagsHelp =
    "\n"
    "Global Flags:\n"
    "      --company string   Target company (id or handle) for company-scoped commands\n"
    "      --debug            Log HTTP request/response details to stderr\n"
    "      --json             Emit machine-readable JSON where supported (e.g. whoami, token list, init)\n"
    "      --token string     BrixVale API token (overrides BRIXVALE_TOKEN and the stored login)\n";

/// What `--help` prints for a command line.
inline std::string helpOf(std::vector<std::string> argv) {
  argv.push_back("--help");
  Cli cli;
  Result r = cli.run(argv);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  return r.out;
}

/// The first line of a framework error ("Error: ...") for a command line.
inline std::string frameworkError(const std::vector<std::string>& argv) {
  Cli cli;
  Result r = cli.run(argv);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  return r.err.substr(0, r.err.find('\n'));
}

}  // namespace bvtest
