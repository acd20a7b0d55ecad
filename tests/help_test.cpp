// Help and usage texts of the command-line framework, on the demo tree:
// every command's help, the flag table, `help` and its topics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/demo_cli.h"
#include "text/text.h"

namespace {

using namespace bvtest::demo;

TEST(Help, Texts) {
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

TEST(Help, FlagTableDetails) {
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

TEST(Help, GroupRunAlone) {
  auto r = run({"--debug", "notes"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Manage notes\n\n" + kNotesUsage);
  EXPECT_EQ(r.log, std::vector<std::string>{"hook demo notes"});
}

TEST(Help, Topics) {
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

}  // namespace
