// The rules on paths that backend text names: the places they may never
// reach (a repository's own machinery, the project link's folder, the
// folder itself), each command's contract against one table of hostile
// paths, and the file names the commands make from backend text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cmd/backend_paths.h"
#include "output/output.h"
#include "support/harness.h"
#include "text/text.h"

namespace {

TEST(BackendPaths, RepositoryMachinery) {
  struct Case {
    std::string path;
    bool refused;
  };
  const Case cases[] = {
      // .git anywhere, in any letter case, as a folder or as a file (a
      // ".git" file redirects git to another repository).
      {".git/config", true},
      {".git/hooks/post-checkout", true},
      {"a/.GIT/x", true},
      {".Git", true},
      {"x/.git", true},
      {"x/.git/", true},
      {"./.git/config", true},
      {"a//.gIt//config", true},
      {"s/../.git/config", true},
      // HFS+ ignores these zero-width code points in names, as git knows.
      {".g\u200cit/config", true},
      {"\ufeff.git/config", true},
      {".git\u200f", true},
      {".g\u206a\u202eIT/hooks/x", true},
      // The project link's folder, at the top or in any folder below it:
      // `init <dir>` reads <dir>/.brixvale/project.json.
      {".brixvale/project.json", true},
      {".brixvale", true},
      {"sub/.brixvale/x", true},
      {"sub/.BrixVale/project.json", true},
      {".brix\u200dvale/project.json", true},
      // Names that only look alike.
      {".gitignore", false},
      {".gitattributes", false},
      {".github/workflows/x", false},
      {"a.git/b", false},
      {"git/config", false},
      {"x/.git-x", false},
      {"x/.gi", false},
      {"..git/x", false},
      {".git.bak/config", false},
      {".brixvale.json", false},
      {"a.brixvale/b", false},
      {"brixvale/project.json", false},
      {".g\u200bit/config", false},  // ZERO WIDTH SPACE is not ignored
      {".g\xe2\x80/it", false},      // malformed UTF-8 is kept as it is
      {"", false},
      {".", false},
      {"..", false},
      {"app/page.tsx", false},
  };
  for (const Case& c : cases) EXPECT_EQ(cmd::reachesRepoMachinery(c.path), c.refused) << c.path;
}

TEST(BackendPaths, FolderItself) {
  struct Case {
    std::string path;
    bool itself;
  };
  const Case cases[] = {
      {"", true},      {".", true},         {"./", true},        {".//.", true}, {"s/..", true},
      {"s/../", true}, {"a/b/../..", true}, {"./a/./../", true}, {"a", false},   {"a/..b", false},
      {"..", false},   {"../x", false},     {"s/../x", false},   {"/", false},   {"...", false},
  };
  for (const Case& c : cases) EXPECT_EQ(cmd::namesFolderItself(c.path), c.itself) << c.path;
}

// A working tree of its own for the time of a test, made the working
// directory: "linked" and "real/linked" lead outside it, "file" is a file
// and "folder" a folder.
struct HostileTree {
  HostileTree() {
    char cwd[PATH_MAX];
    EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
    saved = cwd;
    EXPECT_EQ(chdir(tree.c_str()), 0);
    EXPECT_EQ(symlink(outside.c_str(), "linked"), 0);
    EXPECT_EQ(mkdir("real", 0755), 0);
    EXPECT_EQ(symlink(outside.c_str(), "real/linked"), 0);
    bvtest::writeFile("file", "a file");
    EXPECT_EQ(mkdir("folder", 0755), 0);
  }
  ~HostileTree() {
    EXPECT_EQ(chdir(saved.c_str()), 0);
    bvtest::removeAll(tree);
    bvtest::removeAll(outside);
  }

