// Completion on the demo tree: the `completion` command, the hidden
// completion request, and the generated scripts in real shells.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/demo_cli.h"
#include "support/needs_tool.h"
#include "support/harness.h"
#include "text/text.h"

namespace {

using namespace bvtest::demo;

// Started under the name "demo" (the shell tests do that), this test program
// is the demo command itself.
const bool kActsAsDemo = [] {
  // Reads this process's own argument vector from /proc, where arguments are separated by NUL
  // bytes. It runs during static initialization, before the test framework starts, so the demo
  // command can take over the whole process.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The separator is built as string_view("\0", 1) because a plain "\0" literal has length zero. A
  // length-zero separator would not split on the NUL bytes.
  std::vector<std::string> argv = text::split(all, std::string_view("\0", 1));
  // The cmdline data ends with a NUL, so splitting "demo\0__complete\0no\0" yields four pieces,
  // the last one empty. That trailing piece is dropped so it is not passed on as an extra empty
  // argument.
  if (!argv.empty() && argv.back().empty()) argv.pop_back();
  // The check uses only the last path component, so the "demo" symlink that Shells::SetUp places
  // in a temp directory matches from any path. Under any other name the flag is false and the
  // tests run normally.
  if (argv.empty() || std::filesystem::path(argv[0]).filename() != "demo") return false;
  auto root = buildTree();
  // Everything after the program name goes to the demo tree. A generated script's call such as
  // "demo __complete notes t" therefore reaches the real command handling.
  int status = cli::execute(*root, Args(argv.begin() + 1, argv.end()));
  std::fflush(stdout);
  // _exit skips static destructors and never returns to the test framework. stdout is flushed
  // first because _exit does not flush stdio buffers, and unflushed completion output would be
  // lost to the calling shell.
  _exit(status);
}();

TEST(Completion, Command) {
  const std::string completionHelp =
      "Generate the autocompletion script for demo for the specified shell.\n"
      "See each sub-command's help for details on how to use the generated script.\n"
      "\n"
      "Usage:\n"
      "  demo completion [command]\n"
      "\n"
      "Available Commands:\n"
      "  bash        Generate the autocompletion script for bash\n"
      "  fish        Generate the autocompletion script for fish\n"
      "  powershell  Generate the autocompletion script for powershell\n"
      "  zsh         Generate the autocompletion script for zsh\n"
      "\n"
      "Flags:\n"
      "  -h, --help   help for completion\n"
      "\n" +
      kGlobalFlags +
      "\n"
      "Use \"demo completion [command] --help\" for more information about a command.\n";
  // An unsupported shell name such as tcsh prints the parent's help with status 0. This differs
  // from an extra argument after a real shell, checked below.
  for (const Args& args : {Args{"completion"}, Args{"completion", "tcsh"}}) {
    auto r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, completionHelp);
    EXPECT_TRUE(r.log.empty());
  }

  auto zshHelp = run({"completion", "zsh", "--help"});
  EXPECT_TRUE(text::startsWith(zshHelp.out, "Generate the autocompletion script for the zsh shell.\n")) << zshHelp.out;
  EXPECT_NE(
      zshHelp.out.find("\nUsage:\n  demo completion zsh [flags]\n\nFlags:\n  -h, --help              help for zsh\n"
                       "      --no-descriptions   disable completion descriptions\n"),
      std::string::npos)
      << zshHelp.out;

  // The bash sub-command takes no positional arguments, so a stray word is reported as an unknown
  // command with status 1.
  auto extra = run({"completion", "bash", "x"});
  EXPECT_EQ(extra.status, 1);
  EXPECT_TRUE(text::startsWith(extra.err, "Error: unknown command \"x\" for \"demo completion bash\"\n"));

  // Each generated script must call back into the program, using " __complete " normally and
  // "__completeNoDesc" when descriptions are turned off.
  for (std::string shell : {"bash", "zsh", "fish", "powershell"}) {
    auto r = run({"completion", shell});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(" __complete "), std::string::npos) << shell;
    auto plain = run({"completion", shell, "--no-descriptions"});
    EXPECT_NE(plain.out.find("__completeNoDesc"), std::string::npos) << shell;
  }
}

