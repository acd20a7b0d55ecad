// Atomic replacement under SIGKILL: a process killed at a random moment while
// it replaces the stored login or a file from a tool result leaves at the
// target the old content or the new one, never a part of either. Ended by
// SIGINT, SIGTERM or SIGHUP mid-write, it leaves no temporary file either, and
// still ends by that signal.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "cmd/cmd.h"
#include "config/config.h"
#include "json/json.h"
#include "login/interrupt.h"
#include "support/harness.h"
#include "util/atomic_file.h"
#include "util/base64.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kKills = 60;          // per writer
constexpr int kBinaryKills = 25;    // of the real program
constexpr auto kMaxPause = 3000us;  // before a kill, after the first write

// Bytes no text tool would produce by accident, large enough that a write
// takes many system calls.
std::string bulk(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

std::mt19937 seeded(unsigned& seed) {
  seed = std::random_device{}();
  return std::mt19937(seed);
}

// Runs `write(false)`, `write(true)`, `write(false)` ... in a forked child
// and kills it after a random pause, `kKills` times; after each kill the
// target must hold `before` or `after` exactly.
void killWhileWriting(const std::string& target, const std::function<void(bool)>& write, const std::string& before,
                      const std::string& after) {
  unsigned seed;
  std::mt19937 gen = seeded(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::uniform_int_distribution<int> pause(0, static_cast<int>(kMaxPause.count()));
  for (int i = 0; i < kKills; i++) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      write(false);  // the target exists before the first kill can land
      if (::write(ready[1], "x", 1) != 1) _exit(1);
      for (bool next = true;; next = !next) write(next);
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the writer failed before its first write";
    close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(pause(gen)));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own: status " << status;
    std::string got = bvtest::readFile(target);
    ASSERT_TRUE(got == before || got == after) << "kill " << i << " left " << got.size() << " bytes";
  }
}

class KillDuringWrite : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = bvtest::makeTempDir(); }
  void TearDown() override { bvtest::removeAll(dir_); }
  std::string dir_;
};

TEST_F(KillDuringWrite, StoredLogin) {
  config::Auth small{.version = 1, .token = "bxv_u_small", .backendURL = "https://api.brixvale.com"};
  config::Auth large = small;
  large.token = "bxv_u_" + std::string(512 * 1024, 'k');
  large.expiresAt = "2030-01-01T00:00:00Z";
  killWhileWriting(
      dir_ + "/.brixvale/auth.json",
      [&](bool big) {
        setenv("HOME", dir_.c_str(), 1);
        if (!config::Save(big ? large : small)) _exit(1);
      },
      config::encodeAuth(small), config::encodeAuth(large));
}

TEST_F(KillDuringWrite, CmdWriteFileAtomic) {
  const std::string target = dir_ + "/hero.png", before = "old image", after = bulk(1 << 20, 1);
  killWhileWriting(
      target,
      [&](bool big) {
        if (!cmd::writeFileAtomic(target, big ? after : before).empty()) _exit(1);
      },
      before, after);
}

// The real program writing a generated image: killed anywhere between its
// start and its end.
TEST_F(KillDuringWrite, ImageGenerate) {
  const std::string image = bulk(1 << 20, 2), old = "the image before";
  bvtest::FakeBackend backend;
  // Not a JSON content type, so that the server does not compress the reply
  // anew for every run.
  backend.allow("POST", "/internal/tools/generate_image/execute",
                {200,
                 R"({"success":true,"result":{"b64_json":")" + util::base64Encode(image) +
                     R"(","output_format":"png","size":"1024x1024","quality":"medium"}})",
                 {},
                 "application/octet-stream"});
  bvtest::CLI cli(&backend);
  const std::string target = cli.cwd() + "/hero.png";
  const std::vector<std::string> argv = {"image", "generate", "--prompt", "p", "--output", "hero.png"};

  // One whole run shows how long a run takes, which bounds the kill moments.
  auto start = Clock::now();
  auto whole = cli.run(argv);
  auto length = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_EQ(bvtest::readFile(target), image);

  unsigned seed;
  std::mt19937 gen = seeded(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::uniform_int_distribution<int64_t> pause(0, length.count());
  for (int i = 0; i < kBinaryKills; i++) {
    bvtest::writeFile(target, old);
    auto process = cli.start(argv);
    std::this_thread::sleep_for(std::chrono::microseconds(pause(gen)));
    process->signal(SIGKILL);
    auto r = process->wait();
    ASSERT_TRUE(r.status == 128 + SIGKILL || r.status == 0) << r.status << "\n" << r.err;
    std::string got = bvtest::readFile(target);
    ASSERT_TRUE(got == old || got == image) << "kill " << i << " left " << got.size() << " bytes";
  }
}

