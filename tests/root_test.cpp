// The program entry, global flags, pre-run hook, tool runner and `tool exec`.
#include <gtest/gtest.h>

#include "support/harness.h"

using bvtest::Cli;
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
    Cli cli(&backend);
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
    Cli cli(&backend);
    auto r = cli.run(argv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(R"({"error":"invalid JSON arguments: )", 0), 0u) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
  }
}

TEST(ToolExec, InvalidToolNameFailsWithoutRequest) {
  FakeBackend backend;
  Cli cli(&backend);
  auto r = cli.run({"tool", "exec", "bad name"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            R"({"error":"invalid tool name \"bad name\": must contain only alphanumeric characters, hyphens, and underscores"})"
            "\n");
}

TEST(ToolRunner, ExitStatusFollowsSuccessMember) {
  struct Case {
    std::string body;
    int status;
  };
  const Case cases[] = {
      {R"({"success":false,"error":"nope"})", 1},
      {R"({"success":null})", 0},
      {R"([1,2])", 0},
      {"not json", 0},
      {"", 0},
      {R"({"success":"false"})", 0},
      // Only the top-level member counts; where it repeats, the last one.
      {R"( {"result":{"success":true}, "success" : false} )", 1},
      {R"({"result":{"success":false},"success":true})", 0},
      {R"({"note":"\"success\":false","success":true})", 0},
      {R"({"succ\u0065ss":false})", 1},
      {R"({"success":false,"success":true})", 0},
      {R"({"success":true,"success":false})", 1},
      {R"({"success":false,"success":null})", 0},
      {R"([{"success":false}])", 0},
      {"{\"success\":false,\"text\":\"\xFF\xFE\"}", 1},
      // A body that is not one whole JSON document reports nothing.
      {R"({"success":false} {})", 0},
      {R"({"success":false,)", 0},
      {R"({"success":false,"x":"\q"})", 0},
      {"{\"success\":false,\"x\":" + std::string(1001, '[') + std::string(1001, ']') + "}", 0},
      {"{\"success\":false,\"x\":" + std::string(999, '[') + std::string(999, ']') + "}", 1},
  };
  for (const Case& c : cases) {
    FakeBackend backend;
    backend.onTool("list_emails", c.body);
    Cli cli(&backend);
    auto r = cli.run({"tool", "exec", "list_emails"});
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.out, c.body + "\n");
  }
}

TEST(ToolRunner, NonOKStatusIsAnError) {
  FakeBackend backend;
  backend.onTool("list_emails", R"({"detail":"boom","token":"abc"})", 500);
  Cli cli(&backend);
  auto r = cli.run({"tool", "exec", "list_emails"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            R"({"error":"backend returned status 500: {\"detail\":\"boom\",\"token\":\"\u003credacted\u003e\"}"})"
            "\n");
}

