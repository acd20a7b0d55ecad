// `history pull` end to end: arguments, the output directory, the files
// written and the refusal of turn paths that would land elsewhere.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "json/json.h"
#include "output/output.h"
#include "support/harness.h"

using bvtest::CLI;
using bvtest::FakeBackend;

namespace {

using Turns = std::vector<std::pair<std::string, std::string>>;  // path, content

// The index text the fake backend sends back. Every successful pull must write it unchanged to
// INDEX.md.
const std::string kIndex = "# Sessions\n\n- s1/r1.md\n";

// Builds a successful history_pull reply in which every turn belongs to session s1 and run r1.
// turn_count is the number of turns plus elided, so four turns with elided 7 give turn_count 11
// and elided_turns 7.
std::string pullReply(const Turns& turns, int elided = 0) {
  json::Value list = json::Value::array();
  for (const auto& [path, content] : turns) {
    json::Value t = json::Value::object();
    t.set("session_id", "s1");
    t.set("run_id", "r1");
    t.set("path", path);
    t.set("content", content);
    list.push(std::move(t));
  }
  json::Value result = json::Value::object();
  result.set("index", kIndex);
  result.set("turns", std::move(list));
  result.set("turn_count", static_cast<int64_t>(turns.size()) + elided);
  result.set("elided_turns", elided);
  json::Value env = json::Value::object();
  env.set("success", true);
  env.set("result", std::move(result));
  return json::encode(env);
}

// The stdout a successful pull must print: one encoded JSON value and a newline, giving the output
// directory, the index path and both counts.
std::string summary(const std::string& outDir, const std::string& index, int written, int elided) {
  json::Value s = json::Value::record();
  s.set("out_dir", outDir);
  s.set("index", index);
  s.set("turns_written", written);
  s.set("elided_turns", elided);
  return json::encode(s) + "\n";
}

// Runs `history pull` with extra arguments against a backend answering `reply`.
bvtest::Result pull(CLI& cli, const std::string& reply, std::vector<std::string> args,
                    std::string* sentArgs = nullptr) {
  // Puts the subcommand words in front, so callers pass only flags. When sentArgs is given, it
  // receives the tool arguments sent to the backend.
  args.insert(args.begin(), {"history", "pull"});
  return bvtest::runWithTool(cli, "history_pull", reply, args, sentArgs);
}

// --out-dir is a local choice and never reaches the backend. An empty --session is left out, while
// --max-turns is sent as given, even 0 or a negative number.
TEST(HistoryPull, ArgumentsNeverCarryTheOutputDirectory) {
  struct Case {
    std::vector<std::string> args;
    std::string wantArgs;
  };
  const Case cases[] = {
      {{}, "{}"},
      {{"--session", "s-42", "--since", "2026-08-01", "--max-turns", "0"},
       R"({"max_turns":0,"session_id":"s-42","since":"2026-08-01"})"},
      {{"--max-turns", "-3", "--out-dir", "elsewhere"}, R"({"max_turns":-3})"},
      {{"--session", "", "--since", "yesterday"}, R"({"since":"yesterday"})"},
  };
  for (const Case& c : cases) {
    // A fresh CLI for each case, so no files are left over from the case before.
    CLI cli;
    std::string sent;
    auto r = pull(cli, pullReply({}), c.args, &sent);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sent, c.wantArgs);
  }
}

// With no --out-dir, files go under ~/files/history. Turn paths are cleaned before writing:
// "s2/./deep//r3.md" becomes s2/deep/r3.md, and "s3/../flat.md" becomes flat.md at the top. The
// counts in the summary, 4 written and 7 elided, come from the reply.
TEST(HistoryPull, WritesIndexAndTurnsUnderTheHomeFolder) {
  CLI cli;
  const Turns turns = {
      {"s1/r1.md", "# Turn 1\n"}, {"s1/r2.md", "# Turn 2\n"}, {"s2/./deep//r3.md", ""}, {"s3/../flat.md", "flat"}};
  auto r = pull(cli, pullReply(turns, 7), {});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string dir = cli.home() + "/files/history";
  EXPECT_EQ(r.out, summary(dir, dir + "/INDEX.md", 4, 7));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(bvtest::readFile(dir + "/INDEX.md"), kIndex);
  EXPECT_EQ(bvtest::readFile(dir + "/s1/r1.md"), "# Turn 1\n");
  EXPECT_EQ(bvtest::readFile(dir + "/s1/r2.md"), "# Turn 2\n");
  EXPECT_TRUE(bvtest::exists(dir + "/s2/deep/r3.md"));
  EXPECT_EQ(bvtest::readFile(dir + "/flat.md"), "flat");
  // No s3 folder is made for the turn whose path cleans out of it.
  EXPECT_EQ(bvtest::listDir(dir), (std::vector<std::string>{"INDEX.md", "flat.md", "s1", "s2"}));
}

