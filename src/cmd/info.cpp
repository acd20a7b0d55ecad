/*
 * Registers the read-only info command group: one spec for the group and a table of rows, each
 * tying a sub-command's help to the backend tool it calls, which addToolCommands turns into
 * commands. The credits row declares no flags. The usage row declares one integer flag, days,
 * defaulting to 7, and maps it to the tool's days field with Send::Given. kInfoCommand pairs the
 * group spec with fillInfo, which fills the group in.
 */
#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

namespace {

constexpr cli::CommandSpec kInfoGroup{
    .use = "info",
    .shortText = "Read facts about your company, its account and its agent",
    .longText =
        "Read-only facts you can act on: the account's credit balance and status, and the\n"
        "company's credit spend history.\n"
        "\n"
        "Every sub-command returns the standard envelope with the payload under \"result\".",
};

// Applies asGroup to the command before addToolCommands attaches the rows beneath it.
void fillInfo(cli::Command& info) {
  asGroup(info);
  // Each row's tool is the backend tool name its sub-command calls; the help text here is all the
  // user sees, so it must stay in step with what the tool returns.
  const ToolRow rows[] = {
      {.spec = {.use = "credits",
                .shortText = "Show the account's credit balance, status (ok | low | critical), plan "
                             "refill and auto top-up state",
                .longText = "Show the account's credit balance. The balance is shared by every company of the\n"
                            "account. It is a best-effort live estimate: \"live\", or \"dashboard\" when it may\n"
                            "lag a few minutes behind.\n"
                            "\n"
                            "The reply also carries the status (ok, low or critical) with its thresholds, the\n"
                            "plan's refill, the auto top-up state, and the owner's e-mail and dashboard address.\n"
                            "\n"
                            "Read it before long or expensive work, and whenever the owner asks about credits,\n"
                            "cost or budget.",
                .example = "  brixvale info credits\n"
                           "  brixvale info credits | jq '.result | {credits, status}'"},
       .tool = "get_credit_balance"},
      {.spec = {.use = "usage",
                .shortText = "Show credit spend per day and per event type over the last N days",
                .longText = "Show the credit spend over the last N days: \"credits_spent\" for the window, a\n"
                            "\"by_day\" series and a \"by_type\" roll-up. Like the balance they cover the whole\n"
                            "account; \"credits_spent_this_company\" is this company's part.\n"
                            "\n"
                            "Credits added (grants, top-ups, refills) and refunds are not counted. \"runs\" is\n"
                            "normally empty: per-run attribution is not recorded for tool or model charges.",
                .example = "  brixvale info usage\n"
                           "  brixvale info usage --days 30\n"
                           "  brixvale info usage | jq '.result.by_day'",
                .args = cli::noArgs()},
       .tool = "get_credit_usage",
       .flags =
           {{.name = "days", .kind = cli::FlagKind::Int, .def = "7", .usage = "How many days back to cover (1-90)"}},
       .fields = {{.key = "days", .flag = "days", .send = Send::Given}}},
  };
  // The array is passed whole, so adding a row here is all a new sub-command needs.
  addToolCommands(info, rows);
}

}  // namespace

// The top-level entry: the group's spec with the function that fills it.
const TopLevel kInfoCommand{kInfoGroup, fillInfo};

}  // namespace cmd
