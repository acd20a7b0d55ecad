// tasks: the company's shared task list, with dated and recurring tasks.
#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {
namespace {

constexpr std::string_view kPriorityUsage = "critical | high | normal | low";
// The task id comes from positional argument 0 and is always sent; update, complete and delete all
// share it.
constexpr Field kTaskID{.key = "task_id", .send = Send::Always, .pos = 0};

// Only the flags given are changed; an empty value clears the field.
json::Value buildTasksUpdate(cli::Command& c, const Args& args) {
  // Every field but task_id uses Send::Given, so a flag reaches the backend only when typed, even
  // as an empty string.
  static constexpr Field kFields[] = {
      kTaskID,
      {.key = "title", .flag = "title", .send = Send::Given},
      {.key = "description", .flag = "description", .send = Send::Given},
      {.key = "priority", .flag = "priority", .send = Send::Given},
      {.key = "due", .flag = "due", .send = Send::Given},
      {.key = "recurrence", .flag = "recurrence", .send = Send::Given},
  };
  json::Value obj = json::Value::object();
  applyFields(obj, c, args, kFields);
  // task_id is always set, so a size of one means no flag was given: `tasks update 3f2a9c1e…`
  // alone fails, while adding `--due ""` makes two keys and passes.
  if (obj.asObject().size() == 1) {
    fail("pass at least one of --title, --description, --priority, --due, --recurrence");
  }
  return obj;
}

constexpr cli::CommandSpec kTasksGroup{
    .use = "tasks",
    .shortText = "Manage the company's shared task list (todo/done)",
};

void fillTasks(cli::Command& group) {
  // Each row maps one subcommand to a backend tool; fields turn flags and positional arguments
  // into JSON keys, except update, whose build function makes the object and rejects an update
  // with no change.
  const ToolRow rows[] = {
      {.spec = {.use = "list",
                .shortText = "List tasks (recurring tasks re-arm: done + past due shows as pending again)",
                .example = "  brixvale tasks list\n"
                           "  brixvale tasks list --open"},
       .tool = "list_tasks",
       .flags = {{.name = "open", .kind = cli::FlagKind::Bool, .usage = "Only open (todo) tasks"}},
       .fields = {{.key = "include_done", .flag = "open", .send = Send::False}}},
      {.spec = {.use = "create <title>",
                .shortText = "Add a task (optionally dated or recurring)",
                .example = "  brixvale tasks create \"Write the launch post\" --priority high\n"
                           "  brixvale tasks create \"Renew the domain\" --due 2026-08-15\n"
                           "  brixvale tasks create \"Send the weekly newsletter\" --recurrence weekly "
                           "--due 2026-09-14T09:00\n"
                           "  brixvale tasks create \"Check the support inbox\" --recurrence 4h "
                           "--due 2026-09-11T09:00",
                .args = cli::exactArgs(1)},
       .tool = "create_task",
       .flags = {{.name = "description", .usage = "Task description"},
                 {.name = "priority", .usage = kPriorityUsage},
                 {.name = "due", .usage = "ISO date/datetime, e.g. 2026-08-15 or 2026-08-15T09:00"},
                 {.name = "recurrence",
                  .usage = "hourly | daily | weekly | monthly | <n>h | <n>d | <n>w (min 1h); re-arms on "
                           "completion; --due is required with it"}},
       .fields = {{.key = "title", .send = Send::Always, .pos = 0},
                  {.key = "description", .flag = "description"},
                  {.key = "priority", .flag = "priority"},
                  {.key = "due", .flag = "due"},
                  {.key = "recurrence", .flag = "recurrence"}}},
      {.spec = {.use = "update <task-id>",
                .shortText = "Update a task's title, description, priority, due date, or recurrence",
                .example = "  brixvale tasks update 3f2a9c1e… --priority critical\n"
                           "  brixvale tasks update 3f2a9c1e… --due 2026-08-20 --title \"Renew the domain "
                           "before it lapses\"\n"
                           "  brixvale tasks update 3f2a9c1e… --due \"\"            # clear the due date\n"
                           "  brixvale tasks update 7b41d0aa… --recurrence \"\"     # stop recurring",
                .args = cli::exactArgs(1)},
       .tool = "update_task",
       .flags = {{.name = "title", .usage = "New title"},
                 {.name = "description", .usage = "New description"},
                 {.name = "priority", .usage = kPriorityUsage},
                 {.name = "due", .usage = "ISO date/datetime; empty to clear"},
                 {.name = "recurrence",
                  .usage = "hourly | daily | weekly | monthly | <n>h | <n>d | <n>w (min 1h); re-arms on "
                           "completion; --due is required with it; empty to clear"}},
       .build = buildTasksUpdate},
      {.spec = {.use = "complete <task-id>",
                .shortText = "Mark a task done (a recurring task re-arms to its next occurrence)",
                .example = "  brixvale tasks complete 3f2a9c1e…\n"
                           "  brixvale tasks complete 3f2a9c1e… --summary \"Published the launch post on "
                           "the blog\"",
                .args = cli::exactArgs(1)},
       .tool = "complete_task",
       .flags = {{.name = "summary", .usage = "Short note on what was done"}},
       .fields = {kTaskID, {.key = "summary", .flag = "summary"}}},
      {.spec = {.use = "delete <task-id>",
                .shortText = "Delete a task from the list",
                .example = "  brixvale tasks delete 3f2a9c1e…",
                .args = cli::exactArgs(1)},
       .tool = "delete_task",
       .fields = {kTaskID}},
  };
  // asGroup returns the group so each row is added beneath `tasks`.
  addToolCommands(asGroup(group), rows);
}

}  // namespace

const TopLevel kTasksCommand{kTasksGroup, fillTasks};

}  // namespace cmd
