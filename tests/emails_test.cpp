// End-to-end tests of the emails commands against the fake backend.
#include <gtest/gtest.h>

#include "support/harness.h"
#include "support/tool_cases.h"

using bvtest::errorLine;

namespace {

// Runs the emails commands against the fake backend and checks the tool arguments built, the
// refusals made before any request, and the exit status when a tool reports failure. The send
// builder needs --to, --subject and a body from --body or standard input, and the daily-status
// toggles need a non-empty --reason. None of these values is trimmed, so a blank counts as given
// while an empty string does not.
const std::string kRequired = "--to, --subject, and --body (or stdin) are required";
// Any non-empty reason passes, even a single blank, as the " " case in the builder test shows.
const std::string kReason =
    "--reason is required: it is written to the company activity feed so the owner can see why this changed";

// pause, off and stop send enabled false, and resume, on and start send enabled true. --limit=0 is
// still sent, the extra argument to list is ignored, and --full turns off both truncate flags.
TEST(Emails, BuildsToolArguments) {
  bvtest::expectToolCalls({
      {{"emails", "list"}, "list_emails", "{}"},
      // The default is sent when given; the direction is not checked.
      {{"emails", "list", "--unread", "--direction", "sideways", "--limit", "20"},
       "list_emails",
       R"({"direction":"sideways","limit":20,"unread_only":true})"},
      {{"emails", "list", "--limit=0", "extra"}, "list_emails", R"({"limit":0})"},
      {{"emails", "read", "em_1"}, "read_email", R"({"email_id":"em_1"})"},
      {{"emails", "read", "--full", "em 1"},
       "read_email",
       R"({"email_id":"em 1","truncate_body_html":false,"truncate_body_text":false})"},
      {{"emails", "send", "--to", "a@b.co", "--subject", "Hi", "--body", "Hello", "--reply-to", "em_9", "--from-name",
        "Acme", "--from", "support@acme.co"},
       "send_email",
       R"({"body":"Hello","from_address":"support@acme.co","from_name":"Acme",)"
       R"("in_reply_to":"em_9","subject":"Hi","to":"a@b.co"})"},
      // Piped body, newlines included; a --body given wins over the pipe.
      {{"emails", "send", "--to", "a@b.co", "--subject", "Hi"},
       "send_email",
       R"({"body":"line 1\nline 2\n","subject":"Hi","to":"a@b.co"})",
       "line 1\nline 2\n"},
      {{"emails", "send", "--to", "a@b.co", "--subject", "Hi", "--body", "flag"},
       "send_email",
       R"({"body":"flag","subject":"Hi","to":"a@b.co"})",
       "piped"},
      // Nothing is trimmed.
      {{"emails", "send", "--to", "  ", "--subject", " ", "--body", " "},
       "send_email",
       R"({"body":" ","subject":" ","to":"  "})"},
      {{"emails", "daily-status", "pause", "--reason", "owner asked"},
       "set_status_emails",
       R"({"enabled":false,"reason":"owner asked"})"},
      {{"emails", "status-emails", "off", "--reason", " "}, "set_status_emails", R"({"enabled":false,"reason":" "})"},
      {{"emails", "daily-report", "stop", "--reason", "r"}, "set_status_emails", R"({"enabled":false,"reason":"r"})"},
      {{"emails", "daily-status", "resume", "--reason", "owner asked"},
       "set_status_emails",
       R"({"enabled":true,"reason":"owner asked"})"},
      {{"emails", "status-emails", "on", "--reason", "r"}, "set_status_emails", R"({"enabled":true,"reason":"r"})"},
      {{"emails", "daily-report", "start", "--reason", "r"}, "set_status_emails", R"({"enabled":true,"reason":"r"})"},
  });
}

// --body "" is refused like a missing body, and a pipe that supplies a body does not excuse a
// missing --to.
TEST(Emails, RefusesBeforeAnyRequest) {
  bvtest::expectRefusals({
      {{"emails", "send", "--subject", "Hi", "--body", "b"}, errorLine(kRequired)},
      {{"emails", "send", "--to", "a@b.co", "--body", "b"}, errorLine(kRequired)},
      // Standard input on the null device is not waited for.
      {{"emails", "send", "--to", "a@b.co", "--subject", "Hi"}, errorLine(kRequired)},
      {{"emails", "send", "--to", "a@b.co", "--subject", "Hi"}, errorLine(kRequired), ""},
      // The pipe is read first, and still the missing recipient is refused.
      {{"emails", "send", "--subject", "Hi"}, errorLine(kRequired), "body"},
      {{"emails", "send", "--to", "a@b.co", "--subject", "Hi", "--body", ""}, errorLine(kRequired)},
      {{"emails", "daily-status", "pause"}, errorLine(kReason)},
      {{"emails", "daily-status", "resume", "--reason", ""}, errorLine(kReason)},
      {{"emails", "read"}, "Error: accepts 1 arg(s), received 0\n", {}, true},
      {{"emails", "read", "a", "b"}, "Error: accepts 1 arg(s), received 2\n", {}, true},
      {{"emails", "list", "--limit", "ten"}, R"(Error: invalid argument "ten" for "--limit" flag: )", {}, true},
  });
}

// A tool result with success false is printed as received, followed by a newline, and the command
// exits with status 1.
TEST(Emails, FailedToolResultExitsOne) {
  const std::string body = R"({"success":false,"error":"unknown email"})";
  bvtest::FakeBackend backend;
  backend.onTool("read_email", body);
  bvtest::CLI cli(&backend);
  auto r = cli.run({"emails", "read", "em_x"});
  EXPECT_EQ(r.out, body + "\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