// ------------------------------------------------------------ ended by a signal

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Where the temporary file has a name (file systems without unnamed ones),
// the signal removes it before it ends the process.
TEST_F(KillDuringWrite, NamedTemporaryIsRemoved) {
  for (int sig : kEndingSignals) {
    SCOPED_TRACE(strsignal(sig));
    bvtest::Result r = bvtest::runInChild([&] {
      util::AtomicFile f;
      util::AtomicOptions o;
      o.unnamed = false;
      if (f.open(dir_ + "/target", o) || f.write("part of it")) _exit(3);
      raise(sig);
      _exit(4);
    });
    EXPECT_EQ(r.status, 128 + sig) << r.err;
    EXPECT_TRUE(bvtest::listDir(dir_).empty());
  }
}

// A signal the process was told to ignore stays ignored; the write goes on.
TEST_F(KillDuringWrite, IgnoredSignalStaysIgnored) {
  bvtest::Result r = bvtest::runInChild([&] {
    signal(SIGHUP, SIG_IGN);
    util::AtomicOptions o;
    o.unnamed = false;
    util::AtomicFile f;
    if (f.open(dir_ + "/target", o) || f.write("all of it")) _exit(3);
    raise(SIGHUP);
    if (f.commit()) _exit(4);
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(bvtest::listDir(dir_), std::vector<std::string>{"target"});
}

// The login wait keeps its own Ctrl-C: it is woken, not ended, even after a
// file was written; once it is over, Ctrl-C ends the process again and takes
// the temporary file with it.
TEST_F(KillDuringWrite, LoginWaitKeepsItsInterrupt) {
  bvtest::Result r = bvtest::runInChild([&] {
    util::AtomicOptions o;
    o.unnamed = false;
    if (util::writeFileAtomic(dir_ + "/before", "x", o)) _exit(3);
    {
      login::InterruptWatch watch;
      raise(SIGINT);
      if (watch.waitUntil(Clock::now() + 30s) != login::InterruptWatch::Woken::Interrupt) _exit(4);
    }
    util::AtomicFile f;
    if (f.open(dir_ + "/after", o) || f.write("part")) _exit(5);
    raise(SIGINT);
    _exit(6);
  });
  EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
  EXPECT_EQ(bvtest::listDir(dir_), std::vector<std::string>{"before"});
}

// Waits until process `pid` holds open a file in `dir` (named or not) with at
// least `size` bytes: its write has reached the disk.
bool holdsFileIn(int pid, const std::string& dir, off_t size) {
  char real[PATH_MAX];
  if (realpath(dir.c_str(), real) == nullptr) return false;
  const std::string prefix = std::string(real) + "/";
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (auto deadline = Clock::now() + 30s; Clock::now() < deadline; std::this_thread::sleep_for(5ms)) {
    for (const std::string& fd : bvtest::listDir(fds)) {
      std::string entry = fds + "/" + fd;
      char target[PATH_MAX];
      ssize_t n = readlink(entry.c_str(), target, sizeof target - 1);
      struct stat st;
      if (n <= 0 || std::string(target, static_cast<size_t>(n)).rfind(prefix, 0) != 0) continue;
      if (stat(entry.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= size) return true;
    }
  }
  return false;
}

// `files get` interrupted while the storage has sent part of the body and
// stalls: the folder is left as it was, and the caller sees the process
// killed by the signal it sent.
TEST(EndedBySignal, FilesGetMidDownload) {
  const std::string part = bulk(256 * 1024, 3);
  for (int sig : kEndingSignals) {
    SCOPED_TRACE(strsignal(sig));
    bvtest::FakeBackend backend;
    json::Value result = json::Value::object();
    result.set("path", "briefs/brand.pdf");
    result.set("url", backend.url() + "/storage/brand.pdf?sig=x");
    json::Value reply = json::Value::object();
    reply.set("success", true);
    reply.set("result", std::move(result));
    backend.onTool("download_file", json::encode(reply));
    backend.on(
        "GET", "/storage/brand.pdf",
        bvtest::Reply{.body = part, .contentType = "application/pdf", .announcedLength = 64 << 20, .stalls = true});
    bvtest::CLI cli(&backend);
    bvtest::writeFile(cli.cwd() + "/notes.txt", "mine");

    auto process = cli.start({"files", "get", "briefs/brand.pdf"});
    ASSERT_TRUE(holdsFileIn(process->pid, cli.cwd(), static_cast<off_t>(part.size())))
        << "the download never reached the disk";
    process->signal(sig);
    bvtest::Result r = process->wait();
    EXPECT_EQ(r.status, 128 + sig) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(bvtest::listDir(cli.cwd()), std::vector<std::string>{"notes.txt"});
  }
}

}  // namespace
