// The command-line framework on the demo tree: resolution, the syntax of
// flags on the command line, argument rules, framework errors, suggestions
// and lazy commands.
#include "cli/cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/demo_cli.h"
#include "text/text.h"

namespace {

using namespace bvtest::demo;

TEST(CLI, Parsing) {
  // A boolean long flag takes no value, so a following "false" is an argument; a value flag takes
  // the next word even when it begins with "--". Shorthands group ("-qx"), and the last one may
  // take a value attached, after '=' or as the next word, negative numbers included. "--" ends
  // flags, "-" and "" are arguments, and a flag of the root is accepted before the group, between
  // group and command, or after the command.
  expectParsed({
      {{"notes", "list"}, kNotesListBase},
      {{"notes", "list", "--open"}, listSaw({{"open=0", "open=1"}}, "open")},
      {{"notes", "list", "--open", "false"}, listSaw({{"open=0", "open=1"}, {"args=[]", "args=[false]"}}, "open")},
      {{"notes", "list", "--title", "--open"}, listSaw({{"title=untitled", "title=--open"}}, "title")},
      {{"notes", "list", "-qx"}, listSaw({{"quiet=0 all=0", "quiet=1 all=1"}}, "quiet,all")},
      {{"notes", "list", "-qn5"}, listSaw({{"lines=0 quiet=0", "lines=5 quiet=1"}}, "lines,quiet")},
      {{"notes", "list", "-qn=5"}, listSaw({{"lines=0 quiet=0", "lines=5 quiet=1"}}, "lines,quiet")},
      {{"notes", "list", "-n=5"}, listSaw({{"lines=0", "lines=5"}}, "lines")},
      {{"notes", "list", "-n=-3"}, listSaw({{"lines=0", "lines=-3"}}, "lines")},
      {{"notes", "list", "-qn", "5"}, listSaw({{"lines=0 quiet=0", "lines=5 quiet=1"}}, "lines,quiet")},
      {{"notes", "list", "-n", "-3"}, listSaw({{"lines=0", "lines=-3"}}, "lines")},
      {{"notes", "list", "-q=false"}, listSaw({}, "quiet")},
      {{"notes", "list", "--", "--open", "-x"}, listSaw({{"args=[]", "args=[--open|-x]"}})},
      {{"notes", "list", "a", "-", "b", ""}, listSaw({{"args=[]", "args=[a|-|b|]"}})},
      {{"--debug", "notes", "list"}, listSaw({{"debug=0", "debug=1"}}, "debug")},
      {{"--profile", "work", "notes", "list"}, listSaw({{"profile=", "profile=work"}}, "profile")},
      {{"notes", "--profile", "work", "list"}, listSaw({{"profile=", "profile=work"}}, "profile")},
      {{"notes", "list", "--profile=x"}, listSaw({{"profile=", "profile=x"}}, "profile")},
      {{"notes", "list", "--debug", "x"}, listSaw({{"debug=0", "debug=1"}, {"args=[]", "args=[x]"}}, "debug")},
  });
}

TEST(CLI, Resolution) {
  struct Case {
    Args args;
    std::string want;
  };
  // On success the log holds two entries, the second naming the command reached and its arguments
  // joined with '|', with aliases mapped to the command's own name.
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
  // Every word list here must resolve and run with status 0; an empty `want` skips the log check.
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 0) << list(c.args) << r.err;
    if (c.want.empty()) continue;
    ASSERT_EQ(r.log.size(), 2u) << list(c.args);
    EXPECT_EQ(r.log[1], c.want);
  }
}

TEST(CLI, ValueShorthandDropsTheEqualsSign) {
  // After the shorthand letter a single '=' is dropped, so "-m==" gives "=" and "-m=" gives an
  // empty value; a bare "-m" takes the next word, "next".
  const std::pair<std::string, std::string> cases[] = {
      {"-m=", ""}, {"-m=fast", "fast"}, {"-mfast", "fast"}, {"-m==", "="}, {"-m", "next"},
  };
  for (const auto& [word, mode] : cases) {
    // A fresh tree per case, so a value or a change mark from one case never reaches the next.
    auto root = buildTree();
    cli::Resolution r = cli::resolve(*root, {"sync", word, "next"});
    ASSERT_FALSE(r.error) << word << ": " << *r.error;
    EXPECT_EQ(r.cmd->getString("mode"), mode) << word;
    EXPECT_TRUE(r.cmd->changed("mode")) << word;
  }
}

