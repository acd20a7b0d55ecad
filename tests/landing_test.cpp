// The landing commands end to end: arguments, local refusals, the reply's
// files written into the working tree, and the catalog.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "json/json.h"
#include "support/harness.h"
#include "util/base64.h"

using bvtest::CLI;
using bvtest::FakeBackend;
using bvtest::kNoCredential;
using bvtest::with;

namespace {

// Byte for byte the text that withContent's hand-written head expects as the JSON-escaped
// "content_ts" value; changing one means changing the other.
constexpr const char* kContent = "export const content = { name: \"Acme\" };\n";
// A successful reply with nothing to write, for tests that only check the arguments sent.
constexpr const char* kEmptyResult = R"({"success":true,"result":{}})";

// A working tree with content.ts, and landing.json when `assembled`.
void prepare(const CLI& cli, bool assembled) {
  // Render refuses to run without landing.json, while assemble without --replace refuses to run
  // with it, so callers pass `assembled` by subcommand.
  bvtest::writeFile(cli.cwd() + "/content.ts", kContent);
  if (assembled) bvtest::writeFile(cli.cwd() + "/landing.json", "{}");
}

// The arguments as sent (keys sorted): content.ts and the given members.
std::string withContent(const std::string& members) {
  // The head is left open so members can be appended after a comma; with no members it is closed
  // at once, giving just {"content_ts":...}.
  std::string head = R"({"content_ts":"export const content = { name: \"Acme\" };\n")";
  // Decoding and re-encoding puts the keys in the encoder's order, so "atmosphere" lands before
  // "content_ts" and "style" after it whatever order wantArgs uses. `members` must be valid JSON
  // object members, since the decode result is dereferenced unchecked.
  return json::encode(*json::decode(members.empty() ? head + "}" : head + "," + members + "}").value);
}

// ------------------------------------------------------------ arguments

TEST(LandingArguments, AssembleAndRender) {
  struct Case {
    std::vector<std::string> argv;
    // Written unsorted; withContent re-encodes them.
    std::string wantArgs;  // members after "content_ts"
  };
  // " tool " is padded so the first case shows values are trimmed before they are sent
  // ("recipe":"tool").
  const std::vector<std::string> assemble = {"landing",      "assemble",       "--recipe", " tool ",
                                             "--atmosphere", "calm-editorial", "--hero",   "statement"};
  const std::vector<std::string> render = {"landing", "render"};
  // Traced from the cases: list flags split on commas, trim and drop empty pieces, so " faq,
  // pricing ,," gives ["faq","pricing"]. A list with only commas (",,,") is sent as [], but a
  // blank one ("   ") and an empty --accent are left out. --replace is not sent. Numbers such as 0
  // and -2 go as JSON numbers, and repeated --variant pieces merge with the later winning
  // ("hero=split.wide" over "hero=window.tilted").
  const Case cases[] = {
      {assemble, R"("atmosphere":"calm-editorial","hero":"statement","recipe":"tool")"},
      {with(assemble, {"--enable", " faq, pricing ,,", "--order", ",,,", "--faces", "0", "--ground", "-2"}),
       R"("atmosphere":"calm-editorial","enable":["faq","pricing"],"faces":0,"ground":-2,"hero":"statement","order":[],"recipe":"tool")"},
      {with(assemble, {"--order", "   ", "--polarity", " dark ", "--accent", "", "--replace"}),
       R"("atmosphere":"calm-editorial","hero":"statement","polarity":"dark","recipe":"tool")"},
      {with(assemble, {"--variant", "hero=window.tilted", "--variant", " faq = accordion.ruled ,hero=split.wide"}),
       R"("atmosphere":"calm-editorial","hero":"statement","recipe":"tool","variants":{"faq":"accordion.ruled","hero":"split.wide"})"},
      {with(render, {"--style", "ink-wash"}), R"("style":"ink-wash")"},
      {with(render, {"--reroll"}), R"("reroll":true)"},
      {with(render, {"--faces", "0"}), R"("faces":0)"},
      {with(render, {"--order", "value, how", "--rhythm", "tint-thirds", "--accent", "rust", "--ground", "1"}),
       R"("accent":"rust","ground":1,"order":["value","how"],"rhythm":"tint-thirds")"},
      {with(render, {"--variant", ",", "--hero", "photo-field"}), R"("hero":"photo-field")"},
  };
  for (const Case& c : cases) {
    // The last argument tells the cases apart in a failure message.
    SCOPED_TRACE(c.argv.back());
    FakeBackend backend;
    // Each subcommand calls its own tool; any other tool name would find no handler.
    backend.onTool(c.argv[1] == "assemble" ? "landing_assemble" : "landing_render", kEmptyResult);
    CLI cli(&backend);
    prepare(cli, c.argv[1] == "render");
    auto r = cli.run(c.argv);
    ASSERT_EQ(r.status, 0) << r.err;
    // only() is the single request the run made, so these cases also prove no second call happens.
    EXPECT_EQ(backend.only().toolArgs(), withContent(c.wantArgs));
  }
}

// The token is removed in every case, so reaching the credential check would give kNoCredential;
// every other case failing with its own message proves all local checks run first. The last case,
// with nothing else wrong, shows the credential is checked after them.
TEST(LandingArguments, LocalRefusalsComeBeforeTheCredential) {
  struct Case {
    std::vector<std::string> argv;
    bool contentTS;
    // "dir" puts a folder at that name. For assemble it still counts as already assembled, and for
    // render it passes the landing.json check, so the content.ts refusal shows next.
    std::string landingJSON;  // "", "file" or "dir"
    std::string err;
  };
  // Assemble checks landing.json before content.ts, as the first case (no content.ts, landing.json
  // present) shows; --replace moves past it to the content.ts refusal.
  const std::string alreadyAssembled =
      "landing.json already exists: this page is assembled; use `brixvale landing render` for another look, or "
      "--replace to start over";
  // Valid picks, so cases that add to them fail only on what they add.
  const std::vector<std::string> picks = {"--recipe", "tool", "--atmosphere", "clinical", "--hero", "statement"};
  // clang-format off
  const Case cases[] = {
      // Refused before content.ts is looked at.
      {with({"landing", "assemble"}, picks), false, "file", alreadyAssembled},
      {with({"landing", "assemble"}, picks), true, "dir", alreadyAssembled},
      {with({"landing", "assemble", "--replace"}, picks), false, "file",
       "content.ts is missing: write it first (`brixvale landing catalog --example <recipe> > content.ts`)"},
      {{"landing", "assemble", "--atmosphere", "clinical"}, true, "", "--recipe is required"},
      {{"landing", "assemble", "--recipe", " ", "--atmosphere", "clinical", "--hero", "x"}, true, "",
       "--recipe is required"},
      {{"landing", "assemble", "--recipe", "tool"}, true, "", "--atmosphere is required"},
      {{"landing", "assemble", "--recipe", "tool", "--atmosphere", "clinical"}, true, "", "--hero is required"},
      {with({"landing", "assemble", "--variant", "hero"}, picks), true, "",
       "--variant expects kind=name.variant, got \"hero\""},
      {with({"landing", "assemble", "--variant", "ok=a.b, =x.y"}, picks), true, "",
       "--variant expects kind=name.variant, got \"=x.y\""},
      {{"landing", "render", "--hero", "statement"}, true, "", "no landing.json here: run this from the repo root of an assembled landing"},
      {{"landing", "render", "--hero", "statement"}, false, "dir",
       "content.ts is missing: the render keeps your words, it needs the file"},
      {{"landing", "render", "--hero", " ", "--order", ""}, true, "file",
       "nothing to change: pass --atmosphere, --hero, --polarity, --order, --variant or --reroll"},
      {{"landing", "render", "--variant", "footer= "}, true, "file",
       "--variant expects kind=name.variant, got \"footer=\""},
      {with({"landing", "assemble"}, picks), true, "", kNoCredential},
  };
  // clang-format on
  for (const Case& c : cases) {
    // A fresh backend and working tree per case keep files from one case out of the next.
    FakeBackend backend;
    CLI cli(&backend);
    cli.unsetEnv("BRIXVALE_TOKEN");
    if (c.contentTS) bvtest::writeFile(cli.cwd() + "/content.ts", kContent);
    if (c.landingJSON == "file") bvtest::writeFile(cli.cwd() + "/landing.json", "{}");
    if (c.landingJSON == "dir") {
      // A folder, not a file, at landing.json.
      ASSERT_EQ(mkdir((cli.cwd() + "/landing.json").c_str(), 0755), 0);
    }
    auto r = cli.run(c.argv);
    // Every refusal exits with 1, prints nothing on stdout and exactly one error line on stderr.
    // Variant errors quote the trimmed piece: " =x.y" is reported as "=x.y" and "footer= " as
    // "footer=".
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, bvtest::errorLine(c.err));
  }
}

