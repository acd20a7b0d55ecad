// `svg generate` and `svg lockup` end to end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/harness.h"
#include "util/base64.h"

using bvtest::CLI;
using bvtest::FakeBackend;
using bvtest::kNoCredential;
using bvtest::with;

namespace {

// Printed on standard error after a logo or a lockup is written, behind any favicon or font line;
// the letter fallback, which writes only a favicon, ends without it.
constexpr const char* kSVGNotice =
    "⚠️  This sandbox is destroyed when the task ends. Commit the SVG to your GitHub repo\n"
    "    (git add <file> && commit) so it deploys with the site. Do NOT rely on it\n"
    "    persisting on disk.\n";
// The logo the fake backend sends as base64: tests compare the written file with it byte for byte,
// and its size with the summary's "bytes".
const std::string kMark = "<svg xmlns=\"http://www.w3.org/2000/svg\"><circle r=\"4\"/></svg>";
const std::string kFavicon = "<svg><rect width=\"32\" height=\"32\"/></svg>";

// The body of a successful generate_svg reply charging one credit; `extra` is spliced into the
// result object after credits_charged, so it must begin with a comma, e.g.
// `,"favicon_warning":"x"`.
std::string generated(const std::string& extra = "") {
  return R"({"success":true,"result":{"svg_b64":")" + util::base64Encode(kMark) +
         R"(","kind":"logo","credits_charged":1)" + extra + "}}";
}

// ------------------------------------------------------------ svg generate