// The summary shows the directory as given when it is relative ("./history"), and only cleans it
// when "~" is expanded: "~/notes/../pulls//x" becomes %H/pulls/x. "~x" is not a home form and is
// kept. An empty directory puts INDEX.md straight into the working directory.
TEST(HistoryPull, OutputDirectoryForms) {
  struct Case {
    std::string outDir;
    std::string wantOutDir;  // %H is the home directory
    std::string wantIndex;
    std::string written;  // where INDEX.md lands, from the working directory or %H
  };
  const Case cases[] = {
      {"./history", "./history", "history/INDEX.md", "history/INDEX.md"},
      {"~", "%H", "%H/INDEX.md", "%H/INDEX.md"},
      {"~/", "%H", "%H/INDEX.md", "%H/INDEX.md"},
      {"~/notes/../pulls//x", "%H/pulls/x", "%H/pulls/x/INDEX.md", "%H/pulls/x/INDEX.md"},
      {"~x", "~x", "~x/INDEX.md", "~x/INDEX.md"},
      {"", "", "INDEX.md", "INDEX.md"},
  };
  for (const Case& c : cases) {
    CLI cli;
    // Replaces a leading %H with the CLI's home directory. Any other string is returned unchanged.
    auto home = [&](std::string s) {
      if (s.rfind("%H", 0) == 0) s.replace(0, 2, cli.home());
      return s;
    };
    auto r = pull(cli, pullReply({}), {"--out-dir", c.outDir});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, summary(home(c.wantOutDir), home(c.wantIndex), 0, 0)) << c.outDir;
    std::string written = home(c.written);
    // Expected paths that are not absolute are read relative to the CLI's working directory.
    if (written[0] != '/') written = cli.cwd() + "/" + written;
    EXPECT_EQ(bvtest::readFile(written), kIndex) << c.outDir;
  }
}