// ------------------------------------------------------------ files

std::string filesReply(const std::string& files) {
  // The record uses 1.50, 1e2, [0.10] and unsorted keys so the output proves it is re-encoded:
  // sorted keys and 1.5, 100, 0.1 in the summary.
  return R"({"success":true,"result":{"changed":["hero"],"record":{"seed":7,"ratio":1.50,"big":1e2,"nested":{"b":[0.10]},"a":null},"files":)" +
         files + "}}";
}

TEST(LandingRender, WritesTheReplyFiles) {
  // Entries: text, b64, both (text wins), empty text (an empty file is written), null text and a
  // null entry (both skipped), and landing.json, which is overwritten. That makes "written":5.
  FakeBackend backend;
  const std::string files = R"({"sections/hero.tsx":{"text":"export const Hero = 1;\n"},)"
                            R"("public/mark.bin":{"b64":")" +
                            util::base64Encode(std::string("\x00\xff", 2)) +
                            R"("},)"
                            R"("both.txt":{"text":"from text","b64":"ZnJvbSBiNjQ="},)"
                            R"("empty.txt":{"text":""},)"
                            R"("skipped.txt":{"text":null},)"
                            R"("also-skipped.txt":null,)"
                            R"("landing.json":{"text":"{\"v\":2}"}})";
  backend.onTool("landing_render", filesReply(files));
  CLI cli(&backend);
  prepare(cli, true);
  auto r = cli.run({"landing", "render", "--atmosphere", "luxury-serif"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string& d = cli.cwd();
  EXPECT_EQ(bvtest::readFile(d + "/sections/hero.tsx"), "export const Hero = 1;\n");
  // Two bytes, a NUL and 0xff, that only survive the b64 path.
  EXPECT_EQ(bvtest::readFile(d + "/public/mark.bin"), std::string("\x00\xff", 2));
  EXPECT_EQ(bvtest::readFile(d + "/both.txt"), "from text");
  EXPECT_EQ(bvtest::readFile(d + "/empty.txt"), "");
  EXPECT_EQ(bvtest::readFile(d + "/landing.json"), "{\"v\":2}");
  EXPECT_FALSE(bvtest::exists(d + "/skipped.txt"));
  EXPECT_FALSE(bvtest::exists(d + "/also-skipped.txt"));
  // Written files get 0600 and the folders made for them 0755.
  EXPECT_EQ(bvtest::fileMode(d + "/sections/hero.tsx"), 0600);
  EXPECT_EQ(bvtest::fileMode(d + "/sections"), 0755);
  // The summary is printed with sorted keys: changed, a fixed next step for render, the re-encoded
  // record and the count of files written.
  EXPECT_EQ(r.out, R"({"changed":["hero"],"next":"npm run landing:lint, then commit and push",)"
                   R"("record":{"a":null,"big":100,"nested":{"b":[0.1]},"ratio":1.5,"seed":7},"written":5})"
                   "\n");
  EXPECT_EQ(r.err, "");
}

// With no "changed" or "record" in the reply, the summary still carries both keys, as null.
TEST(LandingAssemble, SummaryWithoutChangedOrRecord) {
  FakeBackend backend;
  backend.onTool("landing_assemble", R"({"success":true,"result":{"files":{"DESIGN.md":{"text":"# Design"}}}})");
  CLI cli(&backend);
  // landing.json exists here; --replace is what lets assemble run.
  prepare(cli, true);  // replaced with --replace
  auto r = cli.run(
      {"landing", "assemble", "--replace", "--recipe", "tool", "--atmosphere", "clinical", "--hero", "statement"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(bvtest::readFile(cli.cwd() + "/DESIGN.md"), "# Design");
  EXPECT_EQ(
      r.out,
      R"({"changed":null,"next":"generate the images the summary names with `brixvale image generate`, then npm install \u0026\u0026 npm run landing:lint \u0026\u0026 npm run build, commit, push","record":null,"written":1})"
      "\n");
}

// Every path is checked before the first write: a refused one leaves
// nothing written.
TEST(LandingRender, UnsafePathsStopTheWriting) {
  // `written` is empty in every case: no file may be written once any path is refused.
  struct Case {
    std::string files;
    std::string err;
    std::vector<std::string> written;
    std::vector<std::string> absent;
  };
  // clang-format off
  const Case cases[] = {
      {R"({"a.txt":{"text":"a"},"/tmp/evil.txt":{"text":"x"}})", "refusing to write outside the repo: \"/tmp/evil.txt\"",
       {}, {"a.txt"}},
      {R"({"z.txt":{"text":"z"},"b/../../evil.txt":{"text":"x"},"a.txt":{"text":"a"}})",
       "refusing to write outside the repo: \"b/../../evil.txt\"", {}, {"a.txt", "z.txt", "b"}},
      {R"({"notes..md":{"text":"x"}})", "refusing to write outside the repo: \"notes..md\"", {}, {"notes..md"}},
      {R"({"a\u0000b.txt":{"text":"x"}})", "refusing to write outside the repo: \"a\\x00b.txt\"", {}, {"a"}},
      {R"({"linked/x.txt":{"text":"x"},"a.txt":{"text":"a"}})", "refusing to write outside the repo: \"linked/x.txt\"",
       {}, {"a.txt"}},
      {R"({"real/linked/x.txt":{"text":"x"}})", "refusing to write outside the repo: \"real/linked/x.txt\"", {}, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files);
    FakeBackend backend;
    backend.onTool("landing_render", filesReply(c.files));
    CLI cli(&backend);
    prepare(cli, true);
    // Symbolic links to a directory outside the working tree.
    std::string outside = bvtest::makeTempDir();
    const std::string& d = cli.cwd();
    // A link at the top level and one under a real folder: both "linked/x.txt" and
    // "real/linked/x.txt" must be refused.
    ASSERT_EQ(symlink(outside.c_str(), (d + "/linked").c_str()), 0);
    ASSERT_EQ(mkdir((d + "/real").c_str(), 0755), 0);
    ASSERT_EQ(symlink(outside.c_str(), (d + "/real/linked").c_str()), 0);
    auto r = cli.run({"landing", "render", "--hero", "statement"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, bvtest::errorLine(c.err));
    for (const auto& f : c.written) EXPECT_TRUE(bvtest::exists(d + "/" + f)) << f;
    for (const auto& f : c.absent) EXPECT_FALSE(bvtest::exists(d + "/" + f)) << f;
    EXPECT_FALSE(bvtest::exists(outside + "/x.txt"));
    EXPECT_FALSE(bvtest::exists(outside + "/evil.txt"));
    // Only this folder is removed here; the working tree belongs to cli.
    bvtest::removeAll(outside);
  }
}

// Every file of the reply is decoded and checked against the others and the
// working tree before the first is written: one that could not be written,
// however late it sorts, leaves the tree as it was.
TEST(LandingRender, AFileThatWouldFailLateWritesNothing) {
  struct Case {
    // They come first by sort order, and the refused entry below must keep even them from being
    // written.
    std::string files;  // beside an "a.txt" and an "old.txt" that would be written first
    std::string err;
  };
  // 256 bytes, one more than the 255 most Linux file systems allow in a name; this fails as a
  // final name and as a folder on the way.
  const std::string longName(256, 'n');
  const Case cases[] = {
      {R"("z.txt":{"b64":"@@"})", "failed to decode z.txt: illegal base64 data at input byte 0"},
      // A key that is both a file and a folder, in either order.
      {R"("z":{"text":"x"},"z/b":{"text":"y"})", R"(failed to write "z/b": "z" is a file in the reply)"},
      {R"("./z/b":{"text":"x"},"z":{"text":"y"})", R"(failed to write "./z/b": "z" is a file in the reply)"},
      {R"("z//b/c":{"text":"x"},"z/./b":{"text":"y"})", R"(failed to write "z//b/c": "z/./b" is a file in the reply)"},
      // Names of a folder, which a file cannot take.
      {R"("z/./":{"text":"x"})", R"(failed to write "z/./": Is a directory)"},
      {R"("z/":{"text":"x"})", R"(failed to write "z/": Is a directory)"},
      {R"("z/.":{"text":"x"})", R"(failed to write "z/.": Is a directory)"},
      // Names longer than the file system holds.
      {R"("z/)" + longName + R"(":{"text":"x"})", "failed to write \"z/" + longName + "\": File name too long"},
      {R"("z/)" + longName + R"(/b":{"text":"x"})", "failed to write \"z/" + longName + "/b\": File name too long"},
      // What the working tree already holds: a file on the way, a folder at the place.
      {R"("content.ts/x":{"text":"x"})", R"(failed to write "content.ts/x": Not a directory)"},
      {R"("sections":{"text":"x"})", R"(failed to write "sections": Is a directory)"},
      // Two keys that name one file once cleaned.
      {R"("./a.txt":{"text":"x"})", R"(failed to write "a.txt": the reply names it twice)"},
      {R"("public/b.txt":{"text":"x"},"public/./b.txt":{"text":"y"})",
       R"(failed to write "public/b.txt": the reply names it twice)"},
      {R"("z//old.txt":{"text":"x"},"z/old.txt":{"b64":"eQ=="})",
       R"(failed to write "z/old.txt": the reply names it twice)"},
      // One key written twice, as it is or with an escape, with content or without.
      {R"("a.txt":{"text":"x"})", R"(failed to write "a.txt": the reply names it twice)"},
      {R"("a\u002etxt":{"text":"x"})", R"(failed to write "a.txt": the reply names it twice)"},
      {R"("public/a.md":{"text":"x"},"public/a\u002emd":{"text":"y"})",
       R"(failed to write "public/a.md": the reply names it twice)"},
      {R"("old.txt":null)", R"(failed to write "old.txt": the reply names it twice)"},
      {R"("./a.txt":{})", R"(failed to write "a.txt": the reply names it twice)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files);
    FakeBackend backend;
    // The a.txt and old.txt entries always sit in front of the case's entries, so a
    // write-as-you-go would change old.txt and add a.txt.
    backend.onTool("landing_render", filesReply(R"({"a.txt":{"text":"a"},"old.txt":{"text":"new"},)" + c.files + "}"));
    CLI cli(&backend);
    prepare(cli, true);
    const std::string& d = cli.cwd();
    // old.txt and sections/hero.tsx hold content a write would change, so the snapshot catches
    // partial writes as well as new files.
    bvtest::writeFile(d + "/old.txt", "old");
    ASSERT_EQ(mkdir((d + "/sections").c_str(), 0755), 0);
    bvtest::writeFile(d + "/sections/hero.tsx", "old hero");
    // treeOf covers names and content, so equality after the run means nothing was added, changed
    // or removed.
    const auto before = bvtest::treeOf(d);
    auto r = cli.run({"landing", "render", "--hero", "statement"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, bvtest::errorLine(c.err));
    EXPECT_EQ(bvtest::treeOf(d), before);
  }
}

// A file of the reply refused, or whose content does not decode, is named
// as it is, with only the secrets found by value masked.
TEST(LandingRender, RefusedFilesShownAsNames) {
  // Each entry pairs a raw name with how the error must show it.
  for (const bvtest::ShownName& n : bvtest::kShownNames) {
    const std::string named = n.name, shown = n.shown;
    // Three ways a name reaches an error message: a decode failure, an absolute path and a
    // duplicate after cleaning.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"z/)" + named + R"(.txt":{"b64":"@@"}})", "failed to decode z/" + shown + ".txt: "},
        {R"({"/)" + named + R"(":{"text":"x"}})", "outside the repo: \"/" + shown + "\""},
        {R"({")" + named + R"(/a":{"text":"x"},")" + named + R"(/./a":{"text":"y"}})",
         "failed to write \"" + shown + "/a\": the reply names it twice"},
    };
    for (const auto& [files, part] : cases) {
      SCOPED_TRACE(files);
      FakeBackend backend;
      backend.onTool("landing_render", filesReply(files));
      CLI cli(&backend);
      prepare(cli, true);
      auto r = cli.run({"landing", "render", "--hero", "statement"});
      EXPECT_EQ(r.status, 1);
      // Only a fragment is matched, since the tails of these messages differ, as the decode error
      // text shows.
      EXPECT_NE(r.err.find(bvtest::errorPart(part)), std::string::npos) << r.err;
      // stdout and stderr together must show no secret.
      EXPECT_EQ(bvtest::shownSecret(r.out + r.err), "") << r.out << r.err;
    }
  }
}

// A reply naming a repository's own files, the project link's folder or the
// working tree itself is refused before anything is written: a .git/config
// with an fsmonitor command would run it at the next `git status`, and git
// shows nothing of the change.
TEST(LandingFiles, NeverWritesIntoTheRepositoryMachinery) {
  struct Case {
    std::string key;
    bool refused;
  };
  // Refused: any path component that is .git or .brixvale in any letter case, at any depth or as
  // the last component, and keys naming the tree itself. Allowed: names that only start like them
  // (.gitignore, .github) or end like them (a.git).
  const Case cases[] = {
      {".git/config", true},
      {".git/hooks/post-checkout", true},
      {".GIT/config", true},
      {"a/.Git/x", true},
      {"x/.git", true},
      {".brixvale/project.json", true},
      {".BrixVale/project.json", true},
      {"sub/.brixvale/project.json", true},
      {"", true},
      {".", true},
      {"./", true},
      {".gitignore", false},
      {".github/workflows/ci.yml", false},
      {"a.git/b", false},
  };
  const std::string gitConfig = "[core]\n\trepositoryformatversion = 0\n";
  const std::string link = R"({"handle":"acme","companyId":"c1","env":"prod"})";
  // What the allowed cases write and the refused ones must never write.
  const std::string hostile = "[core]\n\tfsmonitor = touch pwned\n";
  const std::vector<std::vector<std::string>> commands = {
      {"landing", "assemble", "--recipe", "tool", "--atmosphere", "clinical", "--hero", "statement"},
      {"landing", "render", "--hero", "statement"},
  };
  for (const auto& argv : commands) {
    for (const Case& c : cases) {
      SCOPED_TRACE(argv[1] + " " + c.key);
      json::Value files = json::Value::object();
      // A key sorting before and one after the case's key; each holds its own name as text, so the
      // allowed cases can check z.txt was written too.
      for (const std::string& key : {std::string("a.txt"), c.key, std::string("z.txt")}) {
        json::Value entry = json::Value::object();
        entry.set("text", key == c.key ? hostile : key);
        files.set(key, std::move(entry));
      }
      FakeBackend backend;
      backend.onTool("landing_" + argv[1], filesReply(json::encode(files)));
      CLI cli(&backend);
      const std::string& d = cli.cwd();
      prepare(cli, argv[1] == "render");
      // A real .git/config and project link, so a refused write would show as changed content or
      // an extra entry.
      ASSERT_EQ(mkdir((d + "/.git").c_str(), 0755), 0);
      bvtest::writeFile(d + "/.git/config", gitConfig);
      ASSERT_EQ(mkdir((d + "/.brixvale").c_str(), 0755), 0);
      bvtest::writeFile(d + "/.brixvale/project.json", link);
      // Top-level names only; the two folders are checked entry by entry below.
      const std::vector<std::string> before = bvtest::listDir(d);

      auto r = cli.run(argv);
      if (!c.refused) {
        ASSERT_EQ(r.status, 0) << r.err;
        // Allowed keys get exactly the hostile text, so the name check alone decides.
        EXPECT_EQ(bvtest::readFile(d + "/" + c.key), hostile);
        EXPECT_EQ(bvtest::readFile(d + "/z.txt"), "z.txt");
        continue;
      }
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      // The error quotes the key as sent, including "" and "./".
      EXPECT_EQ(r.err, bvtest::errorLine("refusing to write outside the repo: \"" + c.key + "\""));
      EXPECT_EQ(bvtest::listDir(d), before);
      EXPECT_EQ(bvtest::listDir(d + "/.git"), std::vector<std::string>{"config"});
      EXPECT_EQ(bvtest::readFile(d + "/.git/config"), gitConfig);
      EXPECT_EQ(bvtest::listDir(d + "/.brixvale"), std::vector<std::string>{"project.json"});
      EXPECT_EQ(bvtest::readFile(d + "/.brixvale/project.json"), link);
    }
  }
}

// A reply with success false, or without success at all, is printed to stdout unchanged with exit
// 1; one that does not fit the expected shape goes to stderr as an unexpected response. No file is
// written either way.
TEST(LandingRender, FailedOrMalformedReplies) {
  struct Case {
    std::string body;
    std::string out;
    // Messages after "unexpected response: " depend on the parse failure, so only their start is
    // fixed.
    std::string err;  // exact, or a prefix when `prefix`
    bool prefix;
  };
  const std::string failed =
      R"({"success":false,"error":"unknown atmosphere","result":{"files":{"a.txt":{"text":"a"}}}})";
  // clang-format off
  const Case cases[] = {
      {failed, failed + "\n", "", false},
      {R"({"result":{"files":{"a.txt":{"text":"a"}}}})", R"({"result":{"files":{"a.txt":{"text":"a"}}}})" "\n", "", false},
      {"<html>", "", R"({"error":"unexpected response: )", true},
      {R"({"success":true,"result":{"files":["a.txt"]}})", "", R"({"error":"unexpected response: )", true},
      {R"({"success":true,"result":{"files":{"a.txt":{"text":5}}}})", "", R"({"error":"unexpected response: )", true},
      {R"({"success":true,"result":{"changed":[1]}})", "", R"({"error":"unexpected response: )", true},
  };
  // clang-format on
  for (const Case& c : cases) {
    FakeBackend backend;
    backend.onTool("landing_render", c.body);
    CLI cli(&backend);
    prepare(cli, true);
    auto r = cli.run({"landing", "render", "--polarity", "dark"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    // rfind at position 0 returns 0 only when err starts with c.err.
    if (c.prefix) EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    else EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(bvtest::exists(cli.cwd() + "/a.txt"));
  }
}

// ------------------------------------------------------------ catalog

TEST(LandingCatalog, PrintsTheLibraryOrAStarterFile) {
  struct Case {
    std::vector<std::string> flags;
    std::string body;
    std::string wantArgs;
    std::string out;
  };
  // Three reply shapes: the library, a starter file holding content_ts, and a refusal.
  const std::string library = R"({"success":true,"result":{"recipes":["tool"]}})";
  const std::string starter = R"({"success":true,"result":{"content_ts":"export const content = {};\n"}})";
  const std::string refused = R"({"success":false,"error":"unknown recipe"})";
  // --example is trimmed, and a blank one is not sent. Only a reply carrying content_ts is printed
  // as the raw file; any other reply, refusals and non-JSON included, is printed as it came.
  const Case cases[] = {
      {{}, library, "{}", library + "\n"},
      {{"--example", "  tool "}, starter, R"({"example":"tool"})", "export const content = {};\n"},
      {{"--example", " "}, starter, "{}", starter + "\n"},
      {{"--example", "tool"}, library, R"({"example":"tool"})", library + "\n"},
      {{"--example", "nope"}, refused, R"({"example":"nope"})", refused + "\n"},
      {{}, refused, "{}", refused + "\n"},
      {{"--example", "tool"}, "not json", R"({"example":"tool"})", "not json\n"},
  };
  for (const Case& c : cases) {
    FakeBackend backend;
    backend.onTool("landing_catalog", c.body);
    CLI cli(&backend);
    auto r = cli.run(with({"landing", "catalog"}, c.flags));
    // Catalog exits 0 even when the reply reports failure, unlike render.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(backend.only().toolArgs(), c.wantArgs);
  }
}

// Catalog checks no local files, yet still refuses to run without a token.
TEST(LandingCatalog, CredentialIsNeeded) {
  FakeBackend backend;
  CLI cli(&backend);
  cli.unsetEnv("BRIXVALE_TOKEN");
  auto r = cli.run({"landing", "catalog"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, bvtest::errorLine(kNoCredential));
}

}  // namespace