TEST(SVGGenerate, SendsArguments) {
  // `flags` follow a fixed `--output public/logo.svg`; `wantArgs` is the arguments object in
  // compact form with sorted keys.
  struct Case {
    std::vector<std::string> flags;
    std::string wantArgs;
  };
  // The prompt is sent with its spaces but --kind is trimmed; an empty --colors sends no colours;
  // empty entries between commas are dropped and each colour trimmed; icon takes five colours;
  // --favicon-output adds derive_favicon, and an explicit --favicon-background overrides the
  // default taken from the colours.
  const Case cases[] = {
      {{"--kind", "logo", "--prompt", " a folded plane "}, R"({"kind":"logo","prompt":" a folded plane "})"},
      {{"--prompt", "p", "--kind", "  icon\t"}, R"({"kind":"icon","prompt":"p"})"},
      {{"--prompt", "p", "--kind", "logo", "--colors", ""}, R"({"kind":"logo","prompt":"p"})"},
      {{"--prompt", "p", "--kind", "logo", "--colors", ",#111111,, #222222 ,#333333,"},
       R"({"colors":["#111111","#222222","#333333"],"kind":"logo","prompt":"p"})"},
      {{"--prompt", "p", "--kind", "icon", "--colors", "#1,#2,#3,#4,#5"},
       R"({"colors":["#1","#2","#3","#4","#5"],"kind":"icon","prompt":"p"})"},
      // The plate defaults to the last colour only when there are two or more.
      {{"--prompt", "p", "--kind", "logo", "--colors", "#111111,#222222", "--favicon-output", "app/icon.svg"},
       R"({"colors":["#111111","#222222"],"derive_favicon":true,"favicon_background":"#222222","kind":"logo","prompt":"p"})"},
      {{"--prompt", "p", "--kind", "logo", "--colors", "#111111", "--favicon-output", "app/icon.svg"},
       R"({"colors":["#111111"],"derive_favicon":true,"kind":"logo","prompt":"p"})"},
      {{"--prompt", "p", "--kind", "logo", "--colors", "#111111,#222222", "--favicon-output", "app/icon.svg",
        "--favicon-background", "#FFFFFF"},
       R"({"colors":["#111111","#222222"],"derive_favicon":true,"favicon_background":"#FFFFFF","kind":"logo","prompt":"p"})"},
  };
  for (const Case& c : cases) {
    FakeBackend backend;
    // Every reply carries a favicon, so the cases with --favicon-output also write one; only the
    // logo file is checked here.
    backend.onTool("generate_svg", generated(R"(,"favicon_svg_b64":")" + util::base64Encode(kFavicon) + "\""));
    CLI cli(&backend);
    auto r = cli.run(with({"svg", "generate", "--output", "public/logo.svg"}, c.flags));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(backend.only().toolArgs(), c.wantArgs);
    // A relative --output lands under cli.cwd().
    EXPECT_EQ(bvtest::readFile(cli.cwd() + "/public/logo.svg"), kMark);
  }
}

// Standard input is trimmed at both ends (the leading newline and spaces here), unlike --prompt,
// whose spaces the first case above keeps.
TEST(SVGGenerate, PromptFromStandardInputIsTrimmed) {
  FakeBackend backend;
  backend.onTool("generate_svg", generated());
  CLI cli(&backend);
  auto r = cli.runWithStdin({"svg", "generate", "--kind", "logo", "--output", "logo.svg"}, "\n  a paper plane \n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(backend.only().toolArgs(), R"({"kind":"logo","prompt":"a paper plane"})");
  // The summary's keys come in sorted order and `bytes` is the size of the decoded logo.
  EXPECT_EQ(r.out, R"({"bytes":)" + std::to_string(kMark.size()) +
                       R"(,"credits_charged":1,"kind":"logo","output":"logo.svg"})"
                       "\n");
  EXPECT_EQ(r.err, kSVGNotice);
}

// Each case adds one valid piece so the next check fails, fixing the order: credential, prompt,
// kind, output, favicon pairing, then colour counts. "Logo" fails because --kind is
// case-sensitive, and four colours with logo report the missing --output first, since colours are
// counted last.
TEST(SVGGenerate, ValidationOrder) {
  struct Case {
    std::vector<std::string> argv;
    bool token;
    std::string err;
  };
  const Case cases[] = {
      {{}, false, kNoCredential},
      {{}, true, "--prompt is required (or pipe it via stdin)"},
      {{"--prompt", "p"}, true, "--kind is required and must be logo or icon"},
      {{"--prompt", "p", "--kind", "Logo", "--output", "x.svg"}, true, "--kind is required and must be logo or icon"},
      {{"--prompt", "p", "--kind", "logo", "--colors", "#1,#2,#3,#4"},
       true,
       "--output is required (path to write the SVG file, e.g. public/logo.svg)"},
      {{"--prompt", "p", "--kind", "icon", "--output", "x.svg", "--favicon-output", "f.svg", "--favicon-background",
        "#fff"},
       true,
       "--favicon-output requires --kind logo"},
      {{"--prompt", "p", "--kind", "logo", "--output", "x.svg", "--favicon-background", "#fff"},
       true,
       "--favicon-background requires --favicon-output"},
      {{"--prompt", "p", "--kind", "logo", "--output", "x.svg", "--colors", "#1,#2,#3,#4"},
       true,
       "--colors for --kind logo accepts at most 3 hexes"},
      {{"--prompt", "p", "--kind", "icon", "--output", "x.svg", "--colors", "#1,#2,#3,#4,#5,#6"},
       true,
       "--colors for --kind icon accepts at most 5 hexes"},
  };
  for (const Case& c : cases) {
    FakeBackend backend;
    CLI cli(&backend);
    if (!c.token) cli.unsetEnv("BRIXVALE_TOKEN");
    auto r = cli.run(with({"svg", "generate"}, c.argv));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The credential message goes through the same error object as the flag messages.
    EXPECT_EQ(r.err, bvtest::errorLine(c.err));
  }
}

// A "letter" reply has no logo: only the favicon is written, to app/icon.svg by default, to
// src/app/icon.svg when that folder exists, or to a non-blank --favicon-output even then; a blank
// one counts as absent.
TEST(SVGGenerate, LetterFallbackWritesTheFaviconOnly) {
  struct Case {
    std::vector<std::string> flags;
    bool srcApp;
    std::string written;
  };
  const Case cases[] = {
      {{}, false, "app/icon.svg"},
      {{}, true, "src/app/icon.svg"},
      {{"--favicon-output", "   "}, false, "app/icon.svg"},
      {{"--favicon-output", "public/favicon.svg"}, true, "public/favicon.svg"},
  };
  const std::string body = R"({"success":true,"result":{"source":"letter","favicon_svg_b64":")" +
                           util::base64Encode(kFavicon) + R"(","credits_charged":0}})";
  for (const Case& c : cases) {
    FakeBackend backend;
    backend.onTool("generate_svg", body);
    CLI cli(&backend);
    if (c.srcApp) {
      // mkdir makes one level only, so src goes first; an existing src/app is what moves the
      // default favicon path.
      ASSERT_EQ(mkdir((cli.cwd() + "/src").c_str(), 0755), 0);
      ASSERT_EQ(mkdir((cli.cwd() + "/src/app").c_str(), 0755), 0);
    }
    auto r =
        cli.run(with({"svg", "generate", "--prompt", "p", "--kind", "logo", "--output", "public/logo.svg"}, c.flags));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(bvtest::readFile(cli.cwd() + "/" + c.written), kFavicon);
    EXPECT_FALSE(bvtest::exists(cli.cwd() + "/public/logo.svg"));
    // No kSVGNotice follows, because no logo was written.
    EXPECT_EQ(r.out, R"({"credits_charged":0,"fallback":"letter","favicon_output":")" + c.written + "\"}\n");
    EXPECT_EQ(r.err,
              "generation unavailable, platform letter favicon written; keep the header as typeset text; never "
              "hand-draw; a later brixvale svg generate will replace it.\n");
  }
}

