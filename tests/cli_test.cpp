// The command-line framework on a small tree of its own: resolution, flag
// parsing, help and usage texts, errors, `help`, `completion` and the hidden
// completion request, also through real shells.
#include "cli/cli.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "text/text.h"

namespace {

using cli::Args;
using cli::FlagKind;

std::vector<std::string>* gLog = nullptr;  // what the hook and handlers saw

void record(const std::string& line) {
  if (gLog) gLog->push_back(line);
}

std::string list(const std::vector<std::string>& items) { return "[" + text::join(items, "|") + "]"; }

// What a group below the root gets from the program: a check that names the
// sub-commands and a handler that shows its help.
void equipGroups(cli::Command& c) {
  for (cli::Command* child : c.sortedChildren()) equipGroups(*child);
  if (!c.parent() || c.children().empty() || c.hasHandler()) return;
  c.setArgsCheck([](cli::Command& g, const Args& args) -> std::optional<std::string> {
    if (args.empty()) return std::nullopt;
    std::string msg = "unknown command " + text::quote(args[0]) + " for " + text::quote(g.path());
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

void recordRun(cli::Command& c, const Args& args) { record("run " + c.path() + " " + list(args)); }

// `notes list` reports every flag it reads.
void listNotes(cli::Command& c, const Args& args) {
  std::string changed;
  for (auto name : {"open", "limit", "tag", "label", "title", "lines", "quiet", "all", "debug", "profile"})
    if (c.changed(name)) changed += std::string(changed.empty() ? "" : ",") + name;
  record(text::sprintf("open=%d limit=%lld tag=%s label=%s title=%s lines=%lld quiet=%d all=%d debug=%d "
                       "profile=%s args=%s changed=%s",
                       c.getBool("open"), static_cast<long long>(c.getInt("limit")),
                       list(c.getStrings("tag")).c_str(), list(c.getStrings("label")).c_str(),
                       c.getString("title").c_str(), static_cast<long long>(c.getInt("lines")), c.getBool("quiet"),
                       c.getBool("all"), c.getBool("debug"), c.getString("profile").c_str(), list(args).c_str(),
                       changed.c_str()));
}

int gFills = 0;  // how often `notes` was filled in

// `notes` is lazy: the tests below see it exactly as if it were built eagerly.
void fillNotes(cli::Command& notes) {
  gFills++;
  auto& ls = notes.add({.use = "list",
                        .shortText = "List notes",
                        .longText = "List the notes of the current profile.\n\nOpen ones first.  \n"});
  ls.addFlags({
      {"open", 0, FlagKind::Bool, {}, "Only open notes"},
      {"limit", 0, FlagKind::Int, "10", "Maximum `count` of notes"},
      {"tag", 0, FlagKind::StringList, {}, "Tags to match"},
      {"label", 0, FlagKind::StringArray, {}, "Labels, each taken whole"},
      {"title", 0, FlagKind::String, "untitled", "Title filter"},
      {"lines", 'n', FlagKind::Int, {}, "Lines per note"},
      {"quiet", 'q', FlagKind::Bool, {}, "Print less"},
      {"all", 'x', FlagKind::Bool, {}, "Include archived notes"},
      {"sort", 0, FlagKind::StringList, "date,title", "Sort keys"},
      {"wide", 0, FlagKind::Bool, "true", "Wide output"},
  });
  ls.setHandler(listNotes);
  notes
      .add({.use = "create <title>",
            .aliases = "new,add",
            .shortText = "Create a note",
            .example = "  demo notes create hello\n  demo notes new \"two words\"",
            .args = cli::exactArgs(1)})
      .setHandler(recordRun);
  notes.add({.use = "remove [id]", .aliases = "delete,rm", .shortText = "Remove a note", .args = cli::maxArgs(1)})
      .setHandler(recordRun);
  notes.add({.use = "export-everything", .shortText = "Export all notes"}).setHandler(recordRun);
  auto& tags = notes.add({.use = "tags", .shortText = "Work with tags"});
  tags.add({.use = "show <tag> [tag]", .shortText = "Show tags", .args = cli::rangeArgs(1, 2)}).setHandler(recordRun);
  tags.add({.use = "prune <tag>...", .shortText = "Prune tags", .args = cli::minArgs(1)}).setHandler(recordRun);
  equipGroups(notes);
}

std::unique_ptr<cli::Command> buildTree() {
  auto root = std::make_unique<cli::Command>(cli::CommandSpec{.use = "demo", .shortText = "Demo CLI — a test tree"});
  root->setVersion("1.2.3");
  root->addPersistentFlag({"debug", 0, FlagKind::Bool, {}, "Log details to stderr"});
  root->addPersistentFlag({"profile", 0, FlagKind::String, {}, "Profile `name` to use"});
  root->addPersistentFlag({"region", 0, FlagKind::String, "eu", "Region"});
  root->setPersistentPreRun([](cli::Command& c, const Args&) { record("hook " + c.path()); });

  auto& sync = root->add({.use = "sync [dir]", .shortText = "Synchronise files", .args = cli::anyArgs()});
  sync.setHandler(recordRun);
  sync.addFlags({
      {"mode", 'm', FlagKind::String, {}, "How to sync:\nfast or safe"},
      {"retries", 0, FlagKind::Int, "0x10", "Retries"},
      {"skip", 0, FlagKind::StringArray, "a,b", "Skip"},
  });
  root->addLazy({.use = "notes", .shortText = "Manage notes"}, fillNotes);
  root->add({.use = "login", .shortText = "Sign in"}).setHandler(recordRun);
  root->add({.use = "logout", .shortText = "Sign out"}).setHandler(recordRun);
  root->add({.use = "config", .shortText = "Show the configuration", .args = cli::noArgs()}).setHandler(recordRun);
  return root;
}

struct Result {
  int status = -1;
  std::string out, err;
  std::vector<std::string> log;
};

std::string slurp(FILE* f) {
  std::string s;
  std::rewind(f);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

// Runs a fresh tree in this process with standard output and error captured.
Result run(const Args& args) {
  Result r;
  gLog = &r.log;
  auto root = buildTree();
  std::fflush(stdout);
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  int savedOut = dup(1), savedErr = dup(2);
  dup2(fileno(out), 1);
  dup2(fileno(err), 2);
  r.status = cli::execute(*root, args);
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);
  r.out = slurp(out);
  r.err = slurp(err);
  gLog = nullptr;
  return r;
}

// Started under the name "demo" (the shell tests do that), this test program
// is the demo command itself.
const bool kActsAsDemo = [] {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> argv = text::split(all, std::string_view("\0", 1));
  if (!argv.empty() && argv.back().empty()) argv.pop_back();
  if (argv.empty() || std::filesystem::path(argv[0]).filename() != "demo") return false;
  auto root = buildTree();
  int status = cli::execute(*root, Args(argv.begin() + 1, argv.end()));
  std::fflush(stdout);
  _exit(status);
}();

// ---------------------------------------------------------------- texts

// Rows of the flag tables of the root's persistent flags.
const std::string kDebugRow = "      --debug           Log details to stderr\n";
const std::string kProfileRegionRows =
    "      --profile name    Profile name to use\n"
    "      --region string   Region (default \"eu\")\n";
const std::string kGlobalFlags = "Global Flags:\n" + kDebugRow + kProfileRegionRows;

const std::string kRootCommands =
    "Available Commands:\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  config      Show the configuration\n"
    "  help        Help about any command\n"
    "  login       Sign in\n"
    "  logout      Sign out\n"
    "  notes       Manage notes\n"
    "  sync        Synchronise files\n";

// The root's usage around its flag table.
const std::string kRootUsageTop = "Usage:\n  demo [command]\n\n" + kRootCommands + "\nFlags:\n";
const std::string kRootUsageEnd = "\nUse \"demo [command] --help\" for more information about a command.\n";

const std::string kRootHelp = "Demo CLI — a test tree\n\n" + kRootUsageTop + kDebugRow +
                              "  -h, --help            help for demo\n" + kProfileRegionRows +
                              "  -v, --version         version for demo\n" + kRootUsageEnd;

const std::string kNotesUsage =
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

const std::string kListHelp =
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

const std::string kCreateUsage =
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

TEST(Cli, HelpTexts) {
  struct Case {
    Args args;
    std::string out;
  };
  const Case cases[] = {
      {{}, kRootHelp},
      {{"--debug"}, kRootHelp},
      {{"--help", "notes"}, kRootHelp},  // unknown while resolving: hides "notes"
      {{"help"}, kRootHelp},
      {{"notes", "--help"}, "Manage notes\n\n" + kNotesUsage},
      {{"help", "notes", "nothing", "here"}, "Manage notes\n\n" + kNotesUsage},
      {{"notes", "list", "-h"}, kListHelp},
      {{"help", "notes", "list", "extra"}, kListHelp},
      {{"notes", "create", "--help"}, "Create a note\n\n" + kCreateUsage},  // help comes before the argument rule
      {{"help", "notes", "add"}, "Create a note\n\n" + kCreateUsage},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 0) << list(c.args);
    EXPECT_EQ(r.out, c.out) << list(c.args);
    EXPECT_EQ(r.err, "") << list(c.args);
    for (auto& line : r.log) EXPECT_FALSE(text::startsWith(line, "run ")) << list(c.args);
  }
  // The root alone runs no hook; `help` is a command and does.
  EXPECT_TRUE(run({}).log.empty());
  EXPECT_EQ(run({"help", "notes"}).log, std::vector<std::string>{"hook demo help"});
}

TEST(Cli, FlagTableDetails) {
  auto r = run({"sync", "-h"});
  EXPECT_EQ(r.out,
            "Synchronise files\n"
            "\n"
            "Usage:\n"
            "  demo sync [dir] [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help               help for sync\n"
            "  -m, --mode string        How to sync:\n"
            "                           fast or safe\n"
            "      --retries int        Retries (default 16)\n"
            "      --skip stringArray   Skip (default [a,b])\n"
            "\n" +
                kGlobalFlags);
}

TEST(Cli, GroupRunAlone) {
  auto r = run({"--debug", "notes"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Manage notes\n\n" + kNotesUsage);
  EXPECT_EQ(r.log, std::vector<std::string>{"hook demo notes"});
}

TEST(Cli, Version) {
  for (const Args& args : {Args{"--version"}, Args{"-v"}, Args{"--debug", "-v"}}) {
    auto r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "demo version 1.2.3\n");
    EXPECT_TRUE(r.log.empty());
  }
  auto r = run({"notes", "--version"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: unknown flag: --version\n" + kNotesUsage + "\n");
}

TEST(Cli, Parsing) {
  struct Case {
    Args args;
    std::string want;  // what `notes list` saw
  };
  const std::string base =
      "open=0 limit=10 tag=[] label=[] title=untitled lines=0 quiet=0 all=0 debug=0 profile= args=[] changed=";
  using Edits = std::initializer_list<std::pair<std::string_view, std::string_view>>;
  auto want = [&](Edits edits, std::string_view changedNames = {}) {
    std::string s = base;
    for (auto [from, to] : edits) s.replace(s.find(from), from.size(), to);
    return s + std::string(changedNames);
  };
  const Case cases[] = {
      {{"notes", "list"}, base},
      {{"notes", "list", "--open"}, want({{"open=0", "open=1"}}, "open")},
      {{"notes", "list", "--open=false"}, want({}, "open")},
      {{"notes", "list", "--open", "false"}, want({{"open=0", "open=1"}, {"args=[]", "args=[false]"}}, "open")},
      {{"notes", "list", "--open=T"}, want({{"open=0", "open=1"}}, "open")},
      {{"notes", "list", "--limit=10"}, want({}, "limit")},
      {{"notes", "list", "--limit", "0x10"}, want({{"limit=10", "limit=16"}}, "limit")},
      {{"notes", "list", "--limit", "010"}, want({{"limit=10", "limit=8"}}, "limit")},
      {{"notes", "list", "--limit", "1_000"}, want({{"limit=10", "limit=1000"}}, "limit")},
      {{"notes", "list", "--limit", "0x_Ff"}, want({{"limit=10", "limit=255"}}, "limit")},
      {{"notes", "list", "--limit", "-0b101"}, want({{"limit=10", "limit=-5"}}, "limit")},
      {{"notes", "list", "--limit", "+0O17"}, want({{"limit=10", "limit=15"}}, "limit")},
      {{"notes", "list", "--limit", "0"}, want({{"limit=10", "limit=0"}}, "limit")},
      {{"notes", "list", "--limit", "9223372036854775807"}, want({{"limit=10", "limit=9223372036854775807"}}, "limit")},
      {{"notes", "list", "--limit", "-9223372036854775808"},
       want({{"limit=10", "limit=-9223372036854775808"}}, "limit")},
      {{"notes", "list", "--tag", "a,b"}, want({{"tag=[]", "tag=[a|b]"}}, "tag")},
      {{"notes", "list", "--tag", "\"a,b\",c"}, want({{"tag=[]", "tag=[a,b|c]"}}, "tag")},
      {{"notes", "list", "--tag", "a", "--tag", "b,c"}, want({{"tag=[]", "tag=[a|b|c]"}}, "tag")},
      {{"notes", "list", "--tag", " a , b"}, want({{"tag=[]", "tag=[ a | b]"}}, "tag")},
      {{"notes", "list", "--tag", "\"say \"\"hi\"\"\",x,"}, want({{"tag=[]", "tag=[say \"hi\"|x|]"}}, "tag")},
      {{"notes", "list", "--tag", "a,b\nc,d"}, want({{"tag=[]", "tag=[a|b]"}}, "tag")},
      {{"notes", "list", "--tag", "\"a\nb\",c"}, want({{"tag=[]", "tag=[a\nb|c]"}}, "tag")},
      {{"notes", "list", "--tag", "\n\na\r\n"}, want({{"tag=[]", "tag=[a]"}}, "tag")},
      {{"notes", "list", "--tag", ""}, want({}, "tag")},
      {{"notes", "list", "--label", "a,b", "--label=c"}, want({{"label=[]", "label=[a,b|c]"}}, "label")},
      {{"notes", "list", "--title", "--open"}, want({{"title=untitled", "title=--open"}}, "title")},
      {{"notes", "list", "--title", "a", "--title=", "--title", "b"}, want({{"title=untitled", "title=b"}}, "title")},
      {{"notes", "list", "--title="}, want({{"title=untitled", "title="}}, "title")},
      {{"notes", "list", "-qx"}, want({{"quiet=0 all=0", "quiet=1 all=1"}}, "quiet,all")},
      {{"notes", "list", "-qn5"}, want({{"lines=0 quiet=0", "lines=5 quiet=1"}}, "lines,quiet")},
      {{"notes", "list", "-qn=5"}, want({{"lines=0 quiet=0", "lines=5 quiet=1"}}, "lines,quiet")},
      {{"notes", "list", "-n=5"}, want({{"lines=0", "lines=5"}}, "lines")},
      {{"notes", "list", "-n=-3"}, want({{"lines=0", "lines=-3"}}, "lines")},
      {{"notes", "list", "-qn", "5"}, want({{"lines=0 quiet=0", "lines=5 quiet=1"}}, "lines,quiet")},
      {{"notes", "list", "-n", "-3"}, want({{"lines=0", "lines=-3"}}, "lines")},
      {{"notes", "list", "-q=false"}, want({}, "quiet")},
      {{"notes", "list", "--", "--open", "-x"}, want({{"args=[]", "args=[--open|-x]"}})},
      {{"notes", "list", "a", "-", "b", ""}, want({{"args=[]", "args=[a|-|b|]"}})},
      {{"--debug", "notes", "list"}, want({{"debug=0", "debug=1"}}, "debug")},
      {{"--profile", "work", "notes", "list"}, want({{"profile=", "profile=work"}}, "profile")},
      {{"notes", "--profile", "work", "list"}, want({{"profile=", "profile=work"}}, "profile")},
      {{"notes", "list", "--profile=x"}, want({{"profile=", "profile=x"}}, "profile")},
      {{"notes", "list", "--debug", "x"}, want({{"debug=0", "debug=1"}, {"args=[]", "args=[x]"}}, "debug")},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 0) << list(c.args) << r.err;
    ASSERT_EQ(r.log.size(), 2u) << list(c.args) << r.err;
    EXPECT_EQ(r.log[0], "hook demo notes list");
    EXPECT_EQ(r.log[1], c.want) << list(c.args);
  }
}

TEST(Cli, Resolution) {
  struct Case {
    Args args;
    std::string want;
  };
  const Case cases[] = {
      {{"notes", "new", "x"}, "run demo notes create [x]"},  // alias
      {{"notes", "add", "--", "-x"}, "run demo notes create [-x]"},
      {{"notes", "rm"}, "run demo notes remove []"},
      {{"notes", "tags", "show", "a", "b"}, "run demo notes tags show [a|b]"},
      {{"--region", "us", "notes", "tags", "prune", "a", "b", "c"}, "run demo notes tags prune [a|b|c]"},
      {{"sync", "notes", "list"}, "run demo sync [notes|list]"},  // below the root, words are arguments
      {{"-", "sync"}, "run demo sync [-]"},
      {{"--debug", "--profile", "p", "login", "extra"}, "run demo login [extra]"},
      {{"sync", "", "x"}, "run demo sync [|x]"},
      {{"help", "notes", ""}, ""},  // words after a group that name none of its commands are ignored
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 0) << list(c.args) << r.err;
    if (c.want.empty()) continue;
    ASSERT_EQ(r.log.size(), 2u) << list(c.args);
    EXPECT_EQ(r.log[1], c.want);
  }
}

TEST(Cli, ValueShorthandDropsTheEqualsSign) {
  const std::pair<std::string, std::string> cases[] = {
      {"-m=", ""}, {"-m=fast", "fast"}, {"-mfast", "fast"}, {"-m==", "="}, {"-m", "next"},
  };
  for (const auto& [word, mode] : cases) {
    auto root = buildTree();
    cli::Resolution r = cli::resolve(*root, {"sync", word, "next"});
    ASSERT_FALSE(r.error) << word << ": " << *r.error;
    EXPECT_EQ(r.cmd->getString("mode"), mode) << word;
    EXPECT_TRUE(r.cmd->changed("mode")) << word;
  }
}

TEST(Cli, FrameworkErrors) {
  struct Case {
    Args args;
    std::string message;
    std::string usage;
  };
  const std::string listUsage = kListHelp.substr(kListHelp.find("Usage:"));
  auto inList = [&](std::string m) { return Case{{}, std::move(m), listUsage}; };
  std::vector<Case> cases = {
      {{"notes", "list", "--nope"}, "unknown flag: --nope", listUsage},
      {{"notes", "list", "--nope=3"}, "unknown flag: --nope", listUsage},
      {{"notes", "list", "-z"}, "unknown shorthand flag: 'z' in -z", listUsage},
      {{"notes", "list", "-qz"}, "unknown shorthand flag: 'z' in -qz", listUsage},
      {{"notes", "list", "-é"}, "unknown shorthand flag: 'é' in -é", listUsage},
      {{"notes", "list", "-q€x"}, "unknown shorthand flag: '€' in -q€x", listUsage},
      {{"notes", "list", "-x\U0001F600"}, "unknown shorthand flag: '\U0001F600' in -x\U0001F600", listUsage},
      {{"notes", "list", "-\xff"}, "unknown shorthand flag: '\uFFFD' in -\xff", listUsage},
      {{"notes", "list", "-n="},
       "invalid argument \"\" for \"-n, --lines\" flag: parsing \"\": invalid syntax", listUsage},
      {{"notes", "list", "--title"}, "flag needs an argument: --title", listUsage},
      {{"notes", "list", "-n"}, "flag needs an argument: 'n' in -n", listUsage},
      {{"notes", "list", "-qn"}, "flag needs an argument: 'n' in -qn", listUsage},
      {{"notes", "list", "---x"}, "bad flag syntax: ---x", listUsage},
      {{"notes", "list", "--=x"}, "bad flag syntax: --=x", listUsage},
      {{"notes", "list", "--limit", "ten"},
       "invalid argument \"ten\" for \"--limit\" flag: parsing \"ten\": invalid syntax", listUsage},
      {{"notes", "list", "--limit=9223372036854775808"},
       "invalid argument \"9223372036854775808\" for \"--limit\" flag: parsing \"9223372036854775808\": value out "
       "of range",
       listUsage},
      {{"notes", "list", "-n", "-9223372036854775809"},
       "invalid argument \"-9223372036854775809\" for \"-n, --lines\" flag: parsing \"-9223372036854775809\": value "
       "out of range",
       listUsage},
      {{"notes", "list", "--open=maybe"},
       "invalid argument \"maybe\" for \"--open\" flag: parsing \"maybe\": invalid syntax", listUsage},
      {{"config", "x"},
       "unknown command \"x\" for \"demo config\"",
       "Usage:\n  demo config [flags]\n\nFlags:\n  -h, --help   help for config\n\n" + kGlobalFlags},
      {{"notes", "create"}, "accepts 1 arg(s), received 0", "Usage:" + kCreateUsage.substr(6)},
      {{"notes", "--open", "list"}, "unknown flag: --open", kNotesUsage},  // a flag of list, before its name
      {{"notes", "lst"}, "unknown command \"lst\" for \"demo notes\"\n\nDid you mean this?\n\tlist\n", kNotesUsage},
      {{"notes", "", "list"},
       "unknown command \"\" for \"demo notes\"\n\nDid you mean this?\n\tcreate\n\texport-everything\n\tlist\n"
       "\tremove\n\ttags\n",
       kNotesUsage},
      {{"notes", "zzz", "more"},
       "unknown command \"zzz\" for \"demo notes\"\n\nAvailable subcommands: create, export-everything, list, "
       "remove, tags",
       kNotesUsage},
  };
  for (std::string_view bad : {"1__0", "_1", "1_", "0x", "0b2", "08", "+", "-", "0x_", "1e3", " 1", "１"}) {
    auto c = inList("invalid argument " + text::quote(bad) + " for \"--limit\" flag: parsing " + text::quote(bad) +
                    ": invalid syntax");
    c.args = {"notes", "list", "--limit", std::string(bad)};
    cases.push_back(c);
  }
  for (std::string_view bad : {"a\"b", "\"a\"b", "\"ab", "a,\"b"}) {
    auto r = run({"notes", "list", "--tag", std::string(bad)});
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_TRUE(text::startsWith(r.err, "Error: invalid argument " + text::quote(bad) + " for \"--tag\" flag: "))
        << r.err;
  }
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 1) << list(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: " + c.message + "\n" + c.usage + "\n") << list(c.args);
    EXPECT_TRUE(r.log.empty()) << list(c.args);  // neither hook nor handler
  }
}

TEST(Cli, ArgumentRules) {
  struct Case {
    Args args;
    std::string message;  // empty: accepted
  };
  const Case cases[] = {
      {{"notes", "create", "a"}, ""},
      {{"notes", "create", "a", "b"}, "accepts 1 arg(s), received 2"},
      {{"notes", "remove"}, ""},
      {{"notes", "remove", "a", "b"}, "accepts at most 1 arg(s), received 2"},
      {{"notes", "tags", "prune"}, "requires at least 1 arg(s), only received 0"},
      {{"notes", "tags", "show"}, "accepts between 1 and 2 arg(s), received 0"},
      {{"notes", "tags", "show", "a", "b", "c"}, "accepts between 1 and 2 arg(s), received 3"},
      {{"sync", "a", "b", "c"}, ""},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    if (c.message.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(text::startsWith(r.err, "Error: " + c.message + "\nUsage:\n")) << r.err;
      EXPECT_TRUE(text::endsWith(r.err, "\n\n"));
    }
  }
}

TEST(Cli, UnknownTopLevelCommand) {
  const std::string kEveryCommand =
      "Error: unknown command \"\" for \"demo\"\n\nDid you mean this?\n\tconfig\n\tlogin\n\tlogout\n\tnotes\n"
      "\tsync\n\tcompletion\n\n";
  struct Case {
    Args args;
    std::string err;
  };
  const Case cases[] = {
      {{"nots"}, "Error: unknown command \"nots\" for \"demo\"\n\nDid you mean this?\n\tnotes\n\n"},
      {{"NOTES"}, "Error: unknown command \"NOTES\" for \"demo\"\n\nDid you mean this?\n\tnotes\n\n"},
      {{"log"}, "Error: unknown command \"log\" for \"demo\"\n\nDid you mean this?\n\tlogin\n\tlogout\n\n"},
      {{"co"}, "Error: unknown command \"co\" for \"demo\"\n\nDid you mean this?\n\tconfig\n\tcompletion\n\n"},
      {{"hlp"}, "Error: unknown command \"hlp\" for \"demo\"\n"},  // help is never suggested
      {{"--profile", "x", "zzz", "--nope"}, "Error: unknown command \"zzz\" for \"demo\"\n"},
      {{"new"}, "Error: unknown command \"new\" for \"demo\"\n"},
      {{"--debug", "__complete"}, "Error: unknown command \"__complete\" for \"demo\"\n"},  // only first
      {{"a\tb"}, "Error: unknown command \"a\\tb\" for \"demo\"\n"},
      // An empty word is a word; every name begins with it.
      {{""}, kEveryCommand},
      {{"--debug", "", "notes"}, kEveryCommand},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err + "Run 'demo --help' for usage.\n") << list(c.args);
    EXPECT_TRUE(r.log.empty());
  }
  // A flag that is not known while resolving hides the next word.
  auto r = run({"--nope", "zzz"});
  EXPECT_EQ(r.err, "Error: unknown flag: --nope\n" + kRootHelp.substr(kRootHelp.find("Usage:")) + "\n");
}

TEST(Cli, Suggestions) {
  auto root = buildTree();
  auto* notes = root->child("notes");
  EXPECT_EQ(cli::suggestionsFor(*notes, "CREAT"), (std::vector<std::string>{"create"}));
  EXPECT_EQ(cli::suggestionsFor(*notes, "ex"), (std::vector<std::string>{"export-everything"}));
  EXPECT_EQ(cli::suggestionsFor(*notes, "new"), std::vector<std::string>{});  // aliases are not offered
  EXPECT_EQ(cli::suggestionsFor(*root, "LO"), (std::vector<std::string>{"login", "logout"}));
}

TEST(Cli, HelpTopics) {
  // The help switches are added only to commands run or asked about.
  const std::string rootUsage = kRootUsageTop + kDebugRow + kProfileRegionRows + kRootUsageEnd;
  struct Case {
    Args args;
    std::string topic;
  };
  const Case cases[] = {
      {{"help", "bogus"}, "[`bogus`]"},
      {{"help", ""}, "[``]"},
      {{"help", "", "notes"}, "[`` `notes`]"},
      {{"help", "bogus", "notes"}, "[`bogus` `notes`]"},
      {{"help", "a`b", "c\nd", "e\tf"}, "[\"a`b\" \"c\\nd\" `e\tf`]"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Unknown help topic " + c.topic + "\n" + rootUsage);
  }
}

// ---------------------------------------------------------------- completion

TEST(Completion, Command) {
  const std::string completionHelp =
      "Generate the autocompletion script for demo for the specified shell.\n"
      "See each sub-command's help for details on how to use the generated script.\n"
      "\n"
      "Usage:\n"
      "  demo completion [command]\n"
      "\n"
      "Available Commands:\n"
      "  bash        Generate the autocompletion script for bash\n"
      "  fish        Generate the autocompletion script for fish\n"
      "  powershell  Generate the autocompletion script for powershell\n"
      "  zsh         Generate the autocompletion script for zsh\n"
      "\n"
      "Flags:\n"
      "  -h, --help   help for completion\n"
      "\n" +
      kGlobalFlags +
      "\n"
      "Use \"demo completion [command] --help\" for more information about a command.\n";
  for (const Args& args : {Args{"completion"}, Args{"completion", "tcsh"}}) {
    auto r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, completionHelp);
    EXPECT_TRUE(r.log.empty());
  }

  auto zshHelp = run({"completion", "zsh", "--help"});
  EXPECT_TRUE(text::startsWith(zshHelp.out, "Generate the autocompletion script for the zsh shell.\n")) << zshHelp.out;
  EXPECT_NE(zshHelp.out.find("\nUsage:\n  demo completion zsh [flags]\n\nFlags:\n  -h, --help              help for zsh\n"
                             "      --no-descriptions   disable completion descriptions\n"),
            std::string::npos)
      << zshHelp.out;

  auto extra = run({"completion", "bash", "x"});
  EXPECT_EQ(extra.status, 1);
  EXPECT_TRUE(text::startsWith(extra.err, "Error: unknown command \"x\" for \"demo completion bash\"\n"));

  for (std::string shell : {"bash", "zsh", "fish", "powershell"}) {
    auto r = run({"completion", shell});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(" __complete "), std::string::npos) << shell;
    auto plain = run({"completion", shell, "--no-descriptions"});
    EXPECT_NE(plain.out.find("__completeNoDesc"), std::string::npos) << shell;
  }
}

TEST(Completion, Request) {
  struct Case {
    Args args;
    std::string out;
  };
  const Case cases[] = {
      {{"__complete", "no"}, "notes\tManage notes\n"},
      {{"__completeNoDesc", "no"}, "notes\n"},
      {{"__complete", ""},
       "completion\tGenerate the autocompletion script for the specified shell\nconfig\tShow the configuration\n"
       "help\tHelp about any command\nlogin\tSign in\nlogout\tSign out\nnotes\tManage notes\nsync\tSynchronise files\n"},
      {{"__completeNoDesc", "--profile", "p", "notes", "t"}, "tags\n"},
      {{"__completeNoDesc", "notes", "tags", ""}, "prune\nshow\n"},
      {{"__complete", "notes", "list", "--ti"}, "--title\tTitle filter\n"},
      {{"__complete", "notes", "list", "--p"}, "--profile\tProfile name to use\n"},
      {{"__completeNoDesc", "notes", "tags", "-"}, "--debug\n--help\n-h\n--profile\n--region\n"},
      {{"__completeNoDesc", "--"}, "--debug\n--help\n--profile\n--region\n--version\n"},
      {{"__complete", "notes", "list", "--title", ""}, ""},  // a flag's value
      {{"__complete", "notes", "list", "-n", "--"}, ""},
      {{"__complete", "notes", "list", "x", ""}, ""},
      {{"__complete", "sync", "--", "-"}, ""},
      {{"__complete", "zzz", ""}, ""},
      {{"__completeNoDesc", "help", "notes", "ta"}, "tags\n"},
      {{"__completeNoDesc", "help", "l"}, "login\nlogout\n"},
      {{"__completeNoDesc", "_"}, ""},  // the request itself is hidden
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 0) << list(c.args);
    EXPECT_EQ(r.out, c.out) << list(c.args);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.log.empty()) << list(c.args);  // the request runs no hook
  }
  // Hidden: not listed in the root's help.
  EXPECT_EQ(run({"__complete", "x"}).err, "");
  EXPECT_EQ(run({"help"}).out.find("__complete"), std::string::npos);
}