TEST(ToolRunner, MissingCredential) {
  FakeBackend backend;
  Cli cli(&backend);
  cli.unsetEnv("BRIXVALE_TOKEN");
  auto r = cli.run({"tool", "exec", "list_emails"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "{\"error\":\"no BrixVale credential found: run `brixvale login`, or set BRIXVALE_TOKEN (or the "
            "deprecated AGENT_SECRET)\"}\n");
}

TEST(Headers, StandardHeadersOnToolCalls) {
  FakeBackend backend;
  backend.onTool("list_emails", kOK);
  Cli cli(&backend);
  cli.setEnv("BRIXVALE_COMPANY", "acme-env");
  auto r = cli.run({"--company", "acme", "tool", "exec", "list_emails"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto req = backend.only();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/internal/tools/list_emails/execute");
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  EXPECT_EQ(req.header("User-Agent"), "brixvale-cli/0.3.8");
  EXPECT_EQ(req.header("X-Brixvale-Client"), "cli");
  EXPECT_EQ(req.header("X-Brixvale-Cli-Command"), "tool exec");
  std::string id = req.header("X-Brixvale-Cli-Invocation");
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(req.header("Authorization"), "Bearer bxv_u_testtoken");
  EXPECT_EQ(req.header("Brixvale-Company"), "acme");
  EXPECT_EQ(req.body, R"({"arguments":{}})");
}

TEST(Headers, EmptyFlagsFallBackToEnvironment) {
  FakeBackend backend;
  backend.onTool("list_emails", kOK);
  Cli cli(&backend);
  cli.setEnv("BRIXVALE_COMPANY", "acme-env");
  auto r = cli.run({"tool", "exec", "--token=", "--company=", "list_emails"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto req = backend.only();
  EXPECT_EQ(req.header("Authorization"), "Bearer bxv_u_testtoken");
  EXPECT_EQ(req.header("Brixvale-Company"), "acme-env");
}

TEST(ToolRunner, TransportErrorsKeepTheirWordsButNotTheQuery) {
  Cli cli;
  cli.setEnv("BRIXVALE_BACKEND_URL", "http://127.0.0.1:1");
  auto r = cli.run({"token", "revoke", "x?c"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("connect to 127.0.0.1 port 1"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("?c"), std::string::npos) << r.err;
}

TEST(Headers, HeaderInjectionIsRefused) {
  FakeBackend backend;
  Cli cli(&backend);
  auto r = cli.run({"--company", "acme\r\nX-Evil: 1", "tool", "exec", "list_emails"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(backend.requests().empty());
}

TEST(Groups, BareGroupPrintsHelpAndUnknownWordFails) {
  Cli cli;
  auto help = cli.run({"tool"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out,
            "Generic tool operations\n"
            "\n"
            "Usage:\n"
            "  brixvale tool [flags]\n"
            "  brixvale tool [command]\n"
            "\n"
            "Available Commands:\n"
            "  exec        Execute any backend tool by name\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for tool\n"
            "\n"
            "Global Flags:\n"
            "      --company string   Target company (id or handle) for company-scoped commands\n"
            "      --debug            Log HTTP request/response details to stderr\n"
            "      --json             Emit machine-readable JSON where supported (e.g. whoami, token list, init)\n"
            "      --token string     BrixVale API token (overrides BRIXVALE_TOKEN and the stored login)\n"
            "\n"
            "Use \"brixvale tool [command] --help\" for more information about a command.\n");

  auto bad = cli.run({"tool", "zzz"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err.substr(0, bad.err.find("Usage:")),
            "Error: unknown command \"zzz\" for \"brixvale tool\"\n\nAvailable subcommands: exec\n");

  auto close = cli.run({"tool", "EXC"});
  EXPECT_EQ(close.status, 1);
  EXPECT_EQ(close.err.substr(0, close.err.find("Usage:")),
            "Error: unknown command \"EXC\" for \"brixvale tool\"\n\nDid you mean this?\n\texec\n\n");
}

TEST(Root, VersionAndArgumentRules) {
  Cli cli;
  for (const char* flag : {"--version", "-v"}) {
    auto r = cli.run({flag});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "brixvale version 0.3.8\n");
  }
  auto r = cli.run({"tool", "exec"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "Error: accepts between 1 and 2 arg(s), received 0");
}

TEST(Root, UnknownTopLevelCommand) {
  Cli cli;
  auto r = cli.run({"tool2x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Error: unknown command \"tool2x\" for \"brixvale\"\n\nDid you mean this?\n\ttool\n\n"
            "Run 'brixvale --help' for usage.\n");
}

// A script calling brixvale "$CMD" with an empty variable must see a failure.
TEST(Root, EmptyWordIsAWord) {
  Cli cli;
  auto top = cli.run({""});
  EXPECT_EQ(top.status, 1);
  EXPECT_EQ(top.out, "");
  EXPECT_TRUE(top.err.starts_with("Error: unknown command \"\" for \"brixvale\"\n\nDid you mean this?\n\tads\n"))
      << top.err;
  EXPECT_TRUE(top.err.ends_with("\tcompletion\n\nRun 'brixvale --help' for usage.\n")) << top.err;

  auto group = cli.run({"tasks", "", "list"});
  EXPECT_EQ(group.status, 1);
  EXPECT_EQ(group.out, "");
  EXPECT_TRUE(group.err.starts_with("Error: unknown command \"\" for \"brixvale tasks\"\n")) << group.err;

  auto help = cli.run({"help", ""});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, "");
  EXPECT_EQ(help.err.substr(0, help.err.find("Usage:")), "Unknown help topic [``]\n");
}

TEST(Root, HelpListsEveryTopLevelCommand) {
  Cli cli;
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
  for (const auto& argv : {std::vector<std::string>{}, {"--help"}, {"help"}, {"--debug"}, {"--help", "tasks"}}) {
    auto r = cli.run(argv);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, "");
  }
}

TEST(Root, HelpTopics) {
  Cli cli;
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