TEST(Completion, Request) {
  struct Case {
    Args args;
    std::string out;
  };
  // In each row the last argument is the word being completed, where "" means the cursor sits
  // after a space. A global flag with a value, such as "--profile p", is skipped over. After a
  // "--" terminator or an unknown word nothing is offered, and "--version" appears only at the
  // root.
  const Case cases[] = {
      {{"__complete", "no"}, "notes\tManage notes\n"},
      {{"__completeNoDesc", "no"}, "notes\n"},
      {{"__complete", ""},
       "completion\tGenerate the autocompletion script for the specified shell\nconfig\tShow the configuration\n"
       "help\tHelp about any command\nlogin\tSign in\nlogout\tSign out\nnotes\tManage notes\nsync\tSynchronise files\n"},
      {{"__completeNoDesc", "--profile", "p", "notes", "t"}, "tags\n"},
      {{"__completeNoDesc", "notes", "tags", ""}, "prune\nshow\n"},
      {{"__complete", "notes", "list", "--ti"}, "--title\tTitle filter\n"},
      {{"__complete", "notes", "list", "--p"}, "--profile\tProfile name to use\n"},
      {{"__completeNoDesc", "notes", "tags", "-"}, "--debug\n--help\n-h\n--profile\n--region\n"},
      {{"__completeNoDesc", "--"}, "--debug\n--help\n--profile\n--region\n--version\n"},
      {{"__complete", "notes", "list", "--title", ""}, ""},  // a flag's value
      {{"__complete", "notes", "list", "-n", "--"}, ""},
      {{"__complete", "notes", "list", "x", ""}, ""},
      {{"__complete", "sync", "--", "-"}, ""},
      {{"__complete", "zzz", ""}, ""},
      {{"__completeNoDesc", "help", "notes", "ta"}, "tags\n"},
      {{"__completeNoDesc", "help", "l"}, "login\nlogout\n"},
      {{"__completeNoDesc", "_"}, ""},  // the request itself is hidden
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 0) << list(c.args);
    EXPECT_EQ(r.out, c.out) << list(c.args);
    EXPECT_EQ(r.err, "");
    // The request must leave the hook log empty. Completion therefore never triggers the commands'
    // pre-run hooks.
    EXPECT_TRUE(r.log.empty()) << list(c.args);  // the request runs no hook
  }
  // Hidden: not listed in the root's help.
  EXPECT_EQ(run({"__complete", "x"}).err, "");
  // The root help output must not mention __complete, which keeps the request hidden.
  EXPECT_EQ(run({"help"}).out.find("__complete"), std::string::npos);
}

// ---------------------------------------------------------------- shells

class Shells : public ::testing::Test {
 protected:
  // A fresh temp directory per test. It holds the "demo" symlink and the generated scripts, is put
  // first on PATH, and serves as HOME for child shells.
  std::filesystem::path dir_;

  void SetUp() override {
    char tmpl[] = "/tmp/cli_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The link points at this test binary under the name "demo", so kActsAsDemo makes the binary
    // act as the demo command when a script invokes it.
    std::filesystem::create_symlink(std::filesystem::read_symlink("/proc/self/exe"), dir_ / "demo");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes the generated script to a file named after the shell, with a "-plain" suffix when
  // descriptions are off. It returns the path, converted to a string.
  std::string script(const std::string& shell, bool descriptions = true) {
    Args args{"completion", shell};
    if (!descriptions) args.push_back("--no-descriptions");
    auto path = dir_ / (shell + (descriptions ? "" : "-plain"));
    std::ofstream(path) << run(args).out;
    return path;
  }

  // Both scripts for shell `name`, with and without descriptions, pass its syntax check `check`.
  void expectValidSyntax(const std::string& name, const std::vector<std::string>& check) {
    for (bool descriptions : {true, false}) {
      auto argv = check;
      argv.push_back(script(name, descriptions));
      int status = -1;
      shell(argv, &status);
      EXPECT_EQ(status, 0) << name << (descriptions ? "" : " --no-descriptions");
    }
  }

  // Runs `argv` with the demo program first on PATH; its standard output.
  std::string shell(std::vector<std::string> argv, int* status = nullptr) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      bvtest::startChildClean();
      // Only stdout goes into the pipe; stderr stays inherited, so shell error messages do not
      // pollute the captured output.
      dup2(fds[1], 1);
      close(fds[0]);
      std::string path = dir_.string() + ":" + std::getenv("PATH");
      setenv("PATH", path.c_str(), 1);
      // HOME points at the temp directory, and the startup-file variables are unset. This stops
      // user configuration from loading and changing completion output.
      setenv("HOME", dir_.c_str(), 1);
      for (auto var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "BASH_ENV", "ENV", "ZDOTDIR"})
        unsetenv(var);
      std::vector<char*> cargv;
      for (auto& a : argv) cargv.push_back(a.data());
      cargv.push_back(nullptr);
      // execvp searches the PATH set above. Status 127 follows the shell convention for a command
      // that could not be run.
      execvp(cargv[0], cargv.data());
      _exit(127);
    }
    // The parent must close its write end; otherwise read would never see end-of-file and would
    // block after the child exits.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int ws = 0;
    waitpid(pid, &ws, 0);
    // A child killed by a signal reports -1, so it can never be mistaken for success.
    if (status) *status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    return out;
  }
};

