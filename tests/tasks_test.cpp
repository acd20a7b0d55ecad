// tasks: what the commands send and what they refuse.
#include <gtest/gtest.h>

#include <string>

#include "support/harness.h"
#include "support/tool_cases.h"

namespace {

using namespace bvtest;

// Each entry gives the command's arguments, the tool it must call and the JSON arguments it must
// send, with keys in sorted order. An empty --priority or --due on create is left out of the
// arguments, and so is an empty --summary on complete. An empty title is still sent.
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
      {{"tasks", "update", "t-1", "--title", "New", "--description", " d ", "--priority", "low", "--recurrence", "4h"},
       "update_task",
       R"({"description":" d ","priority":"low","recurrence":"4h","task_id":"t-1","title":"New"})"},
      {{"tasks", "complete", "t-1", "--summary", ""}, "complete_task", R"({"task_id":"t-1"})"},
      {{"tasks", "complete", "t-1", "--summary", "Published"},
       "complete_task",
       R"({"summary":"Published","task_id":"t-1"})"},
      {{"tasks", "delete", "t-1"}, "delete_task", R"({"task_id":"t-1"})"},
  });
}

// An update that names no field is refused with an error line listing the five flags. Create with
// no title and delete with two ids both fail the one-argument check, and expect the usage text
// after the error.
TEST(Tasks, Refusals) {
  expectRefusals({
      {{"tasks", "update", "t-1"},
       errorLine("pass at least one of --title, --description, --priority, --due, --recurrence")},
      {{"tasks", "create"}, "Error: accepts 1 arg(s), received 0\nUsage:\n", {}, true},
      {{"tasks", "delete", "a", "b"}, "Error: accepts 1 arg(s), received 2\nUsage:\n", {}, true},
  });
}

}  // namespace
