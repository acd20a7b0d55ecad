// analytics: what the commands send and what they refuse.
#include <gtest/gtest.h>

#include <string>

#include "support/harness.h"
#include "support/tool_cases.h"

namespace {

using namespace bvtest;

// Positional words are dropped and an empty --since is left out. --since, --until and --event-name
// go out as typed, and granularity keeps its blank.
TEST(Analytics, Sends) {
  // --include-builtin sends exclude_builtin false; when it is left out or set to false, no
  // exclude_builtin key is sent.
  expectToolCalls({
      {{"analytics", "summary"}, "get_analytics_summary", "{}"},
      {{"analytics", "summary", "--since", ""}, "get_analytics_summary", "{}"},
      {{"analytics", "summary", "ignored", "--since", "2026-04-01T00:00:00", "--until", "2026-05-01T00:00:00"},
       "get_analytics_summary",
       R"({"since":"2026-04-01T00:00:00","until":"2026-05-01T00:00:00"})"},
      // The default limit is documentation: sent only when given, whatever its value.
      {{"analytics", "top-pages"}, "top_pages", "{}"},
      {{"analytics", "top-pages", "--limit", "20"}, "top_pages", R"({"limit":20})"},
      {{"analytics", "top-pages", "--limit", "0"}, "top_pages", R"({"limit":0})"},
      {{"analytics", "top-referrers", "--limit=500", "--until", "2026-05-01"},
       "top_referrers",
       R"({"limit":500,"until":"2026-05-01"})"},
      {{"analytics", "top-events"}, "top_events", "{}"},
      {{"analytics", "top-events", "--include-builtin"}, "top_events", R"({"exclude_builtin":false})"},
      {{"analytics", "top-events", "--include-builtin=false", "--limit", "5"}, "top_events", R"({"limit":5})"},
      {{"analytics", "events-over-time", "--granularity", "month"}, "events_over_time", R"({"granularity":"month"})"},
      {{"analytics", "events-over-time", "--granularity", " day", "--event-name", "signup_clicked", "--since",
        "2026-04-01"},
       "events_over_time",
       R"({"event_name":"signup_clicked","granularity":" day","since":"2026-04-01"})"},
  });
}

// An empty --granularity is refused as missing, even beside --event-name. A --limit that is not a
// whole number fails when the flag is read, with an invalid argument message.
TEST(Analytics, Refusals) {
  const std::string granularity = errorLine("--granularity is required (one of: hour, day, week)");
  expectRefusals({
      {{"analytics", "events-over-time"}, granularity},
      {{"analytics", "events-over-time", "--granularity", "", "--event-name", "signup"}, granularity},
      {{"analytics", "top-pages", "--limit", "ten"},
       "Error: invalid argument \"ten\" for \"--limit\" flag: ",
       {},
       true},
  });
}

}  // namespace