TEST_F(Shells, Bash) {
  BVTEST_NEED_TOOL("bash");
  expectValidSyntax("bash", {"bash", "-n"});
  auto complete = [&](const std::string& path, const std::string& line) {
    // Sources the script and fakes bash's completion variables with the cursor at the end of the
    // line. It then calls the completion function and prints COMPREPLY one entry per line,
    // followed by how "demo" is registered.
    return shell({"bash", "-c",
                  "source " + path + "; COMP_LINE='" + line +
                      "'; COMP_POINT=${#COMP_LINE}; __demo_complete; "
                      "printf '%s\\n' \"${COMPREPLY[@]}\"; complete -p demo"});
  };
  const std::string with = script("bash"), plain = script("bash", false);
  EXPECT_EQ(complete(with, "demo no"), "notes\ncomplete -o default -F __demo_complete demo\n");
  EXPECT_EQ(complete(with, "demo --profile=p notes t"), "tags\ncomplete -o default -F __demo_complete demo\n");
  // With descriptions, bash entries are padded so the descriptions line up, e.g. "prune  (Prune
  // tags)".
  EXPECT_EQ(complete(with, "demo notes tags "),
            "prune  (Prune tags)\nshow   (Show tags)\ncomplete -o default -F __demo_complete demo\n");
  EXPECT_EQ(complete(plain, "demo notes tags "), "prune\nshow\ncomplete -o default -F __demo_complete demo\n");
  // When a flag value has no candidates, COMPREPLY is empty and printf still prints a single empty
  // line.
  EXPECT_EQ(complete(with, "demo notes list --title "), "\ncomplete -o default -F __demo_complete demo\n");
}

TEST_F(Shells, Zsh) {
  BVTEST_NEED_TOOL("zsh");
  expectValidSyntax("zsh", {"zsh", "-n"});
  // The completion system is stood in for by functions that print what they get.
  auto complete = [&](const std::string& path, const std::string& words) {
    // -f skips startup files. compdef, _files and _describe are replaced by printing stubs; the
    // _describe stub uses the (P) flag to print the array named by its last argument. CURRENT is
    // set to the index of the last word.
    return shell({"zsh", "-f", "-c",
                  "compdef() { print -r -- \"compdef $*\" }; _files() { print -r -- files }; "
                  "_describe() { print -rl -- \"${(@P)${@[-1]}}\" }; source " +
                      path + "; words=(" + words + "); CURRENT=${#words}; _demo"});
  };
  const std::string with = script("zsh"), plain = script("zsh", false);
  EXPECT_EQ(complete(with, "demo no"), "compdef _demo demo\nnotes:Manage notes\n");
  EXPECT_EQ(complete(plain, "demo notes tags ''"), "compdef _demo demo\nprune\nshow\n");
  // A flag value with no candidates falls back to file completion, shown by the _files stub
  // printing "files".
  EXPECT_EQ(complete(with, "demo notes list --title ''"), "compdef _demo demo\nfiles\n");
}

TEST_F(Shells, Fish) {
  BVTEST_NEED_TOOL("fish");
  expectValidSyntax("fish", {"fish", "--no-execute"});
  auto complete = [&](const std::string& path, const std::string& line) {
    // fish's "complete -C" prints the candidates for the given command line, with any description
    // after a tab.
    return shell({"fish", "--no-config", "-c", "source " + path + "; complete -C'" + line + "'"});
  };
  const std::string with = script("fish"), plain = script("fish", false);
  EXPECT_EQ(complete(with, "demo no"), "notes\tManage notes\n");
  EXPECT_EQ(complete(plain, "demo notes tags "), "prune\nshow\n");
  EXPECT_EQ(complete(with, "demo notes list --ti"), "--title\tTitle filter\n");
}

}  // namespace