TEST(CLI, Version) {
  // The version flag is honoured at the root only, even after another root flag; it prints to
  // standard output and runs no command, so nothing is logged.
  for (const Args& args : {Args{"--version"}, Args{"-v"}, Args{"--debug", "-v"}}) {
    auto r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "demo version 1.2.3\n");
    EXPECT_TRUE(r.log.empty());
  }
  // Below the root the same flag is unknown: status 1, and the error is followed by the group's
  // usage.
  auto r = run({"notes", "--version"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: unknown flag: --version\n" + kNotesUsage + "\n");
}

TEST(CLI, FrameworkErrors) {
  // Unknown shorthands are named as whole UTF-8 characters, and a byte that is not UTF-8 as
  // U+FFFD; "--nope=3" names the flag without its value. An unknown command under a group suggests
  // close names, every subcommand for an empty word, or else lists what is available. A flag of
  // `list` placed before its name is parsed by `notes`, where it is unknown.
  expectFrameworkErrors({
      {{"notes", "list", "--nope"}, "unknown flag: --nope", kListUsage},
      {{"notes", "list", "--nope=3"}, "unknown flag: --nope", kListUsage},
      {{"notes", "list", "-z"}, "unknown shorthand flag: 'z' in -z", kListUsage},
      {{"notes", "list", "-qz"}, "unknown shorthand flag: 'z' in -qz", kListUsage},
      {{"notes", "list", "-é"}, "unknown shorthand flag: 'é' in -é", kListUsage},
      {{"notes", "list", "-q€x"}, "unknown shorthand flag: '€' in -q€x", kListUsage},
      {{"notes", "list", "-x\U0001F600"}, "unknown shorthand flag: '\U0001F600' in -x\U0001F600", kListUsage},
      {{"notes", "list", "-\xff"}, "unknown shorthand flag: '\uFFFD' in -\xff", kListUsage},
      {{"notes", "list", "--title"}, "flag needs an argument: --title", kListUsage},
      {{"notes", "list", "-n"}, "flag needs an argument: 'n' in -n", kListUsage},
      {{"notes", "list", "-qn"}, "flag needs an argument: 'n' in -qn", kListUsage},
      {{"notes", "list", "---x"}, "bad flag syntax: ---x", kListUsage},
      {{"notes", "list", "--=x"}, "bad flag syntax: --=x", kListUsage},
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
  });
}

TEST(CLI, ArgumentRules) {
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
  // A refused argument count fails with status 1, and the message comes first, followed by the
  // command's usage and a closing blank line.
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

TEST(CLI, UnknownTopLevelCommand) {
  // The message expected for an empty word, which every top-level name begins with, so all of them
  // are suggested.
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
  // Each unknown top-level word fails with status 1, nothing on standard output, nothing logged,
  // and the same closing hint. Matching ignores case ("NOTES") and also takes prefixes ("co"), and
  // an alias of a nested command ("new") is not found at the root.
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err + "Run 'demo --help' for usage.\n") << list(c.args);
    EXPECT_TRUE(r.log.empty());
  }
  // A flag that is not known while resolving hides the next word.
  auto r = run({"--nope", "zzz"});
  // An unknown flag at the root makes a different message: the root usage, taken from its "Usage:"
  // line onward, in place of the closing hint.
  EXPECT_EQ(r.err, "Error: unknown flag: --nope\n" + kRootHelp.substr(kRootHelp.find("Usage:")) + "\n");
}

TEST(CLI, Suggestions) {
  auto root = buildTree();
  auto* notes = root->child("notes");
  // Suggestions match a prefix without regard to case, and may name more than one command, in the
  // order shown.
  EXPECT_EQ(cli::suggestionsFor(*notes, "CREAT"), (std::vector<std::string>{"create"}));
  EXPECT_EQ(cli::suggestionsFor(*notes, "ex"), (std::vector<std::string>{"export-everything"}));
  EXPECT_EQ(cli::suggestionsFor(*notes, "new"), std::vector<std::string>{});  // aliases are not offered
  EXPECT_EQ(cli::suggestionsFor(*root, "LO"), (std::vector<std::string>{"login", "logout"}));
}

TEST(CLI, LazyCommandIsFilledOnlyWhenReached) {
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
    // The fill count is reset before each run, so each case counts only the fills its own words
    // cause.
    gFills = 0;
    auto r = run(c.args);
    // `notes` is filled only when resolution, help or completion goes into it; reaching the root,
    // another command, or a suggestion for a near name leaves it unfilled.
    EXPECT_EQ(gFills, c.fills) << list(c.args) << r.err;
  }
  // The root help, which fills nothing, still lists `notes` with its description.
  EXPECT_NE(run({"help"}).out.find("\n  notes       Manage notes\n"), std::string::npos);
}

}  // namespace
