// analytics: the visitor analytics of the company's site.
#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {
namespace {

// Every analytics command takes the same time window.
constexpr cli::FlagSpec kSinceFlag{
    .name = "since",
    .usage = "ISO-8601 lower bound on event_time (e.g. 2026-04-01T00:00:00). Defaults to 30 days ago."};
// With no default and kUntil sending only a non-empty value, an absent --until adds no "until"
// key, so the "now" in its usage is not supplied here.
constexpr cli::FlagSpec kUntilFlag{.name = "until", .usage = "ISO-8601 upper bound on event_time. Defaults to now."};
// The default "20" is the flag's own, but kLimit sends it only when --limit is typed, so a bare
// command sends no "limit"; the 1-100 range in the usage is not checked in this file.
constexpr cli::FlagSpec kLimitFlag{
    .name = "limit", .kind = cli::FlagKind::Int, .def = "20", .usage = "Max rows (1-100)"};

// Send stays NonEmpty, so `--since ""` and no --since both leave the "since" key out of the
// arguments.
constexpr Field kSince{.key = "since", .flag = "since"};
constexpr Field kUntil{.key = "until", .flag = "until"};
// Send::Given ties the key to the command line, not to the value: `--limit 0` sends 0, while an
// absent flag sends nothing despite its default of 20.
constexpr Field kLimit{.key = "limit", .flag = "limit", .send = Send::Given};

// Builder for events-over-time, used instead of a field map because --granularity must be present.
// Its arguments hold up to four keys, in the order of kFields.
json::Value buildEventsOverTime(cli::Command& c, const Args& args) {
  // require throws BuildError with this text when the flag is empty, so no tool call is made. Only
  // emptiness is checked: `--granularity month` passes on to the backend unchanged.
  require(c.getString("granularity"), "--granularity is required (one of: hour, day, week)");
  // The flag "event-name" becomes the key "event_name". Every entry here uses NonEmpty, so an
  // empty flag adds no key.
  static constexpr Field kFields[] = {
      {.key = "granularity", .flag = "granularity"},
      kSince,
      kUntil,
      {.key = "event_name", .flag = "event-name"},
  };
  // Starts empty: `--granularity day` alone yields {"granularity":"day"}, with since, until and
  // event_name left out.
  json::Value obj = json::Value::object();
  applyFields(obj, c, args, kFields);
  return obj;
}

// The spec of the `analytics` word itself; its sub-commands come from fillAnalytics.
constexpr cli::CommandSpec kAnalyticsGroup{.use = "analytics",
                                           .shortText = "Inspect product analytics for this company"};

// Fills the group with five tool commands, each a row that pairs its CLI spec with a backend tool
// name and either a field map or a builder.
void fillAnalytics(cli::Command& group) {
  // In top-events, Send::False means a set --include-builtin sends "exclude_builtin": false, and
  // an unset one sends no key. The events-over-time row has a builder and no fields, because its
  // required --granularity is enforced only in that builder, not by its flag spec.
  const ToolRow rows[] = {
      {.spec = {.use = "summary",
                .shortText = "Headline numbers (pageviews, visitors, sessions, exceptions)",
                .example = "  brixvale analytics summary\n"
                           "  brixvale analytics summary --since 2026-04-01T00:00:00 --until 2026-05-01T00:00:00"},
       .tool = "get_analytics_summary",
       .flags = {kSinceFlag, kUntilFlag},
       .fields = {kSince, kUntil}},
      {.spec = {.use = "top-pages",
                .shortText = "Most-visited URL paths",
                .example = "  brixvale analytics top-pages\n"
                           "  brixvale analytics top-pages --limit 50"},
       .tool = "top_pages",
       .flags = {kSinceFlag, kUntilFlag, kLimitFlag},
       .fields = {kSince, kUntil, kLimit}},
      {.spec = {.use = "top-events",
                .shortText = "Most-fired event names (custom events by default)",
                .example = "  brixvale analytics top-events\n"
                           "  brixvale analytics top-events --include-builtin"},
       .tool = "top_events",
       .flags = {kSinceFlag,
                 kUntilFlag,
                 kLimitFlag,
                 {.name = "include-builtin",
                  .kind = cli::FlagKind::Bool,
                  .usage = "Include built-in posthog events ($pageview, $autocapture, etc.)"}},
       // The backend leaves built-in events out unless told otherwise.
       .fields = {kSince, kUntil, kLimit, {.key = "exclude_builtin", .flag = "include-builtin", .send = Send::False}}},
      {.spec = {.use = "top-referrers",
                .shortText = "Where traffic comes from (with a (direct) bucket)",
                .example = "  brixvale analytics top-referrers\n"
                           "  brixvale analytics top-referrers --limit 50"},
       .tool = "top_referrers",
       .flags = {kSinceFlag, kUntilFlag, kLimitFlag},
       .fields = {kSince, kUntil, kLimit}},
      {.spec = {.use = "events-over-time",
                .shortText = "Counts bucketed by hour, day, or week",
                .example = "  brixvale analytics events-over-time --granularity day\n"
                           "  brixvale analytics events-over-time --granularity hour --event-name signup_clicked"},
       .tool = "events_over_time",
       .flags = {kSinceFlag,
                 kUntilFlag,
                 {.name = "granularity", .usage = "Bucket size: hour, day, or week (required)"},
                 {.name = "event-name", .usage = "Restrict the series to one event name"}},
       .build = buildEventsOverTime},
  };
  // asGroup makes a bare `analytics` show its help and an unknown sub-command an error, before the
  // rows are added as its sub-commands.
  addToolCommands(asGroup(group), rows);
}

}  // namespace

// Pairs the group's spec with its fill function. buildRoot fills each top-level command when a
// command line first reaches it, so the rows above are built only then.
const TopLevel kAnalyticsCommand{kAnalyticsGroup, fillAnalytics};

}  // namespace cmd
