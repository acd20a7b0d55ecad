// The places a backend-named path may never reach: a repository's own
// machinery, the project link's folder, and the folder itself.
#include <gtest/gtest.h>

#include <string>

#include "cmd/backend_paths.h"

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
      {".g\xe2\x80/it", false},          // malformed UTF-8 is kept as it is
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
      {"", true},         {".", true},      {"./", true},        {".//.", true},        {"s/..", true},
      {"s/../", true},    {"a/b/../..", true}, {"./a/./../", true}, {"a", false},         {"a/..b", false},
      {"..", false},      {"../x", false},  {"s/../x", false},   {"/", false},          {"...", false},
  };
  for (const Case& c : cases) EXPECT_EQ(cmd::namesFolderItself(c.path), c.itself) << c.path;
}

}  // namespace
