// info, database, litellm, payments, feedback and the app-user sign-in group.
#include <gtest/gtest.h>

#include <map>

#include "support/harness.h"
#include "support/tool_cases.h"

using bvtest::Cli;
using bvtest::errorLine;
using bvtest::FakeBackend;

namespace {

const std::string kNoCredential =
    "no BrixVale credential found: run `brixvale login`, or set BRIXVALE_TOKEN (or the deprecated "
    "AGENT_SECRET)";

TEST(Info, CommandsCallTheirTools) {
  bvtest::expectToolCalls({
      {{"info", "credits"}, "get_credit_balance", "{}"},
      {{"info", "credits", "extra", "words"}, "get_credit_balance", "{}"},
      {{"info", "usage"}, "get_credit_usage", "{}"},
      {{"info", "usage", "--days", "7"}, "get_credit_usage", R"({"days":7})"},
      {{"info", "usage", "--days=500"}, "get_credit_usage", R"({"days":500})"},
      {{"database", "connection-string"}, "get_database_connection_string", "{}"},
      {{"db", "url"}, "get_database_connection_string", "{}"},
      {{"db", "info"}, "get_database_info", "{}"},
      {{"database", "provision"}, "provision_database", "{}"},
      {{"database", "branch", "connection-string"}, "get_dev_database_connection_string", "{}"},
      {{"db", "branch", "url"}, "get_dev_database_connection_string", "{}"},
      {{"database", "branch", "delete"}, "delete_dev_database_branch", "{}"},
      {{"litellm", "credentials"}, "get_litellm_credentials", "{}"},
      {{"litellm", "creds"}, "get_litellm_credentials", "{}"},
      {{"payments", "link"}, "get_payment_link", "{}"},
      {{"payments", "test-link"}, "get_test_payment_link", "{}"},
      {{"payments", "revenue"}, "get_revenue", "{}"},
      {{"payments", "settings"}, "update_checkout_settings", "{}"},
      {{"payments", "settings", "--locale", "es"}, "update_checkout_settings", R"({"locale":"es"})"},
      {{"payments", "settings", "--locale", "auto"}, "update_checkout_settings", R"({"locale":"auto"})"},
      {{"payments", "settings", "--locale", " pt-BR"}, "update_checkout_settings", R"({"locale":" pt-BR"})"},
      {{"auth", "enable"}, "enable_user_auth", "{}"},
      {{"auth", "rotate-secret"}, "rotate_user_auth_secret", "{}"},
      {{"auth", "rotate-secret", "--revoke-sessions"}, "rotate_user_auth_secret", R"({"revoke_sessions":true})"},
      {{"auth", "rotate-secret", "--revoke-sessions=false"}, "rotate_user_auth_secret",
       R"({"revoke_sessions":false})"},
      {{"auth", "users"}, "list_app_users", "{}"},
      {{"auth", "users", "--offset", "0"}, "list_app_users", R"({"offset":0})"},
      {{"auth", "list", "--limit", "200", "--offset", "200"}, "list_app_users", R"({"limit":200,"offset":200})"},
  });
}

TEST(Feedback, MessageFromArgumentOrStandardInput) {
  bvtest::expectToolCalls({
      {{"feedback", "web fetch drops tables"}, "submit_platform_feedback", R"({"message":"web fetch drops tables"})"},
      {{"feedback", "  padded \n"}, "submit_platform_feedback", R"({"message":"padded"})"},
      {{"feedback"}, "submit_platform_feedback", R"({"message":"piped text"})", "\n piped text\n"},
      // The argument wins over standard input.
      {{"feedback", "argument"}, "submit_platform_feedback", R"({"message":"argument"})", "piped"},
  });
}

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
    FakeBackend backend;
    backend.onTool("submit_platform_feedback");
    Cli cli(&backend);
    for (const auto& [k, v] : c.env) cli.setEnv(k, v);
    auto r = cli.run({"feedback", "m"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(backend.only().toolArgs(), c.args);
  }
}

TEST(Info, Refusals) {
  const std::string localeEmpty = errorLine("--locale cannot be empty; pass a language tag such as es, fr or en-GB, or auto");
  const std::string messageRequired = errorLine("message is required (positional argument or stdin)");
  bvtest::expectRefusals({
      {{"payments", "settings", "--locale", "   "}, localeEmpty},
      {{"payments", "settings", "--locale="}, localeEmpty},
      {{"feedback"}, messageRequired},
      {{"feedback", " \t\n"}, messageRequired},
      {{"feedback"}, messageRequired, " \n\t "},
      {{"feedback", "a", "b"}, "Error: accepts at most 1 arg(s), received 2\nUsage:\n", {}, true},
      {{"info", "usage", "7"}, "Error: unknown command \"7\" for \"brixvale info usage\"\nUsage:\n", {}, true},
      {{"auth", "enable", "now"}, "Error: unknown command \"now\" for \"brixvale auth enable\"\nUsage:\n", {}, true},
      {{"auth", "rotate-secret", "x"}, "Error: unknown command \"x\" for \"brixvale auth rotate-secret\"\n", {}, true},
      {{"auth", "list", "x"}, "Error: unknown command \"x\" for \"brixvale auth users\"\n", {}, true},
      {{"database", "branch", "drop"}, "Error: unknown command \"drop\" for \"brixvale database branch\"\n", {}, true},
  });
  // The credential comes first, even when the arguments are wrong too.
  bvtest::expectRefusals(
      {
          {{"payments", "settings", "--locale", " "}, errorLine(kNoCredential)},
          {{"feedback"}, errorLine(kNoCredential)},
      },
      /*withToken=*/false);
}

TEST(Info, HelpShowsDefaultsAndAliases) {
  Cli cli;
  auto settings = cli.run({"payments", "settings", "--help"});
  EXPECT_EQ(settings.status, 0);
  EXPECT_NE(settings.out.find("Flags:\n"
                              "  -h, --help            help for settings\n"
                              "      --locale string   Checkout language tag (auto, en, es, fr, de, pt-BR, ...); "
                              "auto follows the buyer's browser (default \"auto\")\n"),
            std::string::npos)
      << settings.out;

  auto users = cli.run({"auth", "list", "-h"});
  EXPECT_EQ(users.status, 0);
  EXPECT_NE(users.out.find("Usage:\n  brixvale auth users [flags]\n\nAliases:\n  users, list\n"), std::string::npos)
      << users.out;
  EXPECT_NE(users.out.find("  -h, --help         help for users\n"
                           "      --limit int    Max users to return (1-200) (default 50)\n"
                           "      --offset int   Skip this many users (for paging)\n"),
            std::string::npos)
      << users.out;

  auto db = cli.run({"db"});
  EXPECT_EQ(db.status, 0);
  EXPECT_NE(db.out.find("Aliases:\n  database, db\n"), std::string::npos) << db.out;
  EXPECT_NE(db.out.find("Available Commands:\n"
                        "  branch            Manage your dev database branch (a copy-on-write clone of prod to "
                        "iterate on safely)\n"
                        "  connection-string Print the Postgres connection string (contains the password, keep it "
                        "secret)\n"
                        "  info              Show database status, host, name and role (no secrets)\n"
                        "  provision         Create the company's Postgres database and set DATABASE_URL on the "
                        "site\n"),
            std::string::npos)
      << db.out;
}

}  // namespace
