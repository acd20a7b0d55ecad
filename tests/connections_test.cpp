// The connections commands: the arguments each sends, the builders' rules
// with their order, the argument-count rules and the help.
#include <gtest/gtest.h>

#include <string>

#include "support/harness.h"
#include "support/tool_cases.h"

using bvtest::errorLine;

namespace {

// Runs the connections commands through the test harness and checks two things: the tool name and
// JSON arguments each command line sends, and the error line each bad command line gets before any
// request is made. In every expected JSON the keys are in sorted order. The cases show which
// values are trimmed: --end-user, --reason, --return-url and the disconnect --account are trimmed,
// while app names, --search and the run --account are kept as typed. The refusal cases also fix
// the order of the checks: argument counts first, then the JSON of --args, then blank flags.
const std::string kEndUserEmpty =
    "--end-user is empty: pass the product's id for the person, or leave the flag out for the "
    "business's own accounts";
// Refusals add ", with nothing after it" to this for trailing data, and ": " plus the parser's
// message for JSON that does not parse.
const std::string kOneObject =
    "the tool arguments (--args or stdin) must be one JSON object, like '{\"max_results\": 5}'";
// Given by request when --reason is missing or holds only blanks.
const std::string kReason =
    "--reason is required: one line the owner reads, like --reason \"to read the product roadmap "
    "you keep in Notion\"";
// Used by both link refusals: a missing --return-url gets it, and so does a --end-user of only
// blanks.
const std::string kLinkRequired =
    "--end-user and --return-url are required: the product's id for the person, and an https "
    "address on the business's site";
const std::string kDisconnectRequired =
    "--end-user and --account are required: see the person's accounts with 'brixvale connections "
    "list --end-user <id>'";

// Each case gives the command line, the tool the backend should receive, the JSON it should get
// and, optionally, what is piped to standard input. A --limit of 0 for tools is still sent, so an
// integer flag counts as given even at zero. Blank --args with nothing piped sends no arguments
// key at all.
TEST(Connections, SendsArguments) {
  // The 20-digit id and the 0.10 price arrive digit for digit, so the arguments are passed on
  // without being rounded through a floating-point number.
  bvtest::expectToolCalls({
      {{"connections", "apps"}, "connections_apps", "{}"},
      // Texts as typed (blanks too); an integer flag only when given.
      {{"connections", "apps", "--search", "  ", "--category", "crm", "--limit", "500"},
       "connections_apps",
       R"({"category":"crm","limit":500,"search":"  "})"},
      {{"connections", "apps", "--limit", "50"}, "connections_apps", R"({"limit":50})"},
      {{"connections", "list"}, "connections_list", "{}"},
      {{"connections", "list", "--end-user", "  user_42 "}, "connections_list", R"({"end_user":"user_42"})"},
      {{"connections", "tools", "gmail"}, "connections_tools", R"({"app":"gmail"})"},
      {{"connections", "tools", " Notion ", "--search", "page", "--limit", "0"},
       "connections_tools",
       R"({"app":" Notion ","limit":0,"search":"page"})"},
      {{"connections", "run", "GMAIL_FETCH_EMAILS", "--args", R"({"max_results": 5})"},
       "connections_run",
       R"({"arguments":{"max_results":5},"tool":"GMAIL_FETCH_EMAILS"})"},
      {{"connections", "run", "GMAIL_FETCH_EMAILS"},
       "connections_run",
       R"({"arguments":{"max_results":5},"tool":"GMAIL_FETCH_EMAILS"})",
       "{\"max_results\": 5}\n"},
      // Standard input is not read when --args holds something.
      {{"connections", "run", "T", "--args", R"({"a":1})"},
       "connections_run",
       R"({"arguments":{"a":1},"tool":"T"})",
       R"({"b":2})"},
      // Blank --args counts as empty, so piped input is used.
      {{"connections", "run", "T", "--args", "  \n"},
       "connections_run",
       R"({"arguments":{"b":2},"tool":"T"})",
       R"({"b":2})"},
      {{"connections", "run", "T", "--args", "   "}, "connections_run", R"({"tool":"T"})"},
      {{"connections", "run", "T", "--account", " ca_1 ", "--end-user", " u_9 "},
       "connections_run",
       R"({"account":" ca_1 ","end_user":"u_9","tool":"T"})"},
      // Numbers keep their digits; trailing white space passes; the later duplicate wins.
      {{"connections", "run", "T", "--args", "{\"id\":12345678901234567890,\"price\":0.10} \n\t\n"},
       "connections_run",
       R"({"arguments":{"id":12345678901234567890,"price":0.10},"tool":"T"})"},
      {{"connections", "run", "T", "--args", R"({"a":1,"a":[true,null]})"},
       "connections_run",
       R"({"arguments":{"a":[true,null]},"tool":"T"})"},
      {{"connections", "request", "notion", "--reason", "  to read the roadmap  "},
       "connections_request",
       R"({"app":"notion","reason":"to read the roadmap"})"},
      {{"connections", "link", " gmail", "--end-user", " user_42 ", "--return-url", " https://acme.example.com/x "},
       "connections_link",
       R"({"app":" gmail","end_user":"user_42","return_url":"https://acme.example.com/x"})"},
      {{"connections", "disconnect", "--end-user", "user_42", "--account", " ca_1 "},
       "connections_disconnect",
       R"({"account":"ca_1","end_user":"user_42"})"},
  });
}

// Each case is a command line and its exact expected output, with no tool call made. The later
// JSON cases show that trailing data is checked first, so "[1] {}" is refused for its trailing
// text rather than for the array.
TEST(Connections, RefusesBeforeAnyRequest) {
  // Built once because six cases share it, among them the piped "{}\n{}\n", whose second object
  // counts as trailing.
  const std::string nothingAfter = errorLine(kOneObject + ", with nothing after it");
  // "5x" and "truex" are read as a complete value followed by extra bytes. "1.x" and "nul" do not
  // parse, so those cases get the parser's message after the prefix.
  bvtest::expectRefusals({
      {{"connections", "list", "--end-user", ""}, errorLine(kEndUserEmpty)},
      {{"connections", "list", "--end-user", " \t"}, errorLine(kEndUserEmpty)},
      {{"connections", "run", "T", "--args", "{} {}"}, nothingAfter},
      // Trailing data is looked at before the kind of the first value.
      {{"connections", "run", "T", "--args", "[1] {}"}, nothingAfter},
      {{"connections", "run", "T", "--args", R"({"a":1} x)"}, nothingAfter},
      {{"connections", "run", "T", "--args", "5x"}, nothingAfter},
      {{"connections", "run", "T", "--args", "truex"}, nothingAfter},
      {{"connections", "run", "T"}, nothingAfter, "{}\n{}\n"},
      {{"connections", "run", "T", "--args", "[1]"}, errorLine(kOneObject)},
      {{"connections", "run", "T", "--args", R"("text")"}, errorLine(kOneObject)},
      {{"connections", "run", "T", "--args", "null"}, errorLine(kOneObject)},
      {{"connections", "run", "T", "--args", "-1.5e3"}, errorLine(kOneObject)},
      {{"connections", "run", "T", "--args", R"({"a":)"}, bvtest::errorPrefix(kOneObject + ": "), {}, true},
      {{"connections", "run", "T", "--args", R"({"a" 1} {})"}, bvtest::errorPrefix(kOneObject + ": "), {}, true},
      {{"connections", "run", "T", "--args", "1.x"}, bvtest::errorPrefix(kOneObject + ": "), {}, true},
      {{"connections", "run", "T", "--args", "nul"}, bvtest::errorPrefix(kOneObject + ": "), {}, true},
      // The JSON fault comes before a blank --end-user.
      {{"connections", "run", "T", "--args", "[1]", "--end-user", " "}, errorLine(kOneObject)},
      {{"connections", "run", "T", "--args", "{}", "--end-user", " "}, errorLine(kEndUserEmpty)},
      {{"connections", "request", "notion"}, errorLine(kReason)},
      {{"connections", "request", "notion", "--reason", "   "}, errorLine(kReason)},
      {{"connections", "link", "gmail", "--end-user", "user_42"}, errorLine(kLinkRequired)},
      {{"connections", "link", "gmail", "--end-user", " ", "--return-url", "https://acme.example.com"},
       errorLine(kLinkRequired)},
      {{"connections", "disconnect", "--end-user", "user_42"}, errorLine(kDisconnectRequired)},
      // "<" and ">" are escaped in the error line.
      {{"connections", "disconnect", "--account", "ca_1", "--end-user", "  "},
       "{\"error\":\"--end-user and --account are required: see the person's accounts with "
       "'brixvale connections list --end-user \\u003cid\\u003e'\"}\n"},
      // Argument-count rules, before any builder.
      {{"connections", "apps", "x"}, "Error: unknown command \"x\" for \"brixvale connections apps\"\n", {}, true},
      {{"connections", "list", "x"}, "Error: unknown command \"x\" for \"brixvale connections list\"\n", {}, true},
      {{"connections", "disconnect", "x"},
       "Error: unknown command \"x\" for \"brixvale connections disconnect\"\n",
       {},
       true},
      {{"connections", "tools"}, "Error: accepts 1 arg(s), received 0\n", {}, true},
      {{"connections", "run", "A", "B"}, "Error: accepts 1 arg(s), received 2\n", {}, true},
      {{"connections", "request"}, "Error: accepts 1 arg(s), received 0\n", {}, true},
      {{"connections", "link", "a", "b"}, "Error: accepts 1 arg(s), received 2\n", {}, true},
  });
}

}  // namespace