// Favicon trouble never fails the command once the logo is written (status 0 in each case): data
// with a warning is written and marked as a letter fallback; a warning without data becomes
// favicon_error; neither gives "backend returned no favicon data".
TEST(SVGGenerate, Favicon) {
  struct Case {
    std::string extra;
    std::string summaryTail;
    std::string errHead;
    bool written;
  };
  const std::string fav = util::base64Encode(kFavicon);
  const Case cases[] = {
      {R"(,"favicon_svg_b64":")" + fav + "\"", R"(,"favicon_output":"app/icon.svg","kind":"logo")", "", true},
      {R"(,"favicon_svg_b64":")" + fav + R"(","favicon_warning":"the mark was too detailed")",
       R"(,"favicon_fallback":"letter","favicon_output":"app/icon.svg","kind":"logo")",
       "ℹ️  the mark was too detailed. Keep it and commit it; do not retry the logo for this and never hand-draw a "
       "favicon.\n",
       true},
      {R"(,"favicon_warning":"plate failed")", R"(,"favicon_error":"plate failed","kind":"logo")",
       "⚠️  favicon not written: plate failed\n", false},
      {"", R"(,"favicon_error":"backend returned no favicon data","kind":"logo")",
       "⚠️  favicon not written: backend returned no favicon data\n", false},
  };
  for (const Case& c : cases) {
    FakeBackend backend;
    backend.onTool("generate_svg", generated(c.extra));
    CLI cli(&backend);
    auto r = cli.run({"svg", "generate", "--prompt", "p", "--kind", "logo", "--output", "logo.svg", "--favicon-output",
                      "app/icon.svg"});
    ASSERT_EQ(r.status, 0) << r.err;
    // With sorted keys, `summaryTail` falls between credits_charged and output.
    EXPECT_EQ(r.out, R"({"bytes":)" + std::to_string(kMark.size()) + R"(,"credits_charged":1)" + c.summaryTail +
                         R"(,"output":"logo.svg"})"
                         "\n");
    EXPECT_EQ(r.err, c.errHead + kSVGNotice);
    EXPECT_EQ(bvtest::exists(cli.cwd() + "/app/icon.svg"), c.written);
  }
}

// The backend's warnings reach the terminal, and the summary, with their
// secrets masked; the font the lockup used, a name, is shown as it is with
// only the secrets found by value masked.
TEST(SVGGenerate, WarningsHideTheirSecrets) {
  // The first reply's warning comes with favicon data and is printed as information; the second
  // has none, so the warning also reaches the summary as favicon_error.
  const std::string fav = util::base64Encode(kFavicon), s = bvtest::kSecrets;
  for (const std::string& extra : {R"(,"favicon_svg_b64":")" + fav + R"(","favicon_warning":")" + s + "\"",
                                   R"(,"favicon_warning":")" + s + "\""}) {
    FakeBackend backend;
    backend.onTool("generate_svg", generated(extra));
    CLI cli(&backend);
    auto r = cli.run({"svg", "generate", "--prompt", "p", "--kind", "logo", "--output", "logo.svg", "--favicon-output",
                      "app/icon.svg"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Finding "password=" shows the warning is still printed, with only its secrets masked rather
    // than the whole line dropped.
    EXPECT_NE(r.err.find("password="), std::string::npos) << r.err;
    EXPECT_EQ(bvtest::shownSecret(r.out + r.err), "") << r.out << r.err;
  }

  // For each font name, stderr must show it in its expected form `shown` and reveal no secret.
  for (const bvtest::ShownName& n : bvtest::kShownNames) {
    SCOPED_TRACE(n.name);
    FakeBackend backend;
    // font_fallback true is what makes the CLI print the "set in … instead" line with font_used.
    backend.onTool("generate_lockup", R"({"success":true,"result":{"lockup_svg_b64":")" + util::base64Encode("<svg/>") +
                                          R"(","font_used":")" + n.name + R"(","font_fallback":true}})");
    CLI cli(&backend);
    bvtest::writeFile(cli.cwd() + "/logo.svg", "<svg/>");
    auto r = cli.run({"svg", "lockup", "--mark", "logo.svg", "--font", "Space Grotesk", "--ink", "#1A1A1A", "--output",
                      "lockup.svg"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("the name is set in " + std::string(n.shown) + " instead."), std::string::npos) << r.err;
    EXPECT_EQ(bvtest::shownSecret(r.err), "") << r.err;
  }
}

