// The company mailbox: list, read and send mail, and switch the owner's
// reminder e-mails off or on.
#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {
namespace {

// The help text sets out the sender-address rules that the from and from-name flags below follow.
constexpr std::string_view kSendLong =
    "Send an email. The --body flag accepts plain text or HTML. If --body is omitted and stdin is "
    "piped, stdin is used as the body.\n"
    "\n"
    "Mail goes out from hello@<your-domain> when the company bought its domain in BrixVale and\n"
    "email on it is live, otherwise from <handle>@mail.brixvale.com. --from picks another local\n"
    "part at that same domain only, and any address there receives the replies. --from-name\n"
    "changes only the display name (the company name by default). There is no Reply-To override\n"
    "and no CC or BCC recipients; BrixVale appends its own footer to every message.";

constexpr std::string_view kSendExample =
    "  brixvale emails send --to jane@example.com --subject \"Welcome aboard\" --body \"Thanks for signing up!\"\n"
    "  echo '<h1>Your order</h1><p>It ships today.</p>' | brixvale emails send --to jane@example.com --subject \"Order shipped\"\n"
    "  brixvale emails send --to jane@example.com --subject \"We are live\" --body \"Come take a look.\" --from-name \"Acme Coffee\"\n"
    "  brixvale emails send --to jane@example.com --subject \"Your ticket\" --body \"How can we help?\" --from support@acmecoffee.com\n"
    "  cat reply.html | brixvale emails send --to jane@example.com --subject \"Re: Opening hours\" --reply-to em_abc123";

constexpr std::string_view kDailyStatusLong =
    "BrixVale emails the owner when a question the agent asked has gone unanswered for 2 hours "
    "(subject \"Your agent has a question: <Company>\"). Use this when the owner asks to stop or "
    "restart BrixVale's emails about this business. The daily status email it is named after is "
    "no longer sent. It does not touch the mail this company sends, the site, or agent runs. The "
    "dashboard has no switch for it: the owner turns it back on by asking the agent, or with "
    "resume.";

json::Value buildEmailsSendArgs(cli::Command& c, const Args& args) {
  // Standard input is taken before any check, so a pipe is consumed even
  // when a required flag is missing.
  std::string body = flagOrStdin(c, "body");
  // to and subject are read without trimming, so only a value that is entirely empty is caught as
  // missing.
  const std::string& to = c.getString("to");
  const std::string& subject = c.getString("subject");
  // All three required values are checked at once, and one combined message names them all.
  if (to.empty() || subject.empty() || body.empty()) {
    fail("--to, --subject, and --body (or stdin) are required");
  }
  json::Value obj = json::Value::object();
  obj.set("to", to);
  obj.set("subject", subject);
  obj.set("body", std::move(body));
  // The static constexpr table is built once; each entry pairs a request key with the flag that
  // feeds it, renaming reply-to to in_reply_to and from to from_address, and applyFields then adds
  // these keys to obj.
  static constexpr Field kOptional[] = {
      {.key = "in_reply_to", .flag = "reply-to"},
      {.key = "from_name", .flag = "from-name"},
      {.key = "from_address", .flag = "from"},
  };
  applyFields(obj, c, args, kOptional);
  return obj;
}

// Both reminder switches call one tool and differ only in "enabled".
json::Value statusEmailsArgs(cli::Command& c, bool enabled) {
  // The reason is checked as given, without trimming, and the message tells the agent it appears
  // in the company activity feed.
  const std::string& reason =
      require(c.getString("reason"),
              "--reason is required: it is written to the company activity feed so the owner can see why this changed");
  json::Value obj = json::Value::object();
  // This boolean is the only value that differs between pause and resume.
  obj.set("enabled", enabled);
  obj.set("reason", reason);
  return obj;
}

// Pause sends enabled false.
json::Value buildEmailsPauseArgs(cli::Command& c, const Args&) { return statusEmailsArgs(c, false); }
// Resume sends enabled true.
json::Value buildEmailsResumeArgs(cli::Command& c, const Args&) { return statusEmailsArgs(c, true); }

constexpr cli::CommandSpec kEmailsGroup{.use = "emails", .shortText = "Manage company emails"};

void fillEmails(cli::Command& emails) {
  asGroup(emails);

  // The list row maps --unread to unread_only through Send::True and sends limit under
  // Send::Given, though the flag declares a default of 20.
  const ToolRow rows[] = {
      {.spec = {.use = "list",
                .shortText = "List emails for this company",
                .example = "  brixvale emails list\n"
                           "  brixvale emails list --unread\n"
                           "  brixvale emails list --direction inbound --limit 5"},
       .tool = "list_emails",
       .flags =
           {{.name = "unread", .kind = cli::FlagKind::Bool, .usage = "Show only unread emails"},
            {.name = "direction", .usage = "Filter by direction: inbound or outbound"},
            {.name = "limit", .kind = cli::FlagKind::Int, .def = "20", .usage = "Maximum number of emails to return"}},
       .fields = {{.key = "unread_only", .flag = "unread", .send = Send::True},
                  {.key = "direction", .flag = "direction"},
                  {.key = "limit", .flag = "limit", .send = Send::Given}}},
      {.spec = {.use = "read <email-id>",
                .shortText = "Read an email by ID and mark it as read (long bodies are summarized)",
                .example = "  brixvale emails read em_abc123\n"
                           "  brixvale emails read em_abc123 --full",
                .args = cli::exactArgs(1)},
       .tool = "read_email",
       .flags = {{.name = "full",
                  .kind = cli::FlagKind::Bool,
                  .usage = "Return full raw bodies instead of summarizing long content"}},
       .fields = {{.key = "email_id", .send = Send::Always, .pos = 0},
                  {.key = "truncate_body_text", .flag = "full", .send = Send::False},
                  {.key = "truncate_body_html", .flag = "full", .send = Send::False}}},
      {.spec = {.use = "send --to <addr> --subject <subj> [--body <body>]",
                .shortText = "Send an email from this company's address",
                .longText = kSendLong,
                .example = kSendExample},
       .tool = "send_email",
       .flags = {{.name = "to", .usage = "Recipient email address (required)"},
                 {.name = "subject", .usage = "Email subject line (required)"},
                 {.name = "body", .usage = "Email body in plain text or HTML (or pipe via stdin)"},
                 {.name = "reply-to",
                  .usage = "ID of the email this one replies to, for threading (from `brixvale emails list`). "
                           "Not a Reply-To header: replies always come back to the company inbox"},
                 {.name = "from-name",
                  .usage = "Display name recipients see, e.g. \"Acme Coffee\" (defaults to the company name). "
                           "Changes the name only, not the address"},
                 {.name = "from",
                  .usage = "Sending address, e.g. \"support@acmecoffee.com\". Only a local part at the company's "
                           "own domain is accepted, when that domain was bought in BrixVale and email on it is "
                           "live (default: hello@ that domain, or <handle>@mail.brixvale.com when there is none)"}},
       .build = buildEmailsSendArgs},
  };
  addToolCommands(emails, rows);

  // The subgroup takes three names, daily-status, status-emails and daily-report, because its help
  // text admits the daily report it was named after is no longer sent.
  cli::Command& dailyStatus =
      addGroup(emails, {.use = "daily-status",
                        .aliases = "status-emails,daily-report",
                        .shortText = "Turn the reminder emails BrixVale sends the owner on or off",
                        .longText = kDailyStatusLong});
  // A single flag vector is copied into both rows, so pause and resume describe --reason the same
  // way.
  const std::vector<cli::FlagSpec> reasonFlag = {
      {.name = "reason", .usage = "Why the setting is changing, e.g. who asked (required)"}};
  // Both rows call set_status_emails; only their build functions differ, so the value of enabled
  // is fixed by which subcommand ran.
  const ToolRow statusRows[] = {
      {.spec = {.use = "pause --reason <why>",
                .aliases = "off,stop",
                .shortText = "Stop the reminder emails to the owner",
                .example =
                    "  brixvale emails daily-status pause --reason \"Owner asked in the chat to stop these emails\""},
       .tool = "set_status_emails",
       .flags = reasonFlag,
       .build = buildEmailsPauseArgs},
      {.spec =
           {.use = "resume --reason <why>",
            .aliases = "on,start",
            .shortText = "Resume the reminder emails to the owner",
            .example =
                "  brixvale emails daily-status resume --reason \"Owner asked in the chat to turn these emails back on\""},
       .tool = "set_status_emails",
       .flags = reasonFlag,
       .build = buildEmailsResumeArgs},
  };
  // The status rows are registered on the daily-status subgroup, not directly on emails.
  addToolCommands(dailyStatus, statusRows);
}

}  // namespace

// Pairs the emails group spec with the function that fills in its subcommands and the daily-status
// subgroup.
const TopLevel kEmailsCommand{kEmailsGroup, fillEmails};

}  // namespace cmd