  std::string saved;
  const std::string tree = bvtest::makeTempDir();
  const std::string outside = bvtest::makeTempDir();
};

// What landing says of a reply with the files `given`, each with content:
// "" when it writes them.
std::string landing(const std::vector<std::string>& given) {
  auto paths = cmd::landingWritePaths(given, given);
  return paths ? "" : paths.error();
}

// What history says of a reply with these turns, pulled into the working
// directory (beside its INDEX.md).
std::string history(const std::vector<std::string>& turns) {
  auto paths = cmd::historyWritePaths(".", turns);
  return paths ? "" : paths.error();
}

// What `files get` says of a stored file at `path` saved under its default name.
std::string download(const std::string& path) {
  auto refused = cmd::checkDownloadDestination(cmd::defaultOutPath(path), path);
  return refused ? "" : refused.error();
}

TEST(BackendPaths, EveryCommandsContractOnHostilePaths) {
  HostileTree tree;
  auto outside = [](const std::string& p) { return "refusing to write outside the repo: " + text::quote(p); };
  auto turn = [](const std::string& p, const std::string& why) {
    return "backend returned a turn path " + text::quote(p) + " " + why + "; refusing to write it";
  };
  auto file = [](const std::string& p, const std::string& why) {
    return "backend returned a file path " + text::quote(p) + " " + why + "; refusing to write it";
  };
  auto cannot = [](const std::string& p, const std::string& cause) {
    return "failed to write " + text::quote(p) + ": " + cause;
  };
  auto fileIn = [](const std::string& p, const std::string& f) {
    return "failed to write " + text::quote(p) + ": " + text::quote(f) + " is a file in the reply";
  };
  auto twice = [](const std::string& p) { return "failed to write " + text::quote(p) + ": the reply names it twice"; };
  auto link = [](const std::string& p, const std::string& at) {
    return "turn path " + text::quote(p) + " leads through the symbolic link " + text::quote(at) +
           "; refusing to follow it";
  };
  const std::string escapes = "that escapes --out-dir", nul = "with a NUL byte",
                    machinery = "that names .git or .brixvale", folder = "that names a folder";
  const std::string longName(256, 'n');
  const std::string nulPath("a\0b", 3);
  struct Case {
    std::string path;
    std::string before;                      // a file of the same reply written before it, if any
    std::string landing, history, download;  // "" when accepted
  };
  const Case cases[] = {
      {"app/page.tsx", "", "", "", ""},
      {"s2/./deep//r3.md", "", "", "", ""},
      {".gitignore", "", "", "", ""},
      {".github/workflows/x", "", "", "", ""},
      {"a.git/b", "", "", "", ""},
      {"linked", "", "", "", ""},  // the link itself is replaced, never followed
      // Absolute, climbing, or ".." anywhere for landing.
      {"/etc/cron.d/x", "", outside("/etc/cron.d/x"),
       "backend returned an absolute turn path \"/etc/cron.d/x\"; refusing to write outside --out-dir", ""},
      {"../x", "", outside("../x"), turn("../x", escapes), ""},
      {"s/../../x", "", outside("s/../../x"), turn("s/../../x", escapes), ""},
      {"s/../x", "", outside("s/../x"), "", ""},
      {"notes..md", "", outside("notes..md"), "", ""},
      {"..", "", outside(".."), turn("..", escapes), cannot("..", "Is a directory")},
      // The folder itself.
      {"", "", outside(""), "backend returned a turn with an empty path", ""},
      {".", "", outside("."), turn(".", escapes), ""},
      {"./", "", outside("./"), turn("./", escapes), ""},
      {"s/..", "", outside("s/.."), turn("s/..", escapes), cannot("..", "Is a directory")},
      // NUL.
      {nulPath, "", outside(nulPath), turn(nulPath, nul), file(nulPath, nul)},
      // A repository's machinery and the project link's folder.
      {".git/config", "", outside(".git/config"), turn(".git/config", machinery), ""},
      {"x/.GIT", "", outside("x/.GIT"), turn("x/.GIT", machinery), file("x/.GIT", machinery)},
      {".brixvale/project.json", "", outside(".brixvale/project.json"), turn(".brixvale/project.json", machinery), ""},
      {"x/.BRIXVALE/", "", outside("x/.BRIXVALE/"), turn("x/.BRIXVALE/", machinery), file("x/.BRIXVALE/", machinery)},
      // Symbolic links on the way.
      {"linked/x", "", outside("linked/x"), link("linked/x", "linked"), ""},
      {"real/linked/x", "", outside("real/linked/x"), link("real/linked/x", "real/linked"), ""},
      {"s/../linked/x", "", outside("s/../linked/x"), link("s/../linked/x", "linked"), ""},
      {"linked/" + longName, "", outside("linked/" + longName), link("linked/" + longName, "linked"), ""},
      // Names of a folder, never cleaned to a file's.
      {"z/./", "", cannot("z/./", "Is a directory"), turn("z/./", folder), ""},
      {"z/", "", cannot("z/", "Is a directory"), turn("z/", folder), ""},
      {"z/.", "", cannot("z/.", "Is a directory"), turn("z/.", folder), ""},
      {"z/b/..", "", outside("z/b/.."), turn("z/b/..", folder), cannot("..", "Is a directory")},
      // What the tree holds, and names the file system cannot hold.
      {"file/x", "", cannot("file/x", "Not a directory"), cannot("file/x", "Not a directory"), ""},
      {"folder", "", cannot("folder", "Is a directory"), cannot("folder", "Is a directory"), ""},
      {"z/" + longName, "", cannot("z/" + longName, "File name too long"),
       cannot("z/" + longName, "File name too long"), ""},
      {longName + "/z", "", cannot(longName + "/z", "File name too long"),
       cannot(longName + "/z", "File name too long"), ""},
      // A file that another of the reply needs as a folder.
      {"z/b", "z", fileIn("z/b", "z"), fileIn("z/b", "z"), ""},
      {"z", "./z/b", fileIn("./z/b", "z"), fileIn("z/b", "z"), ""},
      {"INDEX.md/x", "", "", fileIn("INDEX.md/x", "INDEX.md"), ""},
      // Two files of the reply, or a turn and the index, that are one file once cleaned.
      {"z/./b", "z/b", twice("z/b"), twice("z/b"), ""},
      {"z//b", "./z/b", twice("z/b"), twice("z/b"), ""},
      {"z/", "z", cannot("z/", "Is a directory"), turn("z/", folder), ""},
      {"z/b", "z/b", twice("z/b"), twice("z/b"), ""},
      {"INDEX.md", "", "", turn("INDEX.md", "that names INDEX.md"), ""},
      {"s/.././INDEX.md", "", outside("s/.././INDEX.md"), turn("s/.././INDEX.md", "that names INDEX.md"), ""},
      {"index.md", "", "", "", ""},  // another file where names keep their letter case
      {"s/INDEX.md", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::quote(c.path));
    std::vector<std::string> given;
    if (!c.before.empty()) given.push_back(c.before);
    given.push_back(c.path);
    EXPECT_EQ(landing(given), c.landing);
    EXPECT_EQ(history(given), c.history);
    EXPECT_EQ(download(c.path), c.download);
  }
  EXPECT_EQ(bvtest::listDir(tree.outside), std::vector<std::string>{});
}

// A refused path is quoted as a name: as it is, with only the secrets found
// by value masked (the credential in use, known as a client made with it
// knows it, and token shapes): absolute, naming a repository's machinery,
// or named twice.
TEST(BackendPaths, RefusalsShowPathsAsNames) {
  HostileTree tree;
  output::AddKnownSecret(bvtest::kSecretParts[1]);
  for (const bvtest::ShownName& n : bvtest::kShownNames) {
    const std::string named = n.name;
    const std::vector<std::string> replies[] = {
        {"/" + named}, {named + "/.git"}, {"z/" + named, "z/./" + named}, {"linked/" + named}, {named + "/"}};
    for (const auto& given : replies) {
      SCOPED_TRACE(given.back());
      for (const std::string& error : {landing(given), history(given), download(given.back())}) {
        if (!error.empty()) {
          EXPECT_NE(error.find(n.shown), std::string::npos) << error;
        }
        EXPECT_EQ(bvtest::shownSecret(error), "") << error;
      }
      EXPECT_NE(history(given), "");
    }
  }
}

// A landing file without content is checked as every file of the reply is,
// and never written, so another may need its path as a folder.
TEST(BackendPaths, LandingFileWithoutContent) {
  HostileTree tree;
  using Paths = std::vector<std::string>;
  EXPECT_EQ(cmd::landingWritePaths({"z", "z/b"}, {"z/b"}).value(), Paths{"z/b"});
  EXPECT_EQ(cmd::landingWritePaths({"a", "z/.git"}, {"a"}).error(), "refusing to write outside the repo: \"z/.git\"");
  EXPECT_EQ(cmd::landingWritePaths({"linked/x"}, {}).error(), "refusing to write outside the repo: \"linked/x\"");
  // Every path is checked before any is looked at as a write.
  EXPECT_EQ(cmd::landingWritePaths({"file/x", "../y"}, {"file/x"}).error(),
            "refusing to write outside the repo: \"../y\"");
  EXPECT_EQ(cmd::landingWritePaths({"file/x"}, {"file/x"}).error(), "failed to write \"file/x\": Not a directory");
  // A path the reply names twice, with content or without, is refused.
  for (const Paths& named : {Paths{"a", "a"}, Paths{"a", "./a"}, Paths{"./a", "a"}})
    for (const Paths& written : {Paths{}, Paths{named[0]}, Paths{named[1]}})
      EXPECT_EQ(cmd::landingWritePaths(named, written).error(), "failed to write \"a\": the reply names it twice");
}

// Where the commands write: cleaned, under history's folder, the index first.
TEST(BackendPaths, WritePaths) {
  HostileTree tree;
  using Paths = std::vector<std::string>;
  EXPECT_EQ(cmd::landingWritePaths({"./app//page.tsx", "b"}, {"./app//page.tsx", "b"}).value(),
            (Paths{"app/page.tsx", "b"}));
  EXPECT_EQ(cmd::historyWritePaths("out/", {"s1/./r1.md", "s2/r2.md"}).value(),
            (Paths{"out/INDEX.md", "out/s1/r1.md", "out/s2/r2.md"}));
  EXPECT_EQ(cmd::historyWritePaths("", {}).value(), Paths{"INDEX.md"});
}

// A destination the user gives is refused only when it names a folder.
TEST(BackendPaths, DownloadDestinationGiven) {
  for (const std::string dest : {"new/", ".", "a/b/..", "old/."})
    EXPECT_EQ(cmd::checkDownloadDestination(dest, std::nullopt).error(),
              "failed to write " + text::quote(dest) + ": Is a directory");
  for (const std::string dest : {"x/.git", "/tmp/a.txt", "../a.txt"})
    EXPECT_TRUE(cmd::checkDownloadDestination(dest, std::nullopt)) << dest;
}

// The file names the commands make from backend text.
TEST(BackendPaths, DownloadDefaultName) {
  // clang-format off
  const std::pair<std::string, std::string> names[] = {
      {"photos/beach.jpg", "beach.jpg"}, {"beach.jpg", "beach.jpg"}, {"photos/", "photos"},
      {"photos//", "photos"},           {"/", "download"},          {"//", "download"},
      {"", "download"},                 {".", "download"},          {"a/..", ".."},
  };
  // clang-format on
  for (const auto& [path, want] : names) EXPECT_EQ(cmd::defaultOutPath(path), want) << path;
}

TEST(BackendPaths, BatchFileNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://example.com/path", "01-example.com.md"},
      {"https://user:pw@Example.COM:8080/a?b#c", "01-Example.COM8080.md"},
      {"https://a@b@host.io?x", "01-host.io.md"},
      {"example.com/no-scheme", "01-example.com.md"},
      {"http:///path", "01-page.md"},
      {"https://--.._weird_.-", "01-weird.md"},
      {"https://" + std::string(45, 'h') + ".com/", "01-" + std::string(40, 'h') + ".md"},
      {"https://" + std::string(39, 'h') + ".x.com", "01-" + std::string(39, 'h') + "..md"},
      {"https://ex\xc3\xa9mple.org", "01-exmple.org.md"},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(cmd::batchFileName(0, url), want) << url;
  EXPECT_EQ(cmd::batchFileName(9, "https://a.b"), "10-a.b.md");
  EXPECT_EQ(cmd::batchFileName(99, "https://a.b"), "100-a.b.md");
}

}  // namespace
