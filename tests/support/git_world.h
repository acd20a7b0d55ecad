#pragma once
// A local git world for tests: a bare repository acme/site.git with one
// commit, a stub `ssh` first on PATH that checks our ssh options and serves
// repositories from this folder, and git configured from a test file only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "git/repo.h"
#include "support/harness.h"

namespace bvtest {

/// Runs a shell command; returns its standard output without trailing blanks.
inline std::string sh(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << command;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

class GitWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = makeTempDir();
    std::string bin = root_ + "/bin";
    mkdir(bin.c_str(), 0755);
    ASSERT_EQ(symlink(BRIXVALE_TEST_DIR "/fixtures/stub-ssh", (bin + "/ssh").c_str()), 0);
    gitconfig_ = root_ + "/gitconfig";
    writeFile(gitconfig_, "[user]\n\tname = Test\n\temail = test@example.com\n[init]\n\tdefaultBranch = main\n");
    env_ = "GIT_CONFIG_GLOBAL=" + gitconfig_ + " GIT_CONFIG_NOSYSTEM=1 ";
    bareRepo("acme/site.git");
    sh(env_ + "git init -q " + root_ + "/seed && cd " + root_ + "/seed && echo hi > README && " + env_ +
       "git add README && " + env_ + "git commit -qm seed && " + env_ + "git push -q " + root_ +
       "/acme/site.git main 2>&1");
    backend_ = std::make_unique<FakeBackend>();
    cli_ = std::make_unique<CLI>(backend_.get());
    for (const auto& [key, value] : worldEnv()) cli_->setEnv(key, value);
  }
  /// The environment of a program in this world: the stub ssh first on the
  /// search path, the world's git configuration, where the stub finds the
  /// repositories and logs its calls, and the pinned host key.
  std::vector<std::pair<std::string, std::string>> worldEnv() const {
    const char* path = std::getenv("PATH");
    return {{"PATH", root_ + "/bin:" + (path ? path : "/usr/bin:/bin")},
            {"GIT_CONFIG_GLOBAL", gitconfig_},
            {"GIT_CONFIG_NOSYSTEM", "1"},
            {"BVTEST_GIT_ROOT", root_},
            {"BVTEST_SSH_LOG", root_ + "/ssh.log"},
            {"BVTEST_KNOWN_HOSTS", std::string(git::kKnownHostsLine)}};
  }
  void TearDown() override {
    cli_.reset();
    backend_.reset();
    removeAll(root_);
  }
  void bareRepo(const std::string& name) { sh(env_ + "git init -q --bare " + root_ + "/" + name); }
  /// The backend hands out the deploy key of acme/<repo>.
  void expectKey(const std::string& url = "git@github.com:acme/site.git", const std::string& fullName = "acme/site",
                 int times = 1) {
    backend_->onTool("get_repo_ssh_key",
                     R"({"success":true,"result":{"private_key":"-----KEY-----","ssh_url":")" + url +
                         R"(","full_name":")" + fullName + R"("}})",
                     200, times);
  }
  std::string git(const std::string& dir, const std::string& args) { return sh(env_ + "git -C " + dir + " " + args); }
  std::string keyPath(const std::string& fullName = "acme/site") {
    return cli_->home() + "/.brixvale/keys/" + git::sanitizeRepoSlug(fullName);
  }

  std::string root_, gitconfig_, env_;
  std::unique_ptr<FakeBackend> backend_;
  std::unique_ptr<CLI> cli_;
};

}  // namespace bvtest
