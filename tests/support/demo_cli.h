/*
 * Builds a small command tree, "demo", and runs command lines through the framework in this
 * process so the tests can check parsing, errors and help text. `buildTree` makes a fresh root
 * with persistent flags, a pre-run hook and eager sub-commands, while `notes` is filled in lazily
 * by `fillNotes`. Hook and handlers report through `record` into `gLog`, which `run` points at the
 * log of one `Result` only while `cli::execute` runs with descriptors 1 and 2 redirected to
 * temporary files. `expectParsed` and `expectFrameworkErrors` run tables of cases through `run`
 * and compare the results with the text constants below.
 */
#pragma once
// The command-line framework on a small tree of its own, "demo": its
// handlers and hook write down what they saw, and `run` executes a command
// line in this process with standard output and error captured. The texts
// the tree's help is made of, for the tests that compare them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "text/text.h"

namespace bvtest::demo {

using cli::Args;
using cli::FlagKind;

// Null outside `run`, so a hook or handler called at any other time records nothing.
inline std::vector<std::string>* gLog = nullptr;  // what the hook and handlers saw

inline void record(const std::string& line) {
  if (gLog) gLog->push_back(line);
}

// Brackets the items joined by "|", so {"a", "b"} gives "[a|b]" and an empty list gives "[]"; the
// expected reports use this form.
inline std::string list(const std::vector<std::string>& items) {
  std::string out = "[";
  out += text::join(items, "|");
  return out += "]";
}

// What a group below the root gets from the program: a check that names the
// sub-commands and a handler that shows its help.
inline void equipGroups(cli::Command& c) {
  // Children are equipped first and unconditionally, so a nested group such as `tags` is reached
  // even though the checks below return early for `notes` itself when it does not qualify.
  for (cli::Command* child : c.sortedChildren()) equipGroups(*child);
  // Only groups get a check and a handler: the root (no parent), leaves (no children) and commands
  // that already have a handler are left as they are.
  if (!c.parent() || c.children().empty() || c.hasHandler()) return;
  c.setArgsCheck([](cli::Command& g, const Args& args) -> std::optional<std::string> {
    // With no arguments the check passes and the handler below prints the group's help.
    if (args.empty()) return std::nullopt;
    std::string msg = "unknown command " + text::quote(args[0]) + " for " + text::quote(g.path());
    // When the framework has a suggestion for the mistyped name, that block is used; otherwise
    // every available sub-command is listed by name, comma separated, in sorted order.
    if (std::string block = cli::suggestionBlock(g, args[0]); !block.empty()) {
      msg += block;
    } else {
      std::vector<std::string> all;
      for (auto* s : g.sortedChildren())
        if (s->isAvailable()) all.emplace_back(s->name());
      msg += "\n\nAvailable subcommands: " + text::join(all, ", ");
    }
    return msg;
  });
  c.setHandler([](cli::Command& g, const Args&) { cli::printHelp(g); });
}

// Reports the command's path and its positional arguments, e.g. "run demo notes create [hello]".
inline void recordRun(cli::Command& c, const Args& args) { record("run " + c.path() + " " + list(args)); }

// `notes list` reports every flag it reads.
inline void listNotes(cli::Command& c, const Args& args) {
  // Names of the flags set on the command line, in this fixed order and comma separated, e.g.
  // "limit,tag"; `debug` and `profile` are the root's persistent flags as seen from `list`.
  std::string changed;
  for (auto name : {"open", "limit", "tag", "label", "title", "lines", "quiet", "all", "debug", "profile"})
    if (c.changed(name)) changed += std::string(changed.empty() ? "" : ",") + name;
  // With no flag given this yields exactly `kNotesListBase`; `sort` and `wide` are declared but
  // never reported.
  record(
      text::sprintf("open=%d limit=%lld tag=%s label=%s title=%s lines=%lld quiet=%d all=%d debug=%d "
                    "profile=%s args=%s changed=%s",
                    c.getBool("open"), static_cast<long long>(c.getInt("limit")), list(c.getStrings("tag")).c_str(),
                    list(c.getStrings("label")).c_str(), c.getString("title").c_str(),
                    static_cast<long long>(c.getInt("lines")), c.getBool("quiet"), c.getBool("all"), c.getBool("debug"),
                    c.getString("profile").c_str(), list(args).c_str(), changed.c_str()));
}

// Counts the calls of `fillNotes` across runs; nothing here resets it.
inline int gFills = 0;  // how often `notes` was filled in

// `notes` is lazy: the tests below see it exactly as if it were built eagerly.
inline void fillNotes(cli::Command& notes) {
  gFills++;
  // The long text ends in two blanks before its newline, and `kListHelp` expects "Open ones
  // first.\n" without them.
  auto& ls = notes.add({.use = "list",
                        .shortText = "List notes",
                        .longText = "List the notes of the current profile.\n\nOpen ones first.  \n"});
  // The backquoted `count` in the `limit` usage is what `kListHelp` shows as the placeholder
  // "count"; `title` gives no kind and appears there as a "string" flag.
  ls.addFlags({
      {.name = "open", .kind = FlagKind::Bool, .usage = "Only open notes"},
      {.name = "limit", .kind = FlagKind::Int, .def = "10", .usage = "Maximum `count` of notes"},
      {.name = "tag", .kind = FlagKind::StringList, .usage = "Tags to match"},
      {.name = "label", .kind = FlagKind::StringArray, .usage = "Labels, each taken whole"},
      {.name = "title", .def = "untitled", .usage = "Title filter"},
      {.name = "lines", .shorthand = 'n', .kind = FlagKind::Int, .usage = "Lines per note"},
      {.name = "quiet", .shorthand = 'q', .kind = FlagKind::Bool, .usage = "Print less"},
      {.name = "all", .shorthand = 'x', .kind = FlagKind::Bool, .usage = "Include archived notes"},
      {.name = "sort", .kind = FlagKind::StringList, .def = "date,title", .usage = "Sort keys"},
      {.name = "wide", .kind = FlagKind::Bool, .def = "true", .usage = "Wide output"},
  });
  ls.setHandler(listNotes);
  // Exactly one argument and the aliases `new` and `add`; `kCreateUsage` shows both the aliases
  // and the example.
  notes
      .add({.use = "create <title>",
            .aliases = "new,add",
            .shortText = "Create a note",
            .example = "  demo notes create hello\n  demo notes new \"two words\"",
            .args = cli::exactArgs(1)})
      .setHandler(recordRun);
  // Accepts zero or one argument.
  notes.add({.use = "remove [id]", .aliases = "delete,rm", .shortText = "Remove a note", .args = cli::maxArgs(1)})
      .setHandler(recordRun);
  // Its long name sets the width of the name column in `kNotesUsage`.
  notes.add({.use = "export-everything", .shortText = "Export all notes"}).setHandler(recordRun);
  // A group without a handler: `equipGroups` below gives it the unknown-command check and the help
  // handler.
  auto& tags = notes.add({.use = "tags", .shortText = "Work with tags"});
  tags.add({.use = "show <tag> [tag]", .shortText = "Show tags", .args = cli::rangeArgs(1, 2)}).setHandler(recordRun);
  tags.add({.use = "prune <tag>...", .shortText = "Prune tags", .args = cli::minArgs(1)}).setHandler(recordRun);
  // Runs after all children exist, because `equipGroups` decides from `children()` and
  // `hasHandler()`.
  equipGroups(notes);
}

// A fresh tree per call, so no parsed flag value carries over from one run to the next.
inline std::unique_ptr<cli::Command> buildTree() {
  auto root = std::make_unique<cli::Command>(cli::CommandSpec{.use = "demo", .shortText = "Demo CLI — a test tree"});
  // Gives the root the "-v, --version" row seen in `kRootHelp`.
  root->setVersion("1.2.3");
  // The three persistent flags appear under "Global Flags" in the help of every command below the
  // root.
  root->addPersistentFlag({.name = "debug", .kind = FlagKind::Bool, .usage = "Log details to stderr"});
  root->addPersistentFlag({.name = "profile", .usage = "Profile `name` to use"});
  root->addPersistentFlag({.name = "region", .def = "eu", .usage = "Region"});
  // Records the path of the command that runs; `expectParsed` expects this line first, before the
  // handler's.
  root->setPersistentPreRun([](cli::Command& c, const Args&) { record("hook " + c.path()); });

  // Takes any number of arguments; its flags give a usage text over two lines and defaults written
  // as text ("0x10" for an int, "a,b" for a string array).
  auto& sync = root->add({.use = "sync [dir]", .shortText = "Synchronise files", .args = cli::anyArgs()});
  sync.setHandler(recordRun);
  sync.addFlags({
      {.name = "mode", .shorthand = 'm', .usage = "How to sync:\nfast or safe"},
      {.name = "retries", .kind = FlagKind::Int, .def = "0x10", .usage = "Retries"},
      {.name = "skip", .kind = FlagKind::StringArray, .def = "a,b", .usage = "Skip"},
  });
  // Registers `notes` with `fillNotes`; the tests must see the same tree as if it were built
  // eagerly.
  root->addLazy({.use = "notes", .shortText = "Manage notes"}, fillNotes);
  root->add({.use = "login", .shortText = "Sign in"}).setHandler(recordRun);
  root->add({.use = "logout", .shortText = "Sign out"}).setHandler(recordRun);
  root->add({.use = "config", .shortText = "Show the configuration", .args = cli::noArgs()}).setHandler(recordRun);
  return root;
}

// `status` stays -1 until `cli::execute` has returned.
struct Result {
  int status = -1;
  std::string out, err;
  std::vector<std::string> log;
};

// Rewinds first because the writes leave the position at the end; the file is closed here, so the
// caller must not use it afterwards.
inline std::string slurp(FILE* f) {
  std::string s;
  std::rewind(f);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

// Runs a fresh tree in this process with standard output and error captured.
inline Result run(const Args& args) {
  Result r;
  // The log lives in this `Result`, and the hook and handlers append to it through `gLog`.
  gLog = &r.log;
  auto root = buildTree();
  // Flushed before the redirection so output buffered earlier does not end up in the captured
  // text.
  std::fflush(stdout);
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  // Keeps the real descriptors so they can be put back after the run.
  int savedOut = dup(1), savedErr = dup(2);
  dup2(fileno(out), 1);
  dup2(fileno(err), 2);
  r.status = cli::execute(*root, args);
  // Flushed before restoring so everything the command printed reaches the temporary files and not
  // the terminal.
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);
  r.out = slurp(out);
  r.err = slurp(err);
  // Reset so that `gLog` never points at a `Result` that has left this function.
  gLog = nullptr;
  return r;
}

// ---------------------------------------------------------------- texts

// Rows of the flag tables of the root's persistent flags.
inline const std::string kDebugRow = "      --debug           Log details to stderr\n";
inline const std::string kProfileRegionRows =
    "      --profile name    Profile name to use\n"
    "      --region string   Region (default \"eu\")\n";
// The root's persistent flags as a subcommand's help shows them: debug, then profile and region.
inline const std::string kGlobalFlags = "Global Flags:\n" + kDebugRow + kProfileRegionRows;

// `completion` and `help` are listed though `buildTree` adds neither; the framework's own commands
// sort in among the tree's.
inline const std::string kRootCommands =
    "Available Commands:\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  config      Show the configuration\n"
    "  help        Help about any command\n"
    "  login       Sign in\n"
    "  logout      Sign out\n"
    "  notes       Manage notes\n"
    "  sync        Synchronise files\n";

// The root's usage around its flag table.
inline const std::string kRootUsageTop = "Usage:\n  demo [command]\n\n" + kRootCommands + "\nFlags:\n";
inline const std::string kRootUsageEnd = "\nUse \"demo [command] --help\" for more information about a command.\n";

// In the root's own table the `help` and `version` rows sort between the global rows, which is why
// those rows are split into `kDebugRow` and `kProfileRegionRows`.
inline const std::string kRootHelp = "Demo CLI — a test tree\n\n" + kRootUsageTop + kDebugRow +
                                     "  -h, --help            help for demo\n" + kProfileRegionRows +
                                     "  -v, --version         version for demo\n" + kRootUsageEnd;

// `notes` shows both "[flags]" and "[command]" usage lines because it is a group with a handler.
inline const std::string kNotesUsage =
    "Usage:\n"
    "  demo notes [flags]\n"
    "  demo notes [command]\n"
    "\n"
    "Available Commands:\n"
    "  create            Create a note\n"
    "  export-everything Export all notes\n"
    "  list              List notes\n"
    "  remove            Remove a note\n"
    "  tags              Work with tags\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for notes\n"
    "\n" +
    kGlobalFlags +
    "\n"
    "Use \"demo notes [command] --help\" for more information about a command.\n";

// The defaults show in three forms: a list in brackets, a string in quotes and a plain value for
// int and bool.
inline const std::string kListHelp =
    "List the notes of the current profile.\n"
    "\n"
    "Open ones first.\n"
    "\n"
    "Usage:\n"
    "  demo notes list [flags]\n"
    "\n"
    "Flags:\n"
    "  -x, --all                 Include archived notes\n"
    "  -h, --help                help for list\n"
    "      --label stringArray   Labels, each taken whole\n"
    "      --limit count         Maximum count of notes (default 10)\n"
    "  -n, --lines int           Lines per note\n"
    "      --open                Only open notes\n"
    "  -q, --quiet               Print less\n"
    "      --sort strings        Sort keys (default [date,title])\n"
    "      --tag strings         Tags to match\n"
    "      --title string        Title filter (default \"untitled\")\n"
    "      --wide                Wide output (default true)\n"
    "\n" +
    kGlobalFlags;

inline const std::string kCreateUsage =
    "Usage:\n"
    "  demo notes create <title> [flags]\n"
    "\n"
    "Aliases:\n"
    "  create, new, add\n"
    "\n"
    "Examples:\n"
    "  demo notes create hello\n"
    "  demo notes new \"two words\"\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for create\n"
    "\n" +
    kGlobalFlags;

// ---------------------------------------------------------------- checks

// What `notes list` reports with no flag given.
inline const std::string kNotesListBase =
    "open=0 limit=10 tag=[] label=[] title=untitled lines=0 quiet=0 all=0 debug=0 profile= args=[] changed=";
using Edits = std::initializer_list<std::pair<std::string_view, std::string_view>>;
// That report with `edits` made and `changedNames` set on the command line.
inline std::string listSaw(Edits edits, std::string_view changedNames = {}) {
  // Each edit replaces the first occurrence of `from`, which must occur in the report; the changed
  // names go after "changed=", so listSaw({{"limit=10", "limit=3"}}, "limit") ends in
  // "changed=limit".
  std::string s = kNotesListBase;
  for (auto [from, to] : edits) s.replace(s.find(from), from.size(), to);
  return s + std::string(changedNames);
}

// A command line of `notes list` and what the command saw.
struct ParseCase {
  Args args;
  std::string want;
};
// Each case runs a fresh tree and expects status 0 and exactly two log lines, the hook's and the
// handler's; if the count differs, `ASSERT_EQ` returns from this function and the later cases are
// not run.
inline void expectParsed(const std::vector<ParseCase>& cases) {
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 0) << list(c.args) << r.err;
    ASSERT_EQ(r.log.size(), 2u) << list(c.args) << r.err;
    EXPECT_EQ(r.log[0], "hook demo notes list");
    EXPECT_EQ(r.log[1], c.want) << list(c.args);
  }
}

// A command line the framework refuses: the message, then the usage of the
// command it stopped at; neither hook nor handler runs.
struct ErrorCase {
  Args args;
  std::string message;
  std::string usage;
};
// Each case expects status 1, nothing on standard output, and standard error to be exactly "Error:
// ", the message, a newline, the usage and a final newline.
inline void expectFrameworkErrors(const std::vector<ErrorCase>& cases) {
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 1) << list(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: " + c.message + "\n" + c.usage + "\n") << list(c.args);
    EXPECT_TRUE(r.log.empty()) << list(c.args);  // neither hook nor handler
  }
}

// The usage part of `notes list`'s help, which its errors end with.
inline const std::string kListUsage = kListHelp.substr(kListHelp.find("Usage:"));

}  // namespace bvtest::demo