TEST(Cli, LazyCommandIsFilledOnlyWhenReached) {
  struct Case {
    Args args;
    int fills;
  };
  const Case cases[] = {
      {{}, 0},
      {{"help"}, 0},
      {{"--version"}, 0},
      {{"login"}, 0},
      {{"nots"}, 0},  // the suggestion reads the description only
      {{"__complete", ""}, 0},
      {{"__complete", "no"}, 0},
      {{"notes"}, 1},
      {{"notes", "list", "--open"}, 1},
      {{"help", "notes"}, 1},
      {{"notes", "zzz"}, 1},
      {{"__complete", "notes", ""}, 1},
  };
  for (const auto& c : cases) {
    gFills = 0;
    auto r = run(c.args);
    EXPECT_EQ(gFills, c.fills) << list(c.args) << r.err;
  }
  EXPECT_NE(run({"help"}).out.find("\n  notes       Manage notes\n"), std::string::npos);
}

// ---------------------------------------------------------------- shells

struct Shells : ::testing::Test {
  std::filesystem::path dir;

  void SetUp() override {
    char tmpl[] = "/tmp/cli_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    std::filesystem::create_symlink(std::filesystem::read_symlink("/proc/self/exe"), dir / "demo");
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  static bool have(const std::string& shell) {
    return std::system(("command -v " + shell + " >/dev/null 2>&1").c_str()) == 0;
  }

  std::string script(const std::string& shell, bool descriptions = true) {
    Args args{"completion", shell};
    if (!descriptions) args.push_back("--no-descriptions");
    auto path = dir / (shell + (descriptions ? "" : "-plain"));
    std::ofstream(path) << run(args).out;
    return path;
  }

  // Runs `argv` with the demo program first on PATH; its standard output.
  std::string shell(std::vector<std::string> argv, int* status = nullptr) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      std::string path = dir.string() + ":" + std::getenv("PATH");
      setenv("PATH", path.c_str(), 1);
      setenv("HOME", dir.c_str(), 1);
      for (auto var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "BASH_ENV", "ENV", "ZDOTDIR"})
        unsetenv(var);
      std::vector<char*> cargv;
      for (auto& a : argv) cargv.push_back(a.data());
      cargv.push_back(nullptr);
      execvp(cargv[0], cargv.data());
      _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int ws = 0;
    waitpid(pid, &ws, 0);
    if (status) *status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    return out;
  }
};

