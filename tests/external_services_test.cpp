// The external-services commands: the arguments each sends, the
// flag-or-positional rules, the request body and its limit, the messages.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "output/output.h"
#include "support/harness.h"

using bvtest::Cli;
using bvtest::FakeBackend;

namespace {

constexpr const char* kOK = R"({"success":true,"result":{"credits_charged":1}})";

/// A JSON object of exactly `size` bytes.
std::string objectOfSize(size_t size) {
  const std::string head = R"({"text":")", tail = R"("})";
  return head + std::string(size - head.size() - tail.size(), 'a') + tail;
}

std::vector<std::string> command(std::vector<std::string> args) {
  args.insert(args.begin(), "external-services");
  return args;
}

TEST(ExternalServices, SendsArguments) {
  struct Case {
    std::vector<std::string> argv;
    std::string tool;
    std::string args;  // compact, sorted
    std::optional<std::string> input = {};
  };
  const std::string big = objectOfSize(20000);
  const Case cases[] = {
      {{"search", "travel", "time", "area"}, "search", R"({"query":"travel time area"})"},
      // --query wins over the positional words, even when it is only blanks.
      {{"search", "--query", " geocode an address ", "ignored"}, "search", R"({"query":"geocode an address"})"},
      {{"search", "--query", "  ", "ignored", "--category", " audio "}, "search",
       R"({"category":"audio","query":""})"},
      {{"search", "--category", "video"}, "search", R"({"category":"video","query":""})"},
      {{"search", "video", "--cursor", " c2 ", "--category", ""}, "search", R"({"cursor":"c2","query":"video"})"},
      {{"describe", " enrich/company "}, "describe", R"({"tool":"enrich/company"})"},
      {{"call", "enrich/company", R"({"domain":"acme.example.com"})"}, "call",
       R"({"body":{"domain":"acme.example.com"},"tool":"enrich/company"})"},
      {{"call", "--tool", "enrich/email", R"({"email":"a@b.c"})"}, "call",
       R"({"body":{"email":"a@b.c"},"tool":"enrich/email"})"},
      {{"call", "--body", R"({"q":1})", " news/search "}, "call", R"({"body":{"q":1},"tool":"news/search"})"},
      {{"call", "--tool", "a/b", "--body", R"({"q":1})"}, "call", R"({"body":{"q":1},"tool":"a/b"})"},
      {{"call", "a/b"}, "call", R"({"body":{},"tool":"a/b"})"},
      {{"call", "a/b"}, "call", R"({"body":{"query":"solar"},"tool":"a/b"})", "{\"query\": \"solar\"}\n"},
      // A body of blanks is not empty before trimming: stdin stays unread.
      {{"call", "a/b", "   "}, "call", R"({"body":{},"tool":"a/b"})", R"({"x":1})"},
      // Numbers keep their digits; the later of two equal keys wins.
      {{"call", "a/b", R"({"price":1.50,"n":12345678901234567890,"n":2})"}, "call",
       R"({"body":{"n":2,"price":1.50},"tool":"a/b"})"},
      {{"call", "a/b", "\n " + big + " \n"}, "call", R"({"body":)" + big + R"(,"tool":"a/b"})"},
      {{"estimate", "img/edit", R"({"prompt":"remove the background"})"}, "estimate",
       R"({"body":{"prompt":"remove the background"},"tool":"img/edit"})"},
      {{"result", " job_1 "}, "result", R"({"job_ref":"job_1","wait":0})"},
      {{"result", "job_1", "--wait", "30", "--page", "0"}, "result", R"({"job_ref":"job_1","page":0,"wait":30})"},
      {{"result", "job_1", "--wait", "0", "--page", "40"}, "result", R"({"job_ref":"job_1","page":40,"wait":0})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv).substr(0, 200));
    FakeBackend backend;
    backend.onTool("external_services_" + c.tool, kOK);
    Cli cli(&backend);
    auto r = c.input ? cli.runWithStdin(command(c.argv), *c.input) : cli.run(command(c.argv));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kOK) + "\n");
    EXPECT_EQ(backend.only().toolArgs(), c.args);
  }
}

