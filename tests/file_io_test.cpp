// The program's own files are opened without ever blocking on what stands at
// their path: a FIFO, a socket or a device is refused at once.
#include "util/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "support/harness.h"

namespace {

class OwnFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = bvtest::makeTempDir();
    bvtest::writeFile(path("regular"), "content");
    ASSERT_EQ(symlink(path("regular").c_str(), path("link").c_str()), 0);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink(path("fifo").c_str(), path("link-to-fifo").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", path("device").c_str()), 0);
    ASSERT_EQ(mkdir(path("dir").c_str(), 0700), 0);
    sock_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::string sp = path("socket");
    ASSERT_LT(sp.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sp.c_str(), sp.size() + 1);
    ASSERT_EQ(bind(sock_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  void TearDown() override {
    close(sock_);
    bvtest::removeAll(dir_);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
  int sock_ = -1;
};

TEST_F(OwnFile, ReadRefusesWhatIsNoRegularFile) {
  const struct {
    const char* name;
    std::string want;  // the content, or the error after "<op> <path>: "
    bool ok;
  } cases[] = {
      {"regular", "content", true},
      {"link", "content", true},  // links are followed
      {"fifo", "not a regular file", false},
      {"link-to-fifo", "not a regular file", false},
      {"socket", "not a regular file", false},
      {"device", "not a regular file", false},
      {"dir", "Is a directory", false},  // fails on reading, as it always did
      {"missing", "No such file or directory", false},
  };
  for (const auto& c : cases) {
    int code = 0;
    auto r = util::readOwnFile(path(c.name), &code);
    ASSERT_EQ(static_cast<bool>(r), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(*r, c.want) << c.name;
    } else {
      EXPECT_TRUE(r.error().ends_with(path(c.name) + ": " + c.want)) << r.error();
      EXPECT_NE(code, 0) << c.name;
    }
  }
}

TEST_F(OwnFile, WriteRefusesWhatIsNoRegularFile) {
  const struct {
    const char* name;
    int flags;
    int code;  // 0: opens
  } cases[] = {
      {"regular", O_WRONLY | O_TRUNC, 0},
      {"new", O_WRONLY | O_CREAT | O_EXCL, 0},
      {"fifo", O_WRONLY | O_CREAT | O_TRUNC, ENXIO},
      {"socket", O_WRONLY | O_CREAT | O_TRUNC, ENXIO},
      {"device", O_WRONLY, ENXIO},
      {"link", O_WRONLY | O_NOFOLLOW, ELOOP},
  };
  for (const auto& c : cases) {
    int code = 0;
    auto fd = util::openOwnFile(AT_FDCWD, path(c.name).c_str(), path(c.name), c.flags, 0644, &code);
    EXPECT_EQ(code, c.code) << c.name;
    ASSERT_EQ(static_cast<bool>(fd), c.code == 0) << c.name;
    if (c.code == ENXIO) {
      EXPECT_EQ(fd.error(), "open " + path(c.name) + ": not a regular file");
    }
    if (!fd) continue;
    // Blocking again: a write of any size goes through in one call.
    EXPECT_EQ(fcntl(*fd, F_GETFL) & O_NONBLOCK, 0) << c.name;
    EXPECT_EQ(fcntl(*fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << c.name;
    close(*fd);
  }
  struct stat st;
  ASSERT_EQ(lstat(path("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));  // refused, not replaced
}

// What a pipe brings is read whole, whatever room the reader grows through
// on the way, and no further than asked.
TEST(ReadRest, PipeOfUnknownLength) {
  std::string sent;
  for (size_t i = 0; sent.size() < (size_t(20) << 20); i++) sent += std::to_string(i) + ",";
  // A writer left with nobody to read fails with EPIPE rather than dying.
  signal(SIGPIPE, SIG_IGN);
  for (size_t max : {SIZE_MAX, size_t(5) << 20, size_t(6)}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
      (void)util::writeAll(fds[1], sent);
      close(fds[1]);
    });
    std::string got = "head:";
    EXPECT_EQ(util::readRest(fds[0], got, max), 0);
    close(fds[0]);  // the writer may still be blocked: it then fails with EPIPE
    writer.join();
    EXPECT_TRUE(got == "head:" + sent.substr(0, max - 5)) << max << ": " << got.size();
  }
}

}  // namespace
