// The program entry, global flags, the pre-run hook and the root command.
#include <gtest/gtest.h>

#include "client/version.h"
#include "support/harness.h"

using bvtest::CLI;
using bvtest::FakeBackend;

namespace {

constexpr const char* kOK = R"({"success":true,"result":{"n":1}})";

// Runs one tool call and checks every header the CLI adds. Both the --company flag and the company
// environment variable are set, and the company header reads acme, so the flag wins over the
// environment. The invocation header must be 32 lowercase hex digits, checked by its length and by
// find_first_not_of over that digit set. The bearer token comes from the harness, since no flag
// gives one. With no tool arguments the body is an empty arguments object.
TEST(Headers, StandardHeadersOnToolCalls) {
  FakeBackend backend;
  backend.onTool("list_emails", kOK);
  CLI cli(&backend);
  cli.setEnv("BRIXVALE_COMPANY", "acme-env");
  auto r = cli.run({"--company", "acme", "tool", "exec", "list_emails"});
  ASSERT_EQ(r.status, 0) << r.err;
  // only() is the single request the backend received; every check below reads it.
  auto req = backend.only();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/internal/tools/list_emails/execute");
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  EXPECT_EQ(req.header("User-Agent"), "brixvale-cli/" + std::string(client::Version));
  EXPECT_EQ(req.header("X-Brixvale-Client"), "cli");
  // The command header carries the command path, tool exec, and not the tool name that follows it.
  EXPECT_EQ(req.header("X-Brixvale-Cli-Command"), "tool exec");
  std::string id = req.header("X-Brixvale-Cli-Invocation");
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(req.header("Authorization"), "Bearer bxv_u_testtoken");
  EXPECT_EQ(req.header("Brixvale-Company"), "acme");
  EXPECT_EQ(req.body, R"({"arguments":{}})");
}

// An empty --token= or --company= counts as not given, so both values come from the environment:
// the company variable set here and the token the harness provides. Neither is sent empty.
TEST(Headers, EmptyFlagsFallBackToEnvironment) {
  FakeBackend backend;
  backend.onTool("list_emails", kOK);
  CLI cli(&backend);
  cli.setEnv("BRIXVALE_COMPANY", "acme-env");
  auto r = cli.run({"tool", "exec", "--token=", "--company=", "list_emails"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto req = backend.only();
  EXPECT_EQ(req.header("Authorization"), "Bearer bxv_u_testtoken");
  EXPECT_EQ(req.header("Brixvale-Company"), "acme-env");
}

// A company value holding CR LF makes the run fail with status 1. The empty request list shows
// that the refusal comes before any request is sent.
TEST(Headers, HeaderInjectionIsRefused) {
  FakeBackend backend;
  CLI cli(&backend);
  auto r = cli.run({"--company", "acme\r\nX-Evil: 1", "tool", "exec", "list_emails"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(backend.requests().empty());
}

// Both spellings of the version flag print the same single line on standard output and exit 0.
// tool exec with no tool name fails the rule of 1 to 2 arguments. Only the first line of that
// error is compared, because the usage text follows it.
TEST(Root, VersionAndArgumentRules) {
  CLI cli;
  for (const char* flag : {"--version", "-v"}) {
    auto r = cli.run({flag});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "brixvale version " + std::string(client::Version) + "\n");
  }
  auto r = cli.run({"tool", "exec"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "Error: accepts between 1 and 2 arg(s), received 0");
}

// A mistyped top-level word exits 1 with nothing on standard output and suggests the nearest
// command: tool for tool2x.
TEST(Root, UnknownTopLevelCommand) {
  CLI cli;
  auto r = cli.run({"tool2x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Error: unknown command \"tool2x\" for \"brixvale\"\n\nDid you mean this?\n\ttool\n\n"
            "Run 'brixvale --help' for usage.\n");
}

// A script calling brixvale "$CMD" with an empty variable must see a failure.
TEST(Root, EmptyWordIsAWord) {
  CLI cli;
  // The empty word is reported as an unknown command. The suggestion list is pinned only at its
  // first entry (ads) and its last (completion), so commands added between them leave this check
  // as it is.
  auto top = cli.run({""});
  EXPECT_EQ(top.status, 1);
  EXPECT_EQ(top.out, "");
  EXPECT_TRUE(top.err.starts_with("Error: unknown command \"\" for \"brixvale\"\n\nDid you mean this?\n\tads\n"))
      << top.err;
  EXPECT_TRUE(top.err.ends_with("\tcompletion\n\nRun 'brixvale --help' for usage.\n")) << top.err;

  // Inside a group the empty word is reported against the group's path, brixvale tasks, and not
  // against the root.
  auto group = cli.run({"tasks", "", "list"});
  EXPECT_EQ(group.status, 1);
  EXPECT_EQ(group.out, "");
  EXPECT_TRUE(group.err.starts_with("Error: unknown command \"\" for \"brixvale tasks\"\n")) << group.err;

  // help with an empty topic still exits 0. The topic is shown as empty backquotes on standard
  // error, ahead of the usage text.
  auto help = cli.run({"help", ""});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, "");
  EXPECT_EQ(help.err.substr(0, help.err.find("Usage:")), "Unknown help topic [``]\n");
}

TEST(Root, HelpListsEveryTopLevelCommand) {
  CLI cli;
  const std::string want =
      "BrixVale CLI — interact with your company's tools\n"
      "\n"
      "Usage:\n"
      "  brixvale [command]\n"
      "\n"
      "Available Commands:\n"
      "  ads               Read and steer this company's Meta (Facebook/Instagram) ads\n"
      "  analytics         Inspect product analytics for this company\n"
      "  auth              Sign in with BrixVale for your business's app users (not the CLI's own login: see `brixvale login`)\n"
      "  completion        Generate the autocompletion script for the specified shell\n"
      "  connections       Use the apps the owner connected: LinkedIn, Reddit, Notion and more\n"
      "  database          Inspect your company's Postgres (Neon) database\n"
      "  docs              Manage company documents\n"
      "  emails            Manage company emails\n"
      "  external-services Paid third-party tools, no account or key needed: find, price and call them (billed to credits)\n"
      "  feedback          File feedback about the BrixVale platform itself to the BrixVale team\n"
      "  files             List and download the files the owner uploaded from the dashboard\n"
      "  founding          Write the founding documents of the business being interviewed\n"
      "  help              Help about any command\n"
      "  history           Pull rendered session transcripts for local grepping\n"
      "  image             Generate images for your site (gpt-image-2)\n"
      "  info              Read facts about your company, its account and its agent\n"
      "  init              Birth a v3 business on this directory (or connect an existing one) and get the code in place\n"
      "  landing           The section library: read the catalog, assemble the landing page, re-render another look\n"
      "  litellm           Access your company's LiteLLM gateway credentials\n"
      "  login             Authenticate with BrixVale (browser login)\n"
      "  logout            Revoke the stored login and clear the local credential\n"
      "  payments          Payment information\n"
      "  products          Manage products\n"
      "  prospects         Discover prospects and verify emails\n"
      "  repo              Clone and connect to your company's GitHub repo, then use normal git\n"
      "  signup            Create a BrixVale account (browser signup)\n"
      "  site              Manage your company's deployed site (hosted on Vercel)\n"
      "  skills            Manage BrixVale agent skills for coding agents (Claude Code, ...)\n"
      "  svg               Generate vector SVGs (logo mark, icons)\n"
      "  tasks             Manage the company's shared task list (todo/done)\n"
      "  token             Manage personal access tokens (CI / headless agents)\n"
      "  tool              Generic tool operations\n"
      "  web               Search the web and fetch pages as markdown\n"
      "  whoami            Show the resolved credential and its identity\n"
      "\n"
      "Flags:\n"
      "      --company string   Target company (id or handle) for company-scoped commands\n"
      "      --debug            Log HTTP request/response details to stderr\n"
      "  -h, --help             help for brixvale\n"
      "      --json             Emit machine-readable JSON where supported (e.g. whoami, token list, init)\n"
      "      --token string     BrixVale API token (overrides BRIXVALE_TOKEN and the stored login)\n"
      "  -v, --version          version for brixvale\n"
      "\n"
      "Use \"brixvale [command] --help\" for more information about a command.\n";
  // No arguments, --help, help, a lone --debug, and --help placed before a group name all print
  // the same root help with status 0 and an empty standard error. The last case shows that --help
  // ahead of tasks prints the root's help and not the group's.
  for (const auto& argv : {std::vector<std::string>{}, {"--help"}, {"help"}, {"--debug"}, {"--help", "tasks"}}) {
    auto r = cli.run(argv);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, "");
  }
}

// An unknown help topic lists every word given, each in backquotes, on standard error and still
// exits 0. help on a leaf prints exactly what the leaf's own --help prints, and the first line of
// that text is pinned.
TEST(Root, HelpTopics) {
  CLI cli;
  auto bogus = cli.run({"help", "bogus", "x"});
  EXPECT_EQ(bogus.status, 0);
  EXPECT_EQ(bogus.out, "");
  EXPECT_EQ(bogus.err.substr(0, bogus.err.find("Usage:")), "Unknown help topic [`bogus` `x`]\n");
  auto leaf = cli.run({"help", "tasks", "list"});
  EXPECT_EQ(leaf.out, cli.run({"tasks", "list", "--help"}).out);
  EXPECT_EQ(leaf.out.substr(0, leaf.out.find('\n')),
            "List tasks (recurring tasks re-arm: done + past due shows as pending again)");
}

}  // namespace
