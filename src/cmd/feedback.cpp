/*
 * Registers the top-level feedback command, which sends one message to the
 * submit_platform_feedback tool. The message comes from the first argument or standard input, is
 * trimmed and must not be empty, and ids read from the environment are added beside it.
 */
#include <cstdlib>

#include "cmd/cmd.h"
#include "cmd/groups.h"
#include "text/text.h"

namespace cmd {

namespace {

// Unset and blank variables alike yield an empty string, which the caller treats as absent.
std::string trimmedEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? text::trimSpace(v) : std::string();
}

json::Value buildFeedbackArgs(cli::Command&, const Args& args) {
  // Trimming comes before require, so a message made only of spaces counts as missing.
  std::string message =
      require(text::trimSpace(argOrStdin(args, 0)), "message is required (positional argument or stdin)");
  json::Value obj = json::Value::object();
  obj.set("message", std::move(message));
  // A session id identifies the run already; the run id is only a fallback.
  if (std::string session = trimmedEnv("SESSION_ID"); !session.empty()) {
    obj.set("session_id", std::move(session));
  } else if (std::string run = trimmedEnv("RUN_ID"); !run.empty()) {
    // Reached only when SESSION_ID is empty, so at most one of session_id and run_id is sent; with
    // both set, only session_id goes.
    obj.set("run_id", std::move(run));
  }
  // Independent of the two above: fix_request_id is sent whenever it is set.
  if (std::string fix = trimmedEnv("FIX_REQUEST_ID"); !fix.empty()) obj.set("fix_request_id", std::move(fix));
  return obj;
}

constexpr cli::CommandSpec kFeedback{
    .use = "feedback [message]",
    .shortText = "File feedback about the BrixVale platform itself to the BrixVale team",
    .longText =
        "File feedback about the BrixVale platform itself; it goes to the BrixVale team.\n"
        "\n"
        "Use it for platform-level problems only: a tool that errors on valid input or\n"
        "lacks a capability you need, platform documentation that is wrong, or the owner's\n"
        "complaints about the platform. Never use it for faults in the company's own code\n"
        "or site: fix those yourself.\n"
        "\n"
        "Write one or two concrete sentences: what you did, what happened, what you\n"
        "expected. Feedback is final once filed.\n"
        "\n"
        "The message is the argument or, without one, standard input.",
    .example =
        "  brixvale feedback \"tasks update --due rejects 2026-08-15T09:00, which tasks "
        "create accepts\"\n"
        "  echo \"web fetch returns an empty page for sites behind a cookie banner\" | "
        "brixvale feedback",
    .args = cli::maxArgs(1)};

}  // namespace

const TopLevel kFeedbackCommand{
    kFeedback, [](cli::Command& c) { defineCommand(c, runTool("submit_platform_feedback", buildFeedbackArgs)); }};

}  // namespace cmd
