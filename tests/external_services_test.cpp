// The external-services commands: the arguments each sends, the
// flag-or-positional rules, the request body and its limit, the messages.
#include <gtest/gtest.h>

#include <string>

#include "support/harness.h"
#include "support/tool_cases.h"

using bvtest::errorLine;

namespace {

// Checks the external-services commands. search builds a query from --query or the positional
// words, describe takes a provider/endpoint slug, call and estimate send a slug and a JSON object
// body, and result polls a job with an optional wait and page. The refusal cases fix the order of
// the checks: argument counts, then leftover arguments, then the slug, then the body's kind and
// size. For result, job_ref is checked before --wait, and --wait before --page.
const std::string kSayWhat = "say what the tool should do: brixvale external-services search \"<need>\"";
const std::string kSlug = "tool must be a provider/endpoint slug from `brixvale external-services search`";
const std::string kTooMany = "too many arguments: expected <provider/endpoint> [json-body]";
// Followed by the kind that was found, an out-of-range number, or the parser's own message.
const std::string kNotObject = "body must be a JSON object: ";
const std::string kWait = "--wait must be from 0 to 30 seconds";
const std::string kPage = "--page must be 0 or more (the next_page.skip of a previous read)";
const std::string kJobRef = "job_ref is required (the job_ref a call returned)";

/// A JSON object of exactly `size` bytes.
std::string objectOfSize(size_t size) {
  const std::string head = R"({"text":")", tail = R"("})";
  return head + std::string(size - head.size() - tail.size(), 'a') + tail;
}

// Values are trimmed, an empty --category is left out, and a search with only a category sends an
// empty query.
TEST(ExternalServices, SendsArguments) {
  const std::string big = objectOfSize(20000);
  // A blank body counts as given and sends {}, the same as no body at all. The 20000-byte object
  // wrapped in newlines and blanks passes, so the size limit is counted after trimming. For
  // result, wait defaults to 0, and page is sent only when given, 0 included.
  bvtest::expectToolCalls({
      {{"external-services", "search", "travel", "time", "area"},
       "external_services_search",
       R"({"query":"travel time area"})"},
      // --query wins over the positional words, even when it is only blanks.
      {{"external-services", "search", "--query", " geocode an address ", "ignored"},
       "external_services_search",
       R"({"query":"geocode an address"})"},
      {{"external-services", "search", "--query", "  ", "ignored", "--category", " audio "},
       "external_services_search",
       R"({"category":"audio","query":""})"},
      {{"external-services", "search", "--category", "video"},
       "external_services_search",
       R"({"category":"video","query":""})"},
      {{"external-services", "search", "video", "--cursor", " c2 ", "--category", ""},
       "external_services_search",
       R"({"cursor":"c2","query":"video"})"},
      {{"external-services", "describe", " enrich/company "},
       "external_services_describe",
       R"({"tool":"enrich/company"})"},
      {{"external-services", "call", "enrich/company", R"({"domain":"acme.example.com"})"},
       "external_services_call",
       R"({"body":{"domain":"acme.example.com"},"tool":"enrich/company"})"},
      {{"external-services", "call", "--tool", "enrich/email", R"({"email":"a@b.c"})"},
       "external_services_call",
       R"({"body":{"email":"a@b.c"},"tool":"enrich/email"})"},
      {{"external-services", "call", "--body", R"({"q":1})", " news/search "},
       "external_services_call",
       R"({"body":{"q":1},"tool":"news/search"})"},
      {{"external-services", "call", "--tool", "a/b", "--body", R"({"q":1})"},
       "external_services_call",
       R"({"body":{"q":1},"tool":"a/b"})"},
      {{"external-services", "call", "a/b"}, "external_services_call", R"({"body":{},"tool":"a/b"})"},
      {{"external-services", "call", "a/b"},
       "external_services_call",
       R"({"body":{"query":"solar"},"tool":"a/b"})",
       "{\"query\": \"solar\"}\n"},
      // A body of blanks is not empty before trimming: stdin stays unread.
      {{"external-services", "call", "a/b", "   "},
       "external_services_call",
       R"({"body":{},"tool":"a/b"})",
       R"({"x":1})"},
      // Numbers keep their digits; the later of two equal keys wins.
      {{"external-services", "call", "a/b", R"({"price":1.50,"n":12345678901234567890,"n":2})"},
       "external_services_call",
       R"({"body":{"n":2,"price":1.50},"tool":"a/b"})"},
      {{"external-services", "call", "a/b", "\n " + big + " \n"},
       "external_services_call",
       R"({"body":)" + big + R"(,"tool":"a/b"})"},
      {{"external-services", "estimate", "img/edit", R"({"prompt":"remove the background"})"},
       "external_services_estimate",
       R"({"body":{"prompt":"remove the background"},"tool":"img/edit"})"},
      {{"external-services", "result", " job_1 "}, "external_services_result", R"({"job_ref":"job_1","wait":0})"},
      {{"external-services", "result", "job_1", "--wait", "30", "--page", "0"},
       "external_services_result",
       R"({"job_ref":"job_1","page":0,"wait":30})"},
      {{"external-services", "result", "job_1", "--wait", "0", "--page", "40"},
       "external_services_result",
       R"({"job_ref":"job_1","page":40,"wait":0})"},
  });
}

// A blank --query with only a --cursor is refused, while the same query with a --category was
// sent, so a category alone is enough to search.
TEST(ExternalServices, RefusesBeforeAnyRequest) {
  // Only the start of the JSON error line is fixed here, because the parser's message follows it.
  const std::string parserFault = R"({"error":")" + kNotObject;
  // The 20001-byte body is refused with blanks around it and when piped, and the count reported is
  // the trimmed size. A job_ref of blanks is refused before an out-of-range --wait is looked at.
  bvtest::expectRefusals({
      {{"external-services", "search"}, errorLine(kSayWhat)},
      {{"external-services", "search", "--query", "  ", "words", "--cursor", "c2"}, errorLine(kSayWhat)},
      {{"external-services", "describe", "enrich"}, errorLine(kSlug)},
      {{"external-services", "describe", "  "}, errorLine(kSlug)},
      {{"external-services", "call"}, errorLine(kSlug)},
      {{"external-services", "call", "--body", "{}"}, errorLine(kSlug)},
      {{"external-services", "call", " ", "{}"}, errorLine(kSlug)},
      // Leftover arguments are refused before the slug and body are looked at.
      {{"external-services", "call", "--tool", "a/b", "x", "y"}, errorLine(kTooMany)},
      {{"external-services", "estimate", "--tool", "nosl", "--body", "[", "x"}, errorLine(kTooMany)},
      // The slug is checked before the body.
      {{"external-services", "call", "noslash", "[1]"}, errorLine(kSlug)},
      {{"external-services", "call", "a/b", "[1]"}, errorLine(kNotObject + "got an array")},
      {{"external-services", "call", "a/b", "null"}, errorLine(kNotObject + "got null")},
      {{"external-services", "call", "a/b", R"("text")"}, errorLine(kNotObject + "got a string")},
      {{"external-services", "estimate", "a/b", "7"}, errorLine(kNotObject + "got a number")},
      {{"external-services", "call", "a/b", R"({"n":[1e400]})"},
       errorLine(kNotObject + "number 1e400 is out of range")},
      {{"external-services", "call", "a/b", "{}{}"}, parserFault, {}, true},
      {{"external-services", "call", "a/b", R"({"a":)"}, parserFault, {}, true},
      {{"external-services", "call", "a/b", bvtest::cat({" ", objectOfSize(20001), " "})},
       errorLine("body too large (20001 chars); max 20000")},
      {{"external-services", "call", "a/b"},
       errorLine("body too large (20001 chars); max 20000"),
       objectOfSize(20001) + "\n"},
      {{"external-services", "result", "  "}, errorLine(kJobRef)},
      {{"external-services", "result", " ", "--wait", "99"}, errorLine(kJobRef)},
      {{"external-services", "result", "j", "--wait", "31"}, errorLine(kWait)},
      {{"external-services", "result", "j", "--wait", "-1"}, errorLine(kWait)},
      {{"external-services", "result", "j", "--wait", "31", "--page", "-1"}, errorLine(kWait)},
      {{"external-services", "result", "j", "--page", "-1"}, errorLine(kPage)},
      // Argument-count rules, before any builder.
      {{"external-services", "call", "a/b", "{}", "x"}, "Error: accepts at most 2 arg(s), received 3\n", {}, true},
      {{"external-services", "estimate", "a/b", "{}", "x"}, "Error: accepts at most 2 arg(s), received 3\n", {}, true},
      {{"external-services", "describe"}, "Error: accepts 1 arg(s), received 0\n", {}, true},
      {{"external-services", "result", "a", "b"}, "Error: accepts 1 arg(s), received 2\n", {}, true},
  });
}

}  // namespace
