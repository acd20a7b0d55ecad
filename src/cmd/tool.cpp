// `tool exec`: calls any backend tool by name with a JSON arguments object.
#include "client/client.h"
#include "cmd/cmd.h"
#include "cmd/groups.h"
#include "output/output.h"

namespace cmd {

namespace {

constexpr cli::CommandSpec kToolGroup{.use = "tool", .shortText = "Generic tool operations"};

constexpr cli::CommandSpec kToolExec{
    .use = "exec <tool-name> [json-arguments]",
    .shortText = "Execute any backend tool by name",
    .longText = "Generic passthrough for tools not yet wrapped in the CLI. Pass a JSON object as arguments.",
    .example =
        "  brixvale tool exec list_emails '{\"unread_only\": true, \"limit\": 5}'\n"
        "  brixvale tool exec send_email '{\"to\": \"ana@example.com\", \"subject\": \"Hello\", "
        "\"body\": \"Thanks for signing up!\"}'\n"
        "  brixvale tool exec get_company_info '{\"company_id\": \"c_123\"}'",
    .args = cli::rangeArgs(1, 2),
};

// The optional second argument must decode as JSON and be an object or null; anything else ends
// the run through PrintError before the call is made.
void runToolExec(cli::Command&, const Args& args) {
  client::Client cl = clientOrExit();

  json::Value arguments;  // null: no arguments
  if (args.size() > 1) {
    json::Decoded d = json::decode(args[1]);
    if (!d) output::PrintError("invalid JSON arguments: " + d.error);
    // This check comes after the decode check, so d.value is read only once decoding succeeded; an
    // explicit "null" leaves the arguments null, as if none were given.
    if (!d.value->isNull() && !d.value->isObject())
      output::PrintError("invalid JSON arguments: the arguments must be a JSON object");
    arguments = std::move(*d.value);
  }
  // Prints the reply whatever it says, and ends with status 1 when its top-level "success" is
  // false.
  printToolReplyOrExit(cl, args[0], arguments);
}

// asGroup makes a bare `tool` print its help and makes an unknown subcommand an error.
void fillTool(cli::Command& group) {
  asGroup(group);
  addCommand(group, kToolExec, runToolExec);
}

}  // namespace

const TopLevel kToolCommand{kToolGroup, fillTool};

}  // namespace cmd