// Every failure exits 1 with one error object and never writes the favicon; the logo survives only
// in the last case, where it is written before its favicon fails to decode.
TEST(SVGGenerate, BadReplies) {
  struct Case {
    std::string body;
    std::string err;
    bool svgWritten;
  };
  const Case cases[] = {
      {R"({"success":false,"error":"quota"})", "quota", false},
      {R"({"success":false})", "SVG generation failed", false},
      {R"({})", "SVG generation failed", false},
      {R"({"success":true,"result":{"svg_b64":""}})", "backend returned no SVG data", false},
      {R"({"success":true,"result":{"svg_b64":"%%%"}})",
       "failed to decode SVG data: illegal base64 data at input byte 0", false},
      {R"({"success":true,"result":{"source":"letter"}})", "backend returned no favicon data", false},
      {R"({"success":true,"result":{"source":"letter","favicon_svg_b64":"QQ"}})",
       "failed to decode favicon data: illegal base64 data at input byte 0", false},
      // The logo is kept when its favicon cannot be decoded.
      {generated(R"(,"favicon_svg_b64":"Q")"), "failed to decode favicon data: illegal base64 data at input byte 0",
       true},
  };
  for (const Case& c : cases) {
    FakeBackend backend;
    backend.onTool("generate_svg", c.body);
    CLI cli(&backend);
    auto r = cli.run(
        {"svg", "generate", "--prompt", "p", "--kind", "logo", "--output", "logo.svg", "--favicon-output", "fav.svg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, bvtest::errorLine(c.err));
    EXPECT_EQ(bvtest::exists(cli.cwd() + "/logo.svg"), c.svgWritten);
    EXPECT_FALSE(bvtest::exists(cli.cwd() + "/fav.svg"));
  }
}

// ------------------------------------------------------------ svg lockup

TEST(SVGLockup, LocalChecksComeBeforeTheCredential) {
  struct Case {
    std::vector<std::string> flags;
    std::string err;
  };
  // Flags that pass, so a case that prepends only --mark is judged on the mark alone.
  const std::vector<std::string> ok = {"--font", "Space Grotesk", "--ink", "#111111", "--output", "lockup.svg"};
  const Case cases[] = {
      {{"--mark", "  "}, "--mark is required (path to the mark SVG, e.g. public/logo.svg)"},
      {{"--mark", "m.svg", "--font", " "}, "--font is required (the DESIGN.md display font family)"},
      {{"--mark", "m.svg", "--font", "F", "--ink", "\t"}, "--ink is required (#RRGGBB, the DESIGN.md text color)"},
      {{"--mark", "m.svg", "--font", "F", "--ink", "#1"},
       "--output is required (path to write the lockup, e.g. public/logo-lockup.svg)"},
      {with({"--mark", "missing.svg"}, ok), "failed to read --mark: stat missing.svg: No such file or directory"},
      {with({"--mark", "dir.svg"}, ok), "--mark must be a regular .svg file"},
      {with({"--mark", "mark.png"}, ok), "--mark must be an .svg file (got \".png\")"},
      {with({"--mark", "mark"}, ok), "--mark must be an .svg file (got \"\")"},
      {with({"--mark", "big.svg"}, ok), "--mark is larger than 100000 bytes"},
      {with({"--mark", "upper.svg"}, ok), "--mark is not an SVG file"},
      {with({"--mark", "comment.svg"}, ok), "--mark is not an SVG file"},
      {with({"--mark", "good.svg"}, ok), kNoCredential},
  };
  for (const Case& c : cases) {
    FakeBackend backend;
    CLI cli(&backend);
    cli.unsetEnv("BRIXVALE_TOKEN");
    const std::string& d = cli.cwd();
    // The mkdir succeeds in every case, so each CLI starts in an empty folder and the fixtures are
    // made again.
    ASSERT_EQ(mkdir((d + "/dir.svg").c_str(), 0755), 0);
    bvtest::writeFile(d + "/mark.png", kMark);
    bvtest::writeFile(d + "/mark", kMark);
    // "<svg>" is 5 bytes, so the file is 100001 bytes, one over the limit; exact.svg below, at
    // 100000, passes.
    bvtest::writeFile(d + "/big.svg", "<svg>" + std::string(100001 - 5, ' '));
    // The content check wants a lowercase "<svg" and, before it, accepts no comment.
    bvtest::writeFile(d + "/upper.svg", "<SVG></SVG>");
    bvtest::writeFile(d + "/comment.svg", "<!-- logo --><svg/>");
    bvtest::writeFile(d + "/good.svg", kMark);
    auto r = cli.run(with({"svg", "lockup"}, c.flags));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, bvtest::errorLine(c.err));
  }
}

// The mark is sent exactly as read, byte order mark, blank lines and XML declaration included,
// though the content check looks past them; the extension is matched without case, and a stray
// argument is ignored.
TEST(SVGLockup, SendsTheMarkAsReadAndWritesTheLockup) {
  struct Case {
    std::string name;
    std::string content;
  };
  const Case cases[] = {
      {"logo.SVG", "\xEF\xBB\xBF\n\n  \t<svg/>"},
      {"logo.svg", "<?xml version=\"1.0\"?><svg/>"},
      {"exact.svg", "<svg>" + std::string(100000 - 5, ' ')},
  };
  const std::string lockup = "<svg><g/><path d=\"M0 0\"/></svg>";
  for (const Case& c : cases) {
    FakeBackend backend;
    backend.onTool("generate_lockup", R"({"success":true,"result":{"lockup_svg_b64":")" + util::base64Encode(lockup) +
                                          R"(","font_used":"Inter","font_fallback":true}})");
    CLI cli(&backend);
    bvtest::writeFile(cli.cwd() + "/" + c.name, c.content);
    // --font and --ink are sent trimmed, and the out folder is created for --output.
    auto r = cli.run({"svg", "lockup", "--mark", c.name, "--font", "  Space Grotesk ", "--ink", " #1A1A1A ", "--output",
                      "out/lockup.svg", "ignored"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(backend.only().toolArgs(), R"({"font_family":"Space Grotesk","ink":"#1A1A1A","mark_svg_b64":")" +
                                             util::base64Encode(c.content) + "\"}");
    EXPECT_EQ(bvtest::readFile(cli.cwd() + "/out/lockup.svg"), lockup);
    EXPECT_EQ(r.out, R"({"bytes":)" + std::to_string(lockup.size()) +
                         R"(,"font_fallback":true,"font_used":"Inter","output":"out/lockup.svg"})"
                         "\n");
    // The font line names the requested family as trimmed and the one used instead, before the
    // usual notice.
    EXPECT_EQ(
        r.err,
        "ℹ️  font Space Grotesk is not available; the name is set in Inter instead. Keep it and commit it; do "
        "not retry and never draw the lockup by hand.\n" +
            std::string(kSVGNotice));
  }
}

// On any failed reply the command exits 1 with the backend's error or a default message, and
// writes no lockup file.
TEST(SVGLockup, BadReplies) {
  struct Case {
    std::string body;
    std::string err;
  };
  const Case cases[] = {
      {R"({"success":false,"error":"no company name"})", "no company name"},
      {R"({"success":false})", "lockup rendering failed"},
      {R"({"success":true,"result":{}})", "backend returned no lockup data"},
      {R"({"success":true,"result":{"lockup_svg_b64":"*"}})",
       "failed to decode lockup data: illegal base64 data at input byte 0"},
  };
  for (const Case& c : cases) {
    FakeBackend backend;
    backend.onTool("generate_lockup", c.body);
    CLI cli(&backend);
    bvtest::writeFile(cli.cwd() + "/m.svg", kMark);
    auto r = cli.run({"svg", "lockup", "--mark", "m.svg", "--font", "F", "--ink", "#000", "--output", "l.svg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, bvtest::errorLine(c.err));
    EXPECT_FALSE(bvtest::exists(cli.cwd() + "/l.svg"));
  }
}

}  // namespace
