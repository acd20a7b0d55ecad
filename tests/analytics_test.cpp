// The analytics, docs and tasks commands: what they send and what they refuse.
#include <gtest/gtest.h>

#include "support/harness.h"
#include "support/tool_cases.h"

namespace {

using namespace bvtest;

TEST(Analytics, Sends) {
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
      {{"analytics", "top-referrers", "--limit=500", "--until", "2026-05-01"}, "top_referrers",
       R"({"limit":500,"until":"2026-05-01"})"},
      {{"analytics", "top-events"}, "top_events", "{}"},
      {{"analytics", "top-events", "--include-builtin"}, "top_events", R"({"exclude_builtin":false})"},
      {{"analytics", "top-events", "--include-builtin=false", "--limit", "5"}, "top_events", R"({"limit":5})"},
      {{"analytics", "events-over-time", "--granularity", "month"}, "events_over_time",
       R"({"granularity":"month"})"},
      {{"analytics", "events-over-time", "--granularity", " day", "--event-name", "signup_clicked", "--since",
        "2026-04-01"},
       "events_over_time", R"({"event_name":"signup_clicked","granularity":" day","since":"2026-04-01"})"},
  });
}

TEST(Analytics, HelpShowsTheLimitDefault) {
  Cli cli;
  auto r = cli.run({"analytics", "top-pages", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, r.out.find("Global Flags:\n")),
            "Most-visited URL paths\n"
            "\n"
            "Usage:\n"
            "  brixvale analytics top-pages [flags]\n"
            "\n"
            "Examples:\n"
            "  brixvale analytics top-pages\n"
            "  brixvale analytics top-pages --limit 50\n"
            "\n"
            "Flags:\n"
            "  -h, --help           help for top-pages\n"
            "      --limit int      Max rows (1-100) (default 20)\n"
            "      --since string   ISO-8601 lower bound on event_time (e.g. 2026-04-01T00:00:00). Defaults to "
            "30 days ago.\n"
            "      --until string   ISO-8601 upper bound on event_time. Defaults to now.\n"
            "\n");
}

TEST(Docs, Sends) {
  expectToolCalls({
      {{"docs", "list", "extra"}, "list_documents", "{}"},
      {{"docs", "read", "market_research"}, "read_document", R"({"document_type":"market_research"})"},
      {{"docs", "create", "--type", "mission", "--title", "Mission", "--content", "Bake."}, "create_document",
       R"({"content":"Bake.","document_type":"mission","title":"Mission"})"},
      // Piped content is sent whole, final newline included.
      {{"docs", "create", "--type", "technical_arch", "--title", "Architecture"}, "create_document",
       R"({"content":"# Stack\nNext.js\n","document_type":"technical_arch","title":"Architecture"})",
       "# Stack\nNext.js\n"},
      // Standard input is not read when --content holds something.
      {{"docs", "create", "--type", "a", "--title", "b", "--content", "flag"}, "create_document",
       R"({"content":"flag","document_type":"a","title":"b"})", "piped"},
      {{"docs", "update", "--type", "mission", "--title", "", "--content", "v2"}, "update_document",
       R"({"content":"v2","document_type":"mission"})"},
      {{"docs", "update", "--type", "competitors", "--title", "Competitors"}, "update_document",
       R"({"content":"A, B","document_type":"competitors","title":"Competitors"})", "A, B"},
  });
}

TEST(Tasks, Sends) {
  expectToolCalls({
      {{"tasks", "list"}, "list_tasks", "{}"},
      {{"tasks", "list", "--open"}, "list_tasks", R"({"include_done":false})"},
      {{"tasks", "create", "Write the launch post"}, "create_task", R"({"title":"Write the launch post"})"},
      {{"tasks", "create", ""}, "create_task", R"({"title":""})"},
      {{"tasks", "create", "T", "--priority", "", "--due="}, "create_task", R"({"title":"T"})"},
      {{"tasks", "create", "Newsletter", "--description", "Weekly digest", "--priority", "high", "--due",
        "2026-09-14T09:00", "--recurrence", "weekly"},
       "create_task",
       R"({"description":"Weekly digest","due":"2026-09-14T09:00","priority":"high",)"
       R"("recurrence":"weekly","title":"Newsletter"})"},
      // Given but empty clears the field.
      {{"tasks", "update", "t-1", "--due", ""}, "update_task", R"({"due":"","task_id":"t-1"})"},
      {{"tasks", "update", "t-1", "--recurrence="}, "update_task", R"({"recurrence":"","task_id":"t-1"})"},
      {{"tasks", "update", "t-1", "--title", "New", "--description", " d ", "--priority", "low", "--recurrence",
        "4h"},
       "update_task",
       R"({"description":" d ","priority":"low","recurrence":"4h","task_id":"t-1","title":"New"})"},
      {{"tasks", "complete", "t-1", "--summary", ""}, "complete_task", R"({"task_id":"t-1"})"},
      {{"tasks", "complete", "t-1", "--summary", "Published"}, "complete_task",
       R"({"summary":"Published","task_id":"t-1"})"},
      {{"tasks", "delete", "t-1"}, "delete_task", R"({"task_id":"t-1"})"},
  });
}

TEST(AnalyticsDocsTasks, Refusals) {
  const std::string granularity = errorLine("--granularity is required (one of: hour, day, week)");
  const std::string create = errorLine("--type, --title, and --content (or stdin) are required");
  const std::string update = errorLine("--type and --content (or stdin) are required");
  expectRefusals({
      {{"analytics", "events-over-time"}, granularity},
      {{"analytics", "events-over-time", "--granularity", "", "--event-name", "signup"}, granularity},
      {{"docs", "create", "--type", "mission", "--content", "Bake."}, create},
      // Nothing piped (standard input is the null device): no waiting, the same message.
      {{"docs", "create", "--type", "mission", "--title", "Mission"}, create},
      {{"docs", "create", "--title", "Mission"}, create, "piped content"},
      {{"docs", "create", "--type", "mission", "--title", "Mission"}, create, ""},
      {{"docs", "update", "--title", "New", "--content", "v2"}, update},
      {{"docs", "update", "--type", "mission", "--title", "New"}, update},
      {{"tasks", "update", "t-1"},
       errorLine("pass at least one of --title, --description, --priority, --due, --recurrence")},
      {{"tasks", "create"}, "Error: accepts 1 arg(s), received 0\nUsage:\n", {}, true},
      {{"tasks", "delete", "a", "b"}, "Error: accepts 1 arg(s), received 2\nUsage:\n", {}, true},
      {{"docs", "read"}, "Error: accepts 1 arg(s), received 0\nUsage:\n", {}, true},
      {{"analytics", "top-pages", "--limit", "ten"}, "Error: invalid argument \"ten\" for \"--limit\" flag: ", {},
       true},
  });
}

}  // namespace
