/*
 * Tests the path helpers dirOf, cleanPath and cleanJoin, then writeFileAtomic and AtomicFile,
 * which write a temporary file beside the target and rename it over the target. Each fixture test
 * gets a fresh directory that is removed afterwards, so listDir can show no temporary is left. A
 * write returns an empty error on success; on failure the error carries the step, the path and the
 * errno, and the old content stays.
 */
#include "util/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <vector>
#include <string>

#include "support/harness.h"

namespace {

using bvtest::exists;
using bvtest::fileMode;
using bvtest::listDir;
using bvtest::readFile;
using bvtest::writeFile;

class AtomicFileFixture : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = bvtest::makeTempDir(); }
  void TearDown() override { bvtest::removeAll(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};
using AtomicFile = AtomicFileFixture;

// dirOf gives "." for a bare name and for an empty path. cleanPath keeps a ".." that climbs above
// a relative start and drops one that climbs above "/".
TEST(AtomicPaths, DirOfAndClean) {
  const struct {
    const char* path;
    const char* dir;
    const char* clean;
  } cases[] = {
      {"file", ".", "file"},
      {"", ".", "."},
      {"/file", "/", "/file"},
      {"a/b/file", "a/b", "a/b/file"},
      {"a//b/./c/../file", "a/b", "a/b/file"},
      {"../x/file", "../x", "../x/file"},
      {"a/../../file", "..", "../file"},
      {"/../file", "/", "/file"},
      {"./file", ".", "file"},
      {"dir/", "dir", "dir"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(util::dirOf(c.path), c.dir) << c.path;
    EXPECT_EQ(util::cleanPath(c.path), c.clean) << c.path;
  }
}

// An absolute path goes beneath a nonempty base ("out/" with "/x" gives "out/x"), yet ".." can
// still climb out of it: "out" with "../../x" gives "../x".
TEST(AtomicPaths, CleanJoin) {
  const struct {
    const char* base;
    const char* path;
    const char* joined;
  } cases[] = {
      {"", "file", "file"},    {"", "./a//b/", "a/b"},
      {"", "", "."},           {"", "/etc/x", "/etc/x"},
      {".", "a/../b", "b"},    {"out", "", "out"},
      {"out/", "/x", "out/x"}, {"out", "../../x", "../x"},
      {"/", "..", "/"},        {"/home/u", "/files/history", "/home/u/files/history"},
  };
  for (const auto& c : cases) EXPECT_EQ(util::cleanJoin(c.base, c.path), c.joined) << c.base << " " << c.path;
}

// The old 0644 mode is not carried over, so the file comes out 0600; empty content still replaces
// the file.
TEST_F(AtomicFile, ReplacesWholeFileAndLeavesNoTemporary) {
  std::string target = path("out.txt");
  writeFile(target, "old content that is longer");
  chmod(target.c_str(), 0644);
  ASSERT_FALSE(util::writeFileAtomic(target, "new", {".tmp-"}));
  EXPECT_EQ(readFile(target), "new");
  EXPECT_EQ(fileMode(target), 0600);
  EXPECT_EQ(listDir(dir_), std::vector<std::string>{"out.txt"});

  ASSERT_FALSE(util::writeFileAtomic(target, ""));
  EXPECT_EQ(readFile(target), "");
}

TEST_F(AtomicFile, ExactModeAndNewDirectoriesUnderUmaskZero) {
  // Runs in a child because umask is per process; _exit(3) makes a failed write show as a nonzero
  // status.
  bvtest::Result r = bvtest::runInChild([&] {
    umask(0);
    util::AtomicOptions o;
    o.mkdirMode = 0700;
    o.mode = 0640;
    o.sync = true;
    if (util::writeFileAtomic(path("a/b/key"), "k", o)) _exit(3);
  });
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(fileMode(path("a")), 0700);
  EXPECT_EQ(fileMode(path("a/b")), 0700);
  EXPECT_EQ(fileMode(path("a/b/key")), 0640);
  EXPECT_EQ(readFile(path("a/b/key")), "k");
}

TEST_F(AtomicFile, TemporaryNameAndStreaming) {
  util::AtomicFile f;
  util::AtomicOptions o;
  o.tempPrefix = ".auth-";
  o.tempSuffix = ".tmp";
  ASSERT_FALSE(f.open(path("auth.json"), o));
  std::string name = f.tempPath().substr(dir_.size() + 1);
  // The name must be the prefix, digits, then the suffix. The 6 and 4 characters of those leave
  // only digits, and a size above 10 needs at least one.
  ASSERT_GT(name.size(), 10u);
  EXPECT_EQ(name.substr(0, 6), ".auth-");
  EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
  EXPECT_EQ(name.substr(6, name.size() - 10).find_first_not_of("0123456789"), std::string::npos);
  ASSERT_FALSE(f.write("part one, "));
  ASSERT_FALSE(f.write("part two"));
  EXPECT_FALSE(exists(path("auth.json")));
  ASSERT_FALSE(f.commit());
  EXPECT_EQ(readFile(path("auth.json")), "part one, part two");
  EXPECT_EQ(listDir(dir_), std::vector<std::string>{"auth.json"});
}

// Destroying an opened file without commit removes its temporary.
TEST_F(AtomicFile, AbandonedFileIsRemoved) {
  {
    util::AtomicFile f;
    ASSERT_FALSE(f.open(path("x")));
    ASSERT_FALSE(f.write("never committed"));
  }
  EXPECT_TRUE(listDir(dir_).empty());
}

// The link itself becomes a regular file, and its old target keeps its content.
TEST_F(AtomicFile, SymlinkAtTargetIsReplacedNotFollowed) {
  writeFile(path("real"), "untouched");
  ASSERT_EQ(symlink("real", path("link").c_str()), 0);
  ASSERT_FALSE(util::writeFileAtomic(path("link"), "new"));
  struct stat st;
  ASSERT_EQ(lstat(path("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(readFile(path("real")), "untouched");
}

// Checked both with and without unnamed. A FIFO opened for writing with no reader would block, so
// the target has to be replaced, never opened.
TEST_F(AtomicFile, FifoAtTargetIsReplacedNotOpened) {
  for (bool unnamed : {true, false}) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    util::AtomicOptions o;
    o.unnamed = unnamed;
    ASSERT_FALSE(util::writeFileAtomic(path("fifo"), "new", o));
    struct stat st;
    ASSERT_EQ(lstat(path("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(readFile(path("fifo")), "new");
    ASSERT_EQ(unlink(path("fifo").c_str()), 0);
  }
}

// A directory target fails only at rename. A missing parent without mkdirMode fails at creating
// the temporary, naming the parent. With mkdirMode, a file in the way fails at mkdir, naming that
// file.
TEST_F(AtomicFile, Failures) {
  writeFile(path("file"), "a file");
  mkdir(path("dir").c_str(), 0755);
  writeFile(path("dir/inside"), "kept");
  util::AtomicOptions mk;
  mk.mkdirMode = 0755;

  const struct {
    std::string target;
    util::AtomicOptions opts;
    util::AtomicStep step;
    std::string errPath;
    int code;
  } cases[] = {
      {path("dir"), {}, util::AtomicStep::Rename, path("dir"), EISDIR},
      {path("missing/x"), {}, util::AtomicStep::CreateTemp, path("missing"), ENOENT},
      {path("file/sub/x"), mk, util::AtomicStep::Mkdir, path("file"), ENOTDIR},
  };
  for (const auto& c : cases) {
    auto err = util::writeFileAtomic(c.target, "new", c.opts);
    ASSERT_TRUE(err) << c.target;
    EXPECT_EQ(err->step, c.step) << c.target;
    EXPECT_EQ(err->path, c.errPath) << c.target;
    EXPECT_EQ(err->code, c.code) << c.target;
  }
  EXPECT_EQ(readFile(path("file")), "a file");
  EXPECT_EQ(listDir(path("dir")), std::vector<std::string>{"inside"});
  EXPECT_EQ(listDir(dir_), (std::vector<std::string>{"dir", "file"}));
}

TEST_F(AtomicFile, WriteFailureKeepsOldContent) {
  std::string target = path("big");
  writeFile(target, "old");
  // A 4-byte file size limit makes the write fail. SIGXFSZ is ignored so the child gets an error
  // instead of being killed.
  bvtest::Result r = bvtest::runInChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{4, 4};
    setrlimit(RLIMIT_FSIZE, &lim);
    auto err = util::writeFileAtomic(target, "far more than four bytes");
    if (err) printf("%d %s", static_cast<int>(err->step), err->detail().c_str());
  });
  EXPECT_EQ(r.out.substr(0, 2), std::to_string(static_cast<int>(util::AtomicStep::Write)) + " ");
  EXPECT_NE(r.out.find("write " + dir_ + "/.tmp-"), std::string::npos) << r.out;
  EXPECT_EQ(readFile(target), "old");
  EXPECT_EQ(listDir(dir_), std::vector<std::string>{"big"});
}

// noReplace refuses at rename with EEXIST, for an existing file and for a dangling link alike.
TEST_F(AtomicFile, NoReplace) {
  util::AtomicOptions o;
  o.noReplace = true;
  writeFile(path("taken"), "old");
  ASSERT_EQ(symlink("nowhere", path("dangling").c_str()), 0);
  for (const char* name : {"taken", "dangling"}) {
    auto err = util::writeFileAtomic(path(name), "new", o);
    ASSERT_TRUE(err) << name;
    EXPECT_EQ(err->step, util::AtomicStep::Rename);
    EXPECT_EQ(err->code, EEXIST);
  }
  EXPECT_EQ(readFile(path("taken")), "old");
  ASSERT_FALSE(util::writeFileAtomic(path("free"), "new", o));
  EXPECT_EQ(readFile(path("free")), "new");
  EXPECT_EQ(listDir(dir_), (std::vector<std::string>{"dangling", "free", "taken"}));
}

// detail is the step's verb, then the temporary before the target for a rename, then the system's
// text; cause is that text alone.
TEST(AtomicError, Detail) {
  util::AtomicError mkdirErr{util::AtomicStep::Mkdir, "/x/file", "", ENOTDIR};
  EXPECT_EQ(mkdirErr.detail(), "mkdir /x/file: Not a directory");
  util::AtomicError renameErr{util::AtomicStep::Rename, "/x/y", "/x/.tmp-1", EISDIR};
  EXPECT_EQ(renameErr.detail(), "rename /x/.tmp-1 /x/y: Is a directory");
  util::AtomicError openErr{util::AtomicStep::CreateTemp, "/x", "/x/.tmp-1", EACCES};
  EXPECT_EQ(openErr.detail(), "open /x/.tmp-1: Permission denied");
  EXPECT_EQ(openErr.cause(), "Permission denied");
}

}  // namespace