// The default directory starts with "~". With HOME unset, the command fails before anything is
// written under the home folder.
TEST(HistoryPull, HomeNeededForTilde) {
  CLI cli;
  cli.unsetEnv("HOME");
  auto r = pull(cli, pullReply({{"s/r.md", "x"}}), {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, bvtest::errorLine(R"(cannot expand ~ in "~/files/history": $HOME is not defined)"));
  EXPECT_EQ(bvtest::listDir(cli.home()), std::vector<std::string>{});
}

// Every turn path is checked before the first file is written: an unsafe
// one, however late, leaves nothing written and prints no summary.
TEST(HistoryPull, RefusesTurnPathsOutsideTheOutputDirectory) {
  // An empty wantErr means the path is accepted and the turn is written, along with the turns
  // before it.
  struct Case {
    std::string path;
    std::string wantErr;
  };
  // Paths that clean to the output directory itself (".", "s/..") count as escapes. .git and
  // .brixvale are refused as any part of the path and in any letter case, but names that only
  // start with them, or end in .git, are allowed. A NUL byte is shown as \x00 in the error.
  const Case cases[] = {
      {"", "backend returned a turn with an empty path"},
      {"/etc/cron.d/x",
       R"(backend returned an absolute turn path "/etc/cron.d/x"; refusing to write outside --out-dir)"},
      {"..", R"(backend returned a turn path ".." that escapes --out-dir; refusing to write it)"},
      {"../x.md", R"(backend returned a turn path "../x.md" that escapes --out-dir; refusing to write it)"},
      {"s/../../x.md", R"(backend returned a turn path "s/../../x.md" that escapes --out-dir; refusing to write it)"},
      {"./s//..//../x.md",
       R"(backend returned a turn path "./s//..//../x.md" that escapes --out-dir; refusing to write it)"},
      {std::string("s/x.md") + '\0' + "/../../../escape",
       R"(backend returned a turn path "s/x.md\x00/../../../escape" with a NUL byte; refusing to write it)"},
      // The output directory itself: the file would replace it.
      {".", R"(backend returned a turn path "." that escapes --out-dir; refusing to write it)"},
      {"./", R"(backend returned a turn path "./" that escapes --out-dir; refusing to write it)"},
      {"s/..", R"(backend returned a turn path "s/.." that escapes --out-dir; refusing to write it)"},
      {"a/b/../..", R"(backend returned a turn path "a/b/../.." that escapes --out-dir; refusing to write it)"},
      // A repository's own files and the project link's folder, in any letter case.
      {".git/hooks/post-checkout",
       R"(backend returned a turn path ".git/hooks/post-checkout" that names .git or .brixvale; refusing to write it)"},
      {"x/.GIT/config",
       R"(backend returned a turn path "x/.GIT/config" that names .git or .brixvale; refusing to write it)"},
      {".Git", R"(backend returned a turn path ".Git" that names .git or .brixvale; refusing to write it)"},
      {"x/.git", R"(backend returned a turn path "x/.git" that names .git or .brixvale; refusing to write it)"},
      {".brixvale/project.json",
       R"(backend returned a turn path ".brixvale/project.json" that names .git or .brixvale; refusing to write it)"},
      {"sub/.brixvale/x",
       R"(backend returned a turn path "sub/.brixvale/x" that names .git or .brixvale; refusing to write it)"},
      // A folder's name, which a file cannot take: never cleaned to a file's.
      {"sessions/a.md/", R"(backend returned a turn path "sessions/a.md/" that names a folder; refusing to write it)"},
      {"sessions/a.md/.",
       R"(backend returned a turn path "sessions/a.md/." that names a folder; refusing to write it)"},
      {"sessions/a.md/..",
       R"(backend returned a turn path "sessions/a.md/.." that names a folder; refusing to write it)"},
      {"s/\n.md", ""},  // an odd name, but inside: written
      {".gitignore", ""},
      {".github/workflows/x.md", ""},
      {"a.git/b.md", ""},
  };
  for (const Case& c : cases) {
    CLI cli;
    // The bad path comes third, after two good turns. An empty working directory afterwards shows
    // that not even "out" was created.
    auto r = pull(cli, pullReply({{"a/1.md", "one"}, {"2.md", "two"}, {c.path, "bad"}}), {"--out-dir", "out"});
    const std::string out = cli.cwd() + "/out";
    if (c.wantErr.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(bvtest::readFile(out + "/INDEX.md"), kIndex);
      EXPECT_EQ(bvtest::readFile(out + "/a/1.md"), "one");
      EXPECT_EQ(bvtest::readFile(out + "/2.md"), "two");
      // An accepted odd path, such as one holding a newline, is read back at exactly that path.
      EXPECT_EQ(bvtest::readFile(out + "/" + c.path), "bad");
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, bvtest::errorLine(c.wantErr));
    EXPECT_EQ(bvtest::listDir(cli.cwd()), std::vector<std::string>{});
  }
}

// A turn that could not be written, checked against the other turns, the
// index and what the output directory holds, fails before the first write.
TEST(HistoryPull, ATurnThatWouldFailLateWritesNothing) {
  // The failures here come from clashes with the other turns, the index or files already on disk,
  // not from the shape of the path alone.
  struct Case {
    std::string path;  // after turns "a/1.md" and "2.md"
    std::string wantErr;
  };
  // 256 bytes is one more than NAME_MAX on Linux, so the kernel would refuse the name. It is
  // caught both as a file name and as a folder name.
  const std::string longName(256, 'n');
  const Case cases[] = {
      {"a/1.md/x", R"(failed to write "out/a/1.md/x": "out/a/1.md" is a file in the reply)"},
      {"./INDEX.md/x", R"(failed to write "out/INDEX.md/x": "out/INDEX.md" is a file in the reply)"},
      {"s/" + longName + ".md", "failed to write \"out/s/" + longName + ".md\": File name too long"},
      {longName + "/x.md", "failed to write \"out/" + longName + "/x.md\": File name too long"},
      {"file/x.md", R"(failed to write "out/file/x.md": Not a directory)"},
      {"folder", R"(failed to write "out/folder": Is a directory)"},
      // Two turns, or a turn and the index, that name one file once cleaned.
      {"a/./1.md", R"(failed to write "out/a/1.md": the reply names it twice)"},
      {"2.md/", R"(backend returned a turn path "2.md/" that names a folder; refusing to write it)"},
      {"s/../a//1.md", R"(failed to write "out/a/1.md": the reply names it twice)"},
      {"INDEX.md", R"(backend returned a turn path "INDEX.md" that names INDEX.md; refusing to write it)"},
      {"./s/../INDEX.md",
       R"(backend returned a turn path "./s/../INDEX.md" that names INDEX.md; refusing to write it)"},
  };
  // The tree is snapshotted after setup and compared at the end. Even 2.md, which the reply would
  // overwrite, must still hold "old two".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CLI cli;
    const std::string out = cli.cwd() + "/out";
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    // out/file is a plain file and out/folder a directory, so "file/x.md" and "folder" each clash
    // with what is on disk.
    bvtest::writeFile(out + "/2.md", "old two");
    bvtest::writeFile(out + "/file", "a file");
    ASSERT_EQ(mkdir((out + "/folder").c_str(), 0755), 0);
    const auto before = bvtest::treeOf(cli.cwd());
    auto r = pull(cli, pullReply({{"a/1.md", "one"}, {"2.md", "two"}, {c.path, "bad"}}), {"--out-dir", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, bvtest::errorLine(c.wantErr));
    EXPECT_EQ(bvtest::treeOf(cli.cwd()), before);
  }
}

// Each link points outside the output directory. The last case reaches the link only after
// cleaning "s2/../s1".
TEST(HistoryPull, NeverFollowsASymlinkedFolder) {
  struct Case {
    std::string link;  // made inside the output directory, pointing outside
    std::string path;
  };
  const Case cases[] = {
      {"s1", "s1/r.md"},
      {"s1/inner", "s1/inner/deep/r.md"},
      {"s1", "s2/../s1/r.md"},
  };
  for (const Case& c : cases) {
    CLI cli;
    const std::string out = cli.cwd() + "/out";
    const std::string outside = cli.cwd() + "/outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    // For a link nested in s1, s1 must first exist as a real folder. When the link is s1 itself,
    // creating s1 would stop the link from being made.
    if (c.link != "s1") {
      ASSERT_EQ(mkdir((out + "/s1").c_str(), 0755), 0);
    }
    ASSERT_EQ(symlink(outside.c_str(), (out + "/" + c.link).c_str()), 0);
    const auto before = bvtest::treeOf(cli.cwd());
    auto r = pull(cli, pullReply({{"ok.md", "fine"}, {c.path, "escaped"}}), {"--out-dir", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, bvtest::errorLine("turn path \"" + c.path + "\" leads through the symbolic link \"out/" + c.link +
                                       "\"; refusing to follow it"));
    EXPECT_EQ(bvtest::treeOf(cli.cwd()), before);
  }
}

// A link given as --out-dir itself is followed. Links inside the directory are refused, as the
// test above shows.
TEST(HistoryPull, AnOutputDirectoryThatIsALinkIsTheUsersChoice) {
  CLI cli;
  const std::string real = cli.cwd() + "/real";
  ASSERT_EQ(mkdir(real.c_str(), 0755), 0);
  ASSERT_EQ(symlink(real.c_str(), (cli.cwd() + "/linked").c_str()), 0);
  auto r = pull(cli, pullReply({{"s/r.md", "x"}}), {"--out-dir", "linked"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(bvtest::readFile(real + "/s/r.md"), "x");
}

// A turn that cleans to the output directory would replace it: with the
// directory a symbolic link, the link itself.
TEST(HistoryPull, ATurnNeverReplacesTheOutputDirectory) {
  // "s/.." cleans to the output directory. Writing it would replace the symbolic link named by
  // --out-dir, so the link must still be a link and the real folder empty.
  CLI cli;
  const std::string real = cli.cwd() + "/real";
  const std::string linked = cli.cwd() + "/linked";
  ASSERT_EQ(mkdir(real.c_str(), 0755), 0);
  ASSERT_EQ(symlink(real.c_str(), linked.c_str()), 0);
  auto r = pull(cli, pullReply({{"s/..", "the turn"}}), {"--out-dir", "linked"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            bvtest::errorLine(R"(backend returned a turn path "s/.." that escapes --out-dir; refusing to write it)"));
  struct stat st;
  ASSERT_EQ(lstat(linked.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(bvtest::listDir(cli.cwd()), (std::vector<std::string>{"linked", "real"}));
  EXPECT_EQ(bvtest::listDir(real), std::vector<std::string>{});
}

// Pulled into the root of a repository, a turn never lands in its .git: a
// hook there would run at the next checkout.
TEST(HistoryPull, NeverWritesIntoTheRepositoryAroundIt) {
  // With --out-dir "." inside a repository, the refusal leaves hooks empty and writes no INDEX.md
  // beside .git.
  CLI cli;
  const std::string hooks = cli.cwd() + "/.git/hooks";
  ASSERT_EQ(mkdir((cli.cwd() + "/.git").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(hooks.c_str(), 0755), 0);
  auto r = pull(cli, pullReply({{".git/hooks/post-checkout", "#!/bin/sh\ntouch pwned\n"}}), {"--out-dir", "."});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, bvtest::errorLine(R"(backend returned a turn path ".git/hooks/post-checkout" that names .git or )"
                                     R"(.brixvale; refusing to write it)"));
  EXPECT_EQ(bvtest::listDir(hooks), std::vector<std::string>{});
  EXPECT_EQ(bvtest::listDir(cli.cwd()), std::vector<std::string>{".git"});
}

// A reply whose success is false or missing is printed unchanged with status 1 and nothing on
// stderr. Malformed results are refused with a parse error that names the field.
TEST(HistoryPull, ReplyAndWriteFailures) {
  struct Case {
    std::string reply;
    std::string wantOut;  // passed through
    std::string wantErr;  // or the start of the error line
  };
  const std::string failed = R"({"success":false,"error":"no sessions"})";
  const std::string absent = R"({"result":{"index":"x"}})";
  const std::string oddFailure = R"({"success":false,"error":["x"],"result":7})";
  const Case cases[] = {
      {failed, failed + "\n", ""},
      {absent, absent + "\n", ""},
      {oddFailure, oddFailure + "\n", ""},
      {"{", "", "failed to parse backend response: "},
      {R"({"success":true,"result":[]})", "",
       R"(failed to parse backend response: cannot read array as object for "result")"},
      {R"({"success":true,"result":{"turns":{}}})", "",
       R"(failed to parse backend response: cannot read object as array for "turns")"},
      {R"({"success":true,"result":{"turns":[{"path":1}]}})", "",
       R"(failed to parse backend response: cannot read number as string for "path")"},
      {R"({"success":true,"result":{"elided_turns":2.5}})", "",
       R"(failed to parse backend response: number 2.5 is not an integer for "elided_turns")"},
      // The output directory is a file: the writer's error.
      {pullReply({}), "", R"(failed to create directory "blocked": )"},
  };
  for (const Case& c : cases) {
    CLI cli;
    // Using a plain file as --out-dir makes the last case fail when the directory is created. In
    // every case, the final listing shows that nothing else appeared.
    bvtest::writeFile(cli.cwd() + "/blocked", "a file");
    auto r = pull(cli, c.reply, {"--out-dir", "blocked"});
    EXPECT_EQ(r.status, 1) << c.reply;
    EXPECT_EQ(r.out, c.wantOut) << c.reply;
    if (c.wantErr.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      // Only the start of stderr is checked, since the rest carries parser or system detail.
      std::string prefix = output::errorLine(c.wantErr);
      EXPECT_EQ(r.err.rfind(prefix.substr(0, prefix.size() - 2), 0), 0u) << r.err;
    }
    EXPECT_EQ(bvtest::listDir(cli.cwd()), std::vector<std::string>{"blocked"});
  }
}

// An extra positional argument is refused as an unknown command, and no request reaches the
// backend.
TEST(HistoryPull, TakesNoArguments) {
  FakeBackend backend;  // receives nothing
  CLI cli(&backend);
  auto r = cli.run({"history", "pull", "extra"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind(R"(Error: unknown command "extra" for "brixvale history pull")", 0), 0u) << r.err;
}

}  // namespace
