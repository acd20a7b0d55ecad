// The harness itself: however the test program was started, every child it
// starts begins as a program started from a terminal does, so that a test's
// outcome never depends on how the suite was run.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "support/harness.h"
#include "support/needs_tool.h"
#include "util/file_io.h"

using bvtest::CLI;
using bvtest::FakeBackend;

namespace {

// What a background job under nohup, started by a runner that pipes text
// in, inherits: these signals ignored, some blocked, and a pipe with text on
// standard input. Everything is put back at the end of the scope.
class StartedInTheBackground {
 public:
  StartedInTheBackground() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) sigaction(sig, &ignore, &dispositions_[sig]);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &blocked, &mask_);
    stdin_ = dup(0);
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], "text on stdin\n", 14), 14);
    close(fds[1]);
    dup2(fds[0], 0);
    close(fds[0]);
  }
  ~StartedInTheBackground() {
    if (stdin_ >= 0) {
      dup2(stdin_, 0);
      close(stdin_);
    } else {
      close(0);
    }
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    for (const auto& [sig, before] : dispositions_) sigaction(sig, &before, nullptr);
  }
  StartedInTheBackground(const StartedInTheBackground&) = delete;

 private:
  std::map<int, struct sigaction> dispositions_;
  sigset_t mask_;
  int stdin_ = -1;
};

// What a child reads on standard input, and the signals it ignores and blocks.
constexpr char kStartedClean[] =
    "stdin: \n"
    "SigBlk:\t0000000000000000\n"
    "SigIgn:\t0000000000000000\n";

TEST(Harness, ChildrenStartCleanHoweverTheSuiteWasStarted) {
  StartedInTheBackground background;
  FakeBackend backend;  // no stubs: a request fails the test
  CLI cli(&backend);
  bvtest::Result r = cli.runShell("echo \"stdin: $(cat)\"; exec grep -E '^Sig(Blk|Ign)' /proc/self/status");
  EXPECT_EQ(r.out, kStartedClean) << "a run of the binary or a shell line";
  EXPECT_EQ(r.status, 0);
  r = bvtest::runInChild([] {
    std::string in;
    (void)util::readRest(0, in, SIZE_MAX);
    std::printf("stdin: %s\n", in.c_str());
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("SigBlk:") || line.starts_with("SigIgn:")) std::printf("%s\n", line.c_str());
  });
  EXPECT_EQ(r.out, kStartedClean) << "a child running the test program's code";
  EXPECT_EQ(r.status, 0);

  // What the text on the test program's standard input would have been taken for.
  r = cli.run({"web", "search"});
  EXPECT_EQ(r.err, bvtest::errorLine("query is required (positional argument or stdin)"));
  EXPECT_EQ(r.status, 1);
}

// Ctrl-C ends a command waiting on the backend, though the test program
// itself ignores and blocks it.
TEST(Harness, InterruptEndsTheBinaryHoweverTheSuiteWasStarted) {
  StartedInTheBackground background;
  FakeBackend backend;
  backend.on("POST", "/internal/tools/list_tasks/execute",
             bvtest::Reply{.body = "{", .announcedLength = 10, .stalls = true});
  CLI cli(&backend);
  auto process = cli.start({"tasks", "list"});
  for (int i = 0; i < 1000 && backend.requests().empty(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(backend.requests().size(), 1u) << "the request never came";
  process->signal(SIGINT);
  bvtest::Result r = process->wait();
  EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
  EXPECT_EQ(r.out, "");
}

// A test that needs a program nobody has; it runs only when the test below
// starts this program with BVTEST_PROBE_NEED_TOOL set.
TEST(Harness, NeedToolProbe) {
  if (std::getenv("BVTEST_PROBE_NEED_TOOL") == nullptr) return;
  BVTEST_NEED_TOOL("brixvale-test-no-such-tool");
}

// A missing tool skips the test, except under CI, where it fails it.
TEST(Harness, AMissingToolFailsOnlyUnderCI) {
  struct Case {
    const char* ci;  // nullptr: unset
    int status;
    const char* says;
  };
  const Case cases[] = {
      {nullptr, 0, "[  SKIPPED ] Harness.NeedToolProbe"},
      {"", 0, "[  SKIPPED ] Harness.NeedToolProbe"},
      {"1", 1, "brixvale-test-no-such-tool is not installed, and under CI every test must run"},
      {"true", 1, "[  FAILED  ] Harness.NeedToolProbe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ci == nullptr ? "CI unset" : std::string("CI=") + c.ci);
    bvtest::Result r = bvtest::runInChild([&c] {
      setenv("BVTEST_PROBE_NEED_TOOL", "1", 1);
      if (c.ci != nullptr) {
        setenv("CI", c.ci, 1);
      } else {
        unsetenv("CI");
      }
      execl("/proc/self/exe", "harness_test", "--gtest_filter=Harness.NeedToolProbe", nullptr);
      _exit(127);
    });
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
}

}  // namespace