TEST(ExternalServices, RefusesBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> argv;
    std::string error;
    bool prefixOnly = false;  // the rest is the JSON parser's description
  };
  const std::string sayWhat = "say what the tool should do: brixvale external-services search \"<need>\"";
  const std::string slug = "tool must be a provider/endpoint slug from `brixvale external-services search`";
  const std::string tooMany = "too many arguments: expected <provider/endpoint> [json-body]";
  const std::string notObject = "body must be a JSON object: ";
  const std::string wait = "--wait must be from 0 to 30 seconds";
  const std::string page = "--page must be 0 or more (the next_page.skip of a previous read)";
  const std::string jobRef = "job_ref is required (the job_ref a call returned)";
  const Case cases[] = {
      {{"search"}, sayWhat},
      {{"search", "--query", "  ", "words", "--cursor", "c2"}, sayWhat},
      {{"describe", "enrich"}, slug},
      {{"describe", "  "}, slug},
      {{"call"}, slug},
      {{"call", "--body", "{}"}, slug},
      {{"call", " ", "{}"}, slug},
      // Leftover arguments are refused before the slug and body are looked at.
      {{"call", "--tool", "a/b", "x", "y"}, tooMany},
      {{"estimate", "--tool", "nosl", "--body", "[", "x"}, tooMany},
      // The slug is checked before the body.
      {{"call", "noslash", "[1]"}, slug},
      {{"call", "a/b", "[1]"}, notObject + "got an array"},
      {{"call", "a/b", "null"}, notObject + "got null"},
      {{"call", "a/b", R"("text")"}, notObject + "got a string"},
      {{"estimate", "a/b", "7"}, notObject + "got a number"},
      {{"call", "a/b", R"({"n":1e400})"}, notObject + "number 1e400 is out of range"},
      {{"call", "a/b", "{}{}"}, notObject, true},
      {{"call", "a/b", R"({"a":)"}, notObject, true},
      {{"call", "a/b", " " + objectOfSize(20001) + " "}, "body too large (20001 chars); max 20000"},
      {{"result", "  "}, jobRef},
      {{"result", " ", "--wait", "99"}, jobRef},
      {{"result", "j", "--wait", "31"}, wait},
      {{"result", "j", "--wait", "-1"}, wait},
      {{"result", "j", "--wait", "31", "--page", "-1"}, wait},
      {{"result", "j", "--page", "-1"}, page},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv).substr(0, 200));
    FakeBackend backend;
    Cli cli(&backend);
    auto r = cli.run(command(c.argv));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    if (c.prefixOnly) {
      const std::string head = R"({"error":")" + c.error;
      EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
      EXPECT_GT(r.err.size(), head.size() + 3) << "no parser description";
    } else {
      EXPECT_EQ(r.err, output::errorLine(c.error) + "\n");
    }
  }
}

TEST(ExternalServices, BodyFromStdinIsTrimmedAndLimited) {
  FakeBackend backend;
  Cli cli(&backend);
  auto r = cli.runWithStdin(command({"call", "a/b"}), objectOfSize(20001) + "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, output::errorLine("body too large (20001 chars); max 20000") + "\n");
}

TEST(ExternalServices, ArgumentCountRules) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"call", "a/b", "{}", "x"}, "Error: accepts at most 2 arg(s), received 3"},
      {{"estimate", "a/b", "{}", "x"}, "Error: accepts at most 2 arg(s), received 3"},
      {{"describe"}, "Error: accepts 1 arg(s), received 0"},
      {{"result", "a", "b"}, "Error: accepts 1 arg(s), received 2"},
  };
  for (const auto& [args, line] : cases) {
    SCOPED_TRACE(line);
    FakeBackend backend;
    Cli cli(&backend);
    auto r = cli.run(command(args));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), line);
  }
}

TEST(ExternalServices, Help) {
  Cli cli;
  auto r = cli.run(command({"result", "--help"}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Read the state of a queued job a call started: pending, completed or failed.\n"
            "While it is pending, read again after poll_after_ms; --wait holds the read up to\n"
            "30 seconds. Output that does not fit comes with next_page: pass its skip as\n"
            "--page for more. Free.\n"
            "\n"
            "Usage:\n"
            "  brixvale external-services result <job_ref> [flags]\n"
            "\n"
            "Examples:\n"
            "  brixvale external-services result job_01hzx3m9kq --wait 30\n"
            "\n"
            "Flags:\n"
            "  -h, --help       help for result\n"
            "      --page int   the next_page.skip of a previous read\n"
            "      --wait int   seconds to wait for the job to finish (0 to 30)\n"
            "\n"
            "Global Flags:\n"
            "      --company string   Target company (id or handle) for company-scoped commands\n"
            "      --debug            Log HTTP request/response details to stderr\n"
            "      --json             Emit machine-readable JSON where supported (e.g. whoami, token list, init)\n"
            "      --token string     BrixVale API token (overrides BRIXVALE_TOKEN and the stored login)\n");

  // describe has no long text: its short text heads the help.
  auto describe = cli.run(command({"describe", "-h"}));
  EXPECT_EQ(describe.out.substr(0, describe.out.find("\n\n")),
            "Show the body a paid tool takes, an example body and its price (free)");
}

}  // namespace