TEST_F(Shells, ScriptsAreValid) {
  struct Check {
    std::string shell;
    std::vector<std::string> syntaxCheck;
  };
  const Check checks[] = {
      {"bash", {"bash", "-n"}},
      {"zsh", {"zsh", "-n"}},
      {"fish", {"fish", "--no-execute"}},
  };
  for (const auto& c : checks) {
    if (!have(c.shell)) {
      std::printf("skipped: %s not installed\n", c.shell.c_str());
      continue;
    }
    for (bool descriptions : {true, false}) {
      auto argv = c.syntaxCheck;
      argv.push_back(script(c.shell, descriptions));
      int status = -1;
      shell(argv, &status);
      EXPECT_EQ(status, 0) << c.shell;
    }
  }
}

TEST_F(Shells, Bash) {
  if (!have("bash")) GTEST_SKIP() << "bash not installed";
  auto complete = [&](const std::string& path, const std::string& line) {
    return shell({"bash", "-c",
                  "source " + path + "; COMP_LINE='" + line + "'; COMP_POINT=${#COMP_LINE}; __demo_complete; "
                  "printf '%s\\n' \"${COMPREPLY[@]}\"; complete -p demo"});
  };
  const std::string with = script("bash"), plain = script("bash", false);
  EXPECT_EQ(complete(with, "demo no"), "notes\ncomplete -o default -F __demo_complete demo\n");
  EXPECT_EQ(complete(with, "demo --profile=p notes t"), "tags\ncomplete -o default -F __demo_complete demo\n");
  EXPECT_EQ(complete(with, "demo notes tags "),
            "prune  (Prune tags)\nshow   (Show tags)\ncomplete -o default -F __demo_complete demo\n");
  EXPECT_EQ(complete(plain, "demo notes tags "), "prune\nshow\ncomplete -o default -F __demo_complete demo\n");
  EXPECT_EQ(complete(with, "demo notes list --title "), "\ncomplete -o default -F __demo_complete demo\n");
}

