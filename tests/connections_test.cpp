// The connections commands: the arguments each sends, the builders' rules
// with their order, the argument-count rules and the help.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "output/output.h"
#include "support/harness.h"

using bvtest::Cli;
using bvtest::FakeBackend;

namespace {

constexpr const char* kOK = R"({"success":true,"result":{"accounts":[]}})";

struct Sent {
  std::vector<std::string> argv;
  std::string tool;
  std::string args;  // compact, sorted
  std::optional<std::string> input = {};
};

TEST(Connections, SendsArguments) {
  const std::string digits = R"({"id":12345678901234567890,"price":0.10})";
  const Sent cases[] = {
      {{"apps"}, "connections_apps", "{}"},
      // Texts as typed (blanks too); an integer flag only when given.
      {{"apps", "--search", "  ", "--category", "crm", "--limit", "500"},
       "connections_apps", R"({"category":"crm","limit":500,"search":"  "})"},
      {{"apps", "--limit", "50"}, "connections_apps", R"({"limit":50})"},
      {{"list"}, "connections_list", "{}"},
      {{"list", "--end-user", "  user_42 "}, "connections_list", R"({"end_user":"user_42"})"},
      {{"tools", "gmail"}, "connections_tools", R"({"app":"gmail"})"},
      {{"tools", " Notion ", "--search", "page", "--limit", "0"}, "connections_tools",
       R"({"app":" Notion ","limit":0,"search":"page"})"},
      {{"run", "GMAIL_FETCH_EMAILS", "--args", R"({"max_results": 5})"}, "connections_run",
       R"({"arguments":{"max_results":5},"tool":"GMAIL_FETCH_EMAILS"})"},
      {{"run", "GMAIL_FETCH_EMAILS"}, "connections_run",
       R"({"arguments":{"max_results":5},"tool":"GMAIL_FETCH_EMAILS"})", "{\"max_results\": 5}\n"},
      // Standard input is not read when --args holds something.
      {{"run", "T", "--args", R"({"a":1})"}, "connections_run", R"({"arguments":{"a":1},"tool":"T"})",
       R"({"b":2})"},
      // Blank --args counts as empty, so piped input is used.
      {{"run", "T", "--args", "  \n"}, "connections_run", R"({"arguments":{"b":2},"tool":"T"})",
       R"({"b":2})"},
      {{"run", "T", "--args", "   "}, "connections_run", R"({"tool":"T"})"},
      {{"run", "T", "--account", " ca_1 ", "--end-user", " u_9 "}, "connections_run",
       R"({"account":" ca_1 ","end_user":"u_9","tool":"T"})"},
      // Numbers keep their digits; trailing white space passes; the later duplicate wins.
      {{"run", "T", "--args", digits + " \n\t\n"}, "connections_run",
       R"({"arguments":{"id":12345678901234567890,"price":0.10},"tool":"T"})"},
      {{"run", "T", "--args", R"({"a":1,"a":[true,null]})"}, "connections_run",
       R"({"arguments":{"a":[true,null]},"tool":"T"})"},
      {{"request", "notion", "--reason", "  to read the roadmap  "}, "connections_request",
       R"({"app":"notion","reason":"to read the roadmap"})"},
      {{"link", " gmail", "--end-user", " user_42 ", "--return-url", " https://acme.example.com/x "},
       "connections_link",
       R"({"app":" gmail","end_user":"user_42","return_url":"https://acme.example.com/x"})"},
      {{"disconnect", "--end-user", "user_42", "--account", " ca_1 "}, "connections_disconnect",
       R"({"account":"ca_1","end_user":"user_42"})"},
  };
  for (const Sent& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    FakeBackend backend;
    backend.onTool(c.tool, kOK);
    Cli cli(&backend);
    std::vector<std::string> argv{"connections"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    auto r = c.input ? cli.runWithStdin(argv, *c.input) : cli.run(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kOK) + "\n");
    EXPECT_EQ(backend.only().toolArgs(), c.args);
  }
}

struct Refused {
  std::vector<std::string> argv;
  std::string error;
  bool prefixOnly = false;  // the rest is the JSON parser's description
};

TEST(Connections, RefusesBeforeAnyRequest) {
  const std::string endUserEmpty =
      "--end-user is empty: pass the product's id for the person, or leave the flag out for the "
      "business's own accounts";
  const std::string oneObject =
      "the tool arguments (--args or stdin) must be one JSON object, like '{\"max_results\": 5}'";
  const std::string nothingAfter = oneObject + ", with nothing after it";
  const std::string linkRequired =
      "--end-user and --return-url are required: the product's id for the person, and an https "
      "address on the business's site";
  const std::string disconnectRequired =
      "--end-user and --account are required: see the person's accounts with 'brixvale connections "
      "list --end-user <id>'";
  const Refused cases[] = {
      {{"list", "--end-user", ""}, endUserEmpty},
      {{"list", "--end-user", " \t"}, endUserEmpty},
      {{"run", "T", "--args", "{} {}"}, nothingAfter},
      {{"run", "T", "--args", "[1] {}"}, nothingAfter},  // trailing data is tested first
      {{"run", "T", "--args", R"({"a":1} x)"}, nothingAfter},
      {{"run", "T", "--args", "5x"}, nothingAfter},
      {{"run", "T", "--args", "truex"}, nothingAfter},
      {{"run", "T", "--args", "[1]"}, oneObject},
      {{"run", "T", "--args", R"("text")"}, oneObject},
      {{"run", "T", "--args", "null"}, oneObject},
      {{"run", "T", "--args", "-1.5e3"}, oneObject},
      {{"run", "T", "--args", R"({"a":)"}, oneObject + ": ", true},
      {{"run", "T", "--args", R"({"a" 1} {})"}, oneObject + ": ", true},
      {{"run", "T", "--args", "1.x"}, oneObject + ": ", true},
      {{"run", "T", "--args", "nul"}, oneObject + ": ", true},
      // The JSON fault comes before a blank --end-user.
      {{"run", "T", "--args", "[1]", "--end-user", " "}, oneObject},
      {{"run", "T", "--args", "{}", "--end-user", " "}, endUserEmpty},
      {{"request", "notion"}, "--reason is required: one line the owner reads, like --reason \"to read "
                              "the product roadmap you keep in Notion\""},
      {{"request", "notion", "--reason", "   "}, "--reason is required: one line the owner reads, like "
                                               "--reason \"to read the product roadmap you keep in "
                                               "Notion\""},
      {{"link", "gmail", "--end-user", "user_42"}, linkRequired},
      {{"link", "gmail", "--end-user", " ", "--return-url", "https://acme.example.com"}, linkRequired},
      {{"disconnect", "--end-user", "user_42"}, disconnectRequired},
      {{"disconnect", "--account", "ca_1", "--end-user", "  "}, disconnectRequired},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    FakeBackend backend;
    Cli cli(&backend);
    std::vector<std::string> argv{"connections"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    auto r = cli.run(argv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    std::string want = output::errorLine(c.error);
    if (c.prefixOnly) {
      want.resize(want.size() - 2);  // drop the closing quote and brace
      EXPECT_EQ(r.err.rfind(want, 0), 0u) << r.err;
      EXPECT_GT(r.err.size(), want.size() + 3) << "no parser description";
    } else {
      EXPECT_EQ(r.err, want + "\n");
    }
  }
}

TEST(Connections, ErrorLineEscapesAngleBrackets) {
  Cli cli;
  auto r = cli.run({"connections", "disconnect"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "{\"error\":\"--end-user and --account are required: see the person's accounts with "
            "'brixvale connections list --end-user \\u003cid\\u003e'\"}\n");
}

TEST(Connections, ArgumentCountRules) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"apps", "x"}, "Error: unknown command \"x\" for \"brixvale connections apps\""},
      {{"list", "x"}, "Error: unknown command \"x\" for \"brixvale connections list\""},
      {{"disconnect", "x"}, "Error: unknown command \"x\" for \"brixvale connections disconnect\""},
      {{"tools"}, "Error: accepts 1 arg(s), received 0"},
      {{"run", "A", "B"}, "Error: accepts 1 arg(s), received 2"},
      {{"request"}, "Error: accepts 1 arg(s), received 0"},
      {{"link", "a", "b"}, "Error: accepts 1 arg(s), received 2"},
  };
  for (const auto& [args, line] : cases) {
    SCOPED_TRACE(line);
    FakeBackend backend;
    Cli cli(&backend);
    std::vector<std::string> argv{"connections"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = cli.run(argv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), line);
  }
}

TEST(Connections, Help) {
  Cli cli;
  auto r = cli.run({"connections", "apps", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "List the apps this business can connect, social networks first. Each app shows\n"
            "its short name (the name the other connections commands take), whether the\n"
            "plan includes it and how many accounts are connected. Free.\n"
            "\n"
            "Usage:\n"
            "  brixvale connections apps [flags]\n"
            "\n"
            "Examples:\n"
            "  brixvale connections apps\n"
            "  brixvale connections apps --search crm\n"
            "  brixvale connections apps --limit 200\n"
            "\n"
            "Flags:\n"
            "      --category string   An app category, as the categories field of the listing shows it\n"
            "  -h, --help              help for apps\n"
            "      --limit int         Maximum number of apps to return, at most 200 (default 50)\n"
            "      --search string     Part of an app's name, like drive or crm\n"
            "\n"
            "Global Flags:\n"
            "      --company string   Target company (id or handle) for company-scoped commands\n"
            "      --debug            Log HTTP request/response details to stderr\n"
            "      --json             Emit machine-readable JSON where supported (e.g. whoami, token list, init)\n"
            "      --token string     BrixVale API token (overrides BRIXVALE_TOKEN and the stored login)\n");

  auto group = cli.run({"connections"});
  EXPECT_EQ(group.status, 0);
  const std::string commands =
      "Available Commands:\n"
      "  apps        List the apps this business can connect\n"
      "  disconnect  Remove one of a product user's connected accounts\n"
      "  link        Get a connect URL for one user of the business's product (paid plans)\n"
      "  list        List the business's connected accounts\n"
      "  request     Ask the owner to connect an app you need\n"
      "  run         Run one tool of a connected app (a successful call costs credits)\n"
      "  tools       List one app's tools and their input schemas\n";
  EXPECT_NE(group.out.find(commands), std::string::npos) << group.out;

  auto request = cli.run({"connections", "request", "-h"});
  EXPECT_NE(request.out.find("Usage:\n  brixvale connections request <app> --reason <why> [flags]\n"),
            std::string::npos)
      << request.out;
}

}  // namespace
