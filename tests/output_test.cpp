#include "output/output.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

struct ChildRun {
  std::string out;
  std::string err;
  int status = -1;
};

std::string readFile(FILE* f) {
  std::string s;
  std::rewind(f);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

// Runs fn in a forked child with stdout and stderr captured.
ChildRun runChild(const std::function<void()>& fn) {
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fileno(out), STDOUT_FILENO);
    dup2(fileno(err), STDERR_FILENO);
    fn();
    _exit(0);
  }
  ChildRun r;
  int ws = 0;
  waitpid(pid, &ws, 0);
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  r.out = readFile(out);
  r.err = readFile(err);
  std::fclose(out);
  std::fclose(err);
  return r;
}

TEST(Output, PrintResultWritesBytesAndNewline) {
  const std::string cases[] = {"", R"({"b": 1,  "a":"<&>"})", "no json at all"};
  for (const auto& body : cases) {
    ChildRun r = runChild([&] { output::PrintResult(body); });
    EXPECT_EQ(r.out, body + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST(Output, ErrorLine) {
  const struct {
    std::string message;
    std::string line;
  } cases[] = {
      {"plain", R"({"error":"plain"})"},
      {"a<b&c", R"({"error":"a\u003cb\u0026c"})"},
      {"say \"hi\"\\\n\t\x01", R"({"error":"say \"hi\"\\\n\t\u0001"})"},
      {"bad \xff utf8 \xE2\x80\xA8", R"({"error":"bad \ufffd utf8 \u2028"})"},
      {"", R"({"error":""})"},
  };
  for (const auto& c : cases) EXPECT_EQ(output::errorLine(c.message), c.line);
}

TEST(Output, PrintErrorExitsOne) {
  ChildRun r = runChild([] {
    std::fputs("buffered ", stdout);  // flushed before the error ends the process
    output::PrintError("a<b&c");
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "buffered ");
  EXPECT_EQ(r.err, "{\"error\":\"a\\u003cb\\u0026c\"}\n");
}

}  // namespace