TEST_F(Shells, Zsh) {
  if (!have("zsh")) GTEST_SKIP() << "zsh not installed";
  // The completion system is stood in for by functions that print what they get.
  auto complete = [&](const std::string& path, const std::string& words) {
    return shell({"zsh", "-f", "-c",
                  "compdef() { print -r -- \"compdef $*\" }; _files() { print -r -- files }; "
                  "_describe() { print -rl -- \"${(@P)${@[-1]}}\" }; source " +
                      path + "; words=(" + words + "); CURRENT=${#words}; _demo"});
  };
  const std::string with = script("zsh"), plain = script("zsh", false);
  EXPECT_EQ(complete(with, "demo no"), "compdef _demo demo\nnotes:Manage notes\n");
  EXPECT_EQ(complete(plain, "demo notes tags ''"), "compdef _demo demo\nprune\nshow\n");
  EXPECT_EQ(complete(with, "demo notes list --title ''"), "compdef _demo demo\nfiles\n");
}

TEST_F(Shells, Fish) {
  if (!have("fish")) GTEST_SKIP() << "fish not installed";
  auto complete = [&](const std::string& path, const std::string& line) {
    return shell({"fish", "--no-config", "-c", "source " + path + "; complete -C'" + line + "'"});
  };
  const std::string with = script("fish"), plain = script("fish", false);
  EXPECT_EQ(complete(with, "demo no"), "notes\tManage notes\n");
  EXPECT_EQ(complete(plain, "demo notes tags "), "prune\nshow\n");
  EXPECT_EQ(complete(with, "demo notes list --ti"), "--title\tTitle filter\n");
}

}  // namespace
