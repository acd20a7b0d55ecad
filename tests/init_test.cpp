// `init`: validation, project link, birth (clone, import, refusals, not
// ready, --json, --wait) and connect.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "birth/provision.h"
#include "cmd/init.h"
#include "config/project_link.h"
#include "skills/embedded.h"
#include "support/git_world.h"
#include "support/harness.h"
#include "support/small_fs.h"
#include "text/text.h"

using bvtest::Reply;
using bvtest::sh;

namespace {

// Our own lines, without git's progress ("Cloning into ...", "Already up to date.").
std::string ownLines(const std::string& err) {
  std::string out;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    std::string line = err.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
    if (line.rfind("Cloning into", 0) != 0 && line.rfind("Already up to date", 0) != 0) out += line;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

TEST(InitValidation, HandleRules) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"tea-shop", ""},
      {"a--b", ""},
      {"abcdefghijklmnop", "--handle \"abcdefghijklmnop\" is too long: the address is at most 15 characters"},
      {"Tea",
       "--handle \"Tea\" is invalid: use only lowercase letters, digits, and hyphens (no spaces or capitals), "
       "max 15 characters"},
      {"a b",
       "--handle \"a b\" is invalid: use only lowercase letters, digits, and hyphens (no spaces or capitals), "
       "max 15 characters"},
      {"é",
       "--handle \"é\" is invalid: use only lowercase letters, digits, and hyphens (no spaces or capitals), max 15 "
       "characters"},
      {"-tea", "--handle \"-tea\" cannot start or end with a hyphen"},
      {"tea-", "--handle \"tea-\" cannot start or end with a hyphen"},
      {"123", "--handle \"123\" must contain at least one letter"},
  };
  for (const auto& [handle, want] : cases) {
    auto s = cmd::validateHandleFlag(handle);
    EXPECT_EQ(s ? std::string() : s.error(), want) << handle;
  }
  EXPECT_TRUE(cmd::validateNameFlag("  " + std::string(100, 'x') + "  "));
  EXPECT_TRUE(cmd::validateNameFlag("\u3000\u00a0" + std::string(100, 'x') + "\u2003\n"));
  EXPECT_EQ(cmd::validateNameFlag(std::string(101, 'x')).error(),
            "--name is too long: a display name is at most 100 characters");
}

TEST(InitLink, PathAndGuard) {
  EXPECT_EQ(config::projectLinkPath("."), ".brixvale/project.json");
  EXPECT_EQ(config::projectLinkPath("a//b/"), "a/b/.brixvale/project.json");
  std::string dir = bvtest::makeTempDir();
  ASSERT_TRUE(config::writeProjectLink(dir, {"tea", "c1", "dev"}));
  EXPECT_EQ(bvtest::readFile(dir + "/.brixvale/project.json"),
            "{\n  \"handle\": \"tea\",\n  \"companyId\": \"c1\",\n  \"env\": \"dev\"\n}\n");
  EXPECT_EQ(bvtest::fileMode(dir + "/.brixvale/project.json"), 0644);
  EXPECT_TRUE(config::guardExistingLink(dir, "c1"));
  EXPECT_EQ(config::guardExistingLink(dir, "c2").error(),
            ".brixvale/project.json already links this directory to @tea; refusing to overwrite");
  bvtest::writeFile(dir + "/.brixvale/project.json", "null");
  EXPECT_TRUE(config::guardExistingLink(dir, "c2"));
  bvtest::writeFile(dir + "/.brixvale/project.json", "{nope");
  EXPECT_EQ(config::guardExistingLink(dir, "c1").error().rfind("parse " + dir + "/.brixvale/project.json: ", 0), 0u);
  bvtest::removeAll(dir);
}

TEST(InitLink, NeverWritesThroughASymlink) {
  std::string dir = bvtest::makeTempDir(), elsewhere = bvtest::makeTempDir();
  ASSERT_EQ(symlink(elsewhere.c_str(), (dir + "/.brixvale").c_str()), 0);
  auto s = config::writeProjectLink(dir, {"tea", "c1", "dev"});
  EXPECT_FALSE(s);
  EXPECT_FALSE(bvtest::exists(elsewhere + "/project.json"));
  unlink((dir + "/.brixvale").c_str());
  mkdir((dir + "/.brixvale").c_str(), 0755);
  ASSERT_EQ(symlink((elsewhere + "/target").c_str(), (dir + "/.brixvale/project.json").c_str()), 0);
  EXPECT_FALSE(config::writeProjectLink(dir, {"tea", "c1", "dev"}));
  EXPECT_FALSE(bvtest::exists(elsewhere + "/target"));
  bvtest::removeAll(dir);
  bvtest::removeAll(elsewhere);
}

// A FIFO where the project link belongs is refused at once, never opened in a
// way that waits for a writer, and left as it is.
TEST(InitLink, AFifoIsRefusedNotOpened) {
  std::string dir = bvtest::makeTempDir();
  std::string path = dir + "/.brixvale/project.json";
  ASSERT_EQ(mkdir((dir + "/.brixvale").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  EXPECT_EQ(config::guardExistingLink(dir, "c1").error(), "open " + path + ": not a regular file");
  EXPECT_EQ(config::writeProjectLink(dir, {"tea", "c1", "dev"}).error(),
            "refusing to write " + path + ": it is not a regular file");
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  bvtest::removeAll(dir);
}

// Points the client at the backend and makes the wait's sleeps advance a
// clock of its own instead of taking time.
void useBackendWithFakeClock(const bvtest::FakeBackend& backend) {
  setenv("BRIXVALE_BACKEND_URL", backend.url().c_str(), 1);
  static std::chrono::steady_clock::time_point fakeNow;
  fakeNow = std::chrono::steady_clock::now();
  auto& clock = birth::provisioningClock();
  clock.now = [] { return fakeNow; };
  clock.sleep = [](std::chrono::milliseconds d) { fakeNow += d; };
}

TEST(InitWait, PollsUntilSettledWithoutRealSleep) {
  bvtest::FakeBackend backend;
  int polls = 0;
  backend.on(
      "GET", "/companies/c1/resources",
      [&](const bvtest::Request&) {
        ++polls;
        std::string repo = polls >= 2 ? "active" : "provisioning";
        std::string site = polls >= 3 ? "failed" : "provisioning";
        return Reply{200, R"({"resources":[{"type":"github_repo","status":")" + repo +
                              R"("},{"type":"neon_database","status":"active"},{"type":"vercel_project","status":")" +
                              site + R"("}]})"};
      },
      3);
  useBackendWithFakeClock(backend);
  auto c = client::Client::NewWithToken("t");
  int calls = 0;
  auto res = birth::waitForProvisioning(c, "c1", [&](const birth::ResourcesResp&) -> util::Status {
    ++calls;
    return {};
  });
  ASSERT_TRUE(res);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(res->byType("vercel_project"), "failed");
  EXPECT_TRUE(res->allTerminal());
  EXPECT_FALSE(res->allActive());
}

TEST(InitWait, AReplyThatIsNoResourceRecordIsRetried) {
  bvtest::FakeBackend backend;
  int polls = 0;
  backend.on(
      "GET", "/companies/c1/resources",
      [&](const bvtest::Request&) {
        const char* replies[] = {
            "[]", R"({"resources":{}})", "\"busy\"",
            R"({"resources":[{"type":"github_repo","status":"active"},{"type":"neon_database","status":"active"},{"type":"vercel_project","status":"active"}]})"};
        return Reply{200, replies[polls++]};
      },
      4);
  useBackendWithFakeClock(backend);
  auto c = client::Client::NewWithToken("t");
  testing::internal::CaptureStderr();
  auto res = birth::waitForProvisioning(c, "c1", nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "  repo ✓  database ✓  site ✓\n");
  ASSERT_TRUE(res);
  EXPECT_TRUE(res->allActive());
}

TEST(InitWait, RunsOutAfterTheDeadline) {
  bvtest::FakeBackend backend;
  backend.on("GET", "/companies/c1/resources", Reply{500, "{}"}, 0);
  useBackendWithFakeClock(backend);
  auto c = client::Client::NewWithToken("t");
  auto res = birth::waitForProvisioning(c, "c1", nullptr);
  ASSERT_TRUE(res);
  EXPECT_FALSE(res->ok);
  EXPECT_EQ(backend.requests().size(), 74u);  // 0, 2.5, ... 180 s, and one past the deadline
}

constexpr const char* kCompany =
    R"({"id":"c1","name":"Tea Shop","handle":"tea","status":"paused","harness_version":3,"website_url":"https://tea.example","dashboard_url":"https://dash.example/tea"})";

std::string resources(const std::string& repo, const std::string& db, const std::string& site) {
  return R"({"resources":[{"type":"github_repo","status":")" + repo + R"("},{"type":"neon_database","status":")" + db +
         R"("},{"type":"vercel_project","status":")" + site + R"("}]})";
}

class Init : public bvtest::GitWorld {
 protected:
  void expectBirth(const std::string& reply = kCompany, int status = 201) {
    backend_->on("GET", "/auth/me", Reply{200, R"({"conglomerate_id":"cg1"})"});
    backend_->on("POST", "/conglomerates/cg1/companies", Reply{status, reply});
  }
  void expectReadyResources() {
    backend_->on("GET", "/companies/c1/resources", Reply{200, resources("active", "active", "active")});
  }
  void expectFirstPass(bool activate = true) {
    backend_->on("POST", "/companies/c1/birth-turn",
                 Reply{200, R"({"session":{"id":"s1"},"turn":{"id":"turn-1234567890","status":"running"}})"});
    if (activate) backend_->on("PUT", "/companies/c1", Reply{200, "{}"});
  }
  std::string dir(const std::string& name) { return cli_->cwd() + "/" + name; }
  /// The business writes its constitution on `main` of <repo>.git.
  void businessWritesConstitution(const std::string& repo) {
    std::string biz = root_ + "/biz-" + std::to_string(++businessClones_);
    sh(env_ + "git clone -q " + root_ + "/" + repo + ".git " + biz + " 2>&1 && cd " + biz + " && " + env_ +
       "git checkout -q -B main && echo pitch > PITCH.md && echo brand > BRAND.md && echo flow > FLOW.md && " + env_ +
       "git add . && " + env_ + "git commit -qm constitution && " + env_ + "git push -q origin main 2>&1");
  }
  /// The first pass of expectFirstPass is followed to its end, while the
  /// business writes its constitution on `main` of <repo>.git unless
  /// `repo` is empty.
  void expectFollowedPass(const std::string& repo) {
    backend_->on("GET", "/sessions/s1/stream", [this, repo](const bvtest::Request&) {
      if (!repo.empty()) businessWritesConstitution(repo);
      return Reply{200,
                   "event: turn\ndata: {\"id\":\"other\",\"status\":\"completed\"}\n\n"
                   ": keep-alive\n\n"
                   "event: turn\ndata: {\"id\":\"turn-1234567890\",\"status\":\"running\"}\n\n"
                   "event: turn\ndata: {\"id\":\"turn-1234567890\",\"status\":\"completed\"}\n\n",
                   {},
                   "text/event-stream"};
    });
  }
  int businessClones_ = 0;
};

TEST_F(Init, BirthIntoEmptyFolderClones) {
  expectBirth();
  expectReadyResources();
  expectKey();
  expectFirstPass();
  auto r = cli_->run({"init", "shop", "--idea", "  Loose-leaf tea  ", "--name", "\u3000Tea Shop\u00a0"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  auto reqs = backend_->requests();
  EXPECT_EQ(reqs[1].body,
            R"({"name":"Tea Shop","description":"Loose-leaf tea","start_paused":true,"import_existing_code":false})");
  EXPECT_EQ(reqs.back().body, R"({"source":"cli","status":"active"})");
  EXPECT_EQ(reqs.back().header("Brixvale-Company"), "tea");
  EXPECT_EQ(bvtest::readFile(dir("shop/README")), "hi\n");
  EXPECT_EQ(bvtest::readFile(dir("shop/.brixvale/project.json")),
            "{\n  \"handle\": \"tea\",\n  \"companyId\": \"c1\",\n  \"env\": \"dev\"\n}\n");
  EXPECT_EQ(ownLines(r.err.substr(r.err.find("✓ Born"))),
            "✓ Born @tea (v3): Tea Shop\n"
            "  repo ✓  database ✓  site ✓\n"
            "Cloning acme/site into shop ...\n"
            "✓ First pass started: the business is reading the repo and writing its constitution (turn turn-123)\n"
            "✓ Active: scheduled runs are on (turn them off in Ops on the dashboard, or re-run with --paused)\n"
            "  repo ✓  database ✓  site ✓\n"
            "✓ Linked shop to @tea (.brixvale/project.json: commit it to share the link)\n"
            "  site:      https://tea.example\n"
            "  dashboard: https://dash.example/tea\n"
            "Next: git pull --rebase in a few minutes to get PITCH.md, BRAND.md and FLOW.md; ask the business for a "
            "landing page or the product in the dashboard chat.\n"
            "Both you and the business commit to main: git pull --rebase before every push.\n");
}

TEST_F(Init, BirthFromProjectImportsAndPushes) {
  bareRepo("acme/empty.git");
  mkdir(dir("proj").c_str(), 0755);
  bvtest::writeFile(dir("proj/app.txt"), "app\n");
  expectBirth();
  expectReadyResources();
  expectKey("git@github.com:acme/empty.git", "acme/empty");
  expectFirstPass(false);
  auto r = cli_->run({"init", "proj", "--name", "Tea Shop", "--handle", "tea", "--paused", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(backend_->requests()[1].body,
            R"({"name":"Tea Shop","handle":"tea","start_paused":true,"import_existing_code":true})");
  EXPECT_EQ(sh(env_ + "git -C " + root_ + "/acme/empty.git log --format=%s main"), "Initial commit");
  EXPECT_EQ(
      r.out,
      R"({"action":"birth","activated":false,"birth_turn":{"session_id":"s1","turn_id":"turn-1234567890","status":"running"},"branch":"main","company_id":"c1","dashboard_url":"https://dash.example/tea","directory":"proj","handle":"tea","harness_version":3,"import":true,"name":"Tea Shop","resources":{"github_repo":"active","neon_database":"active","vercel_project":"active"},"status":"paused","success":true,"website_url":"https://tea.example"})"
      "\n");
}

std::string_view skillDoc(std::string_view name) {
  for (const auto& d : skills::embeddedDocs())
    if (d.name == name) return d.content;
  return {};
}

std::string_view initDoc() { return skillDoc("brixvale-init"); }

// The shell lines of the first code block after `marker` (itself looked
// for after `from`) in a skill document, each with its comment apart.
std::vector<std::pair<std::string, std::string>> docSteps(std::string_view docName, std::string_view from,
                                                          std::string_view marker = {}) {
  std::string_view doc = skillDoc(docName);
  std::vector<std::pair<std::string, std::string>> steps;
  size_t at = doc.find(from);
  if (at != std::string_view::npos && !marker.empty()) at = doc.find(marker, at);
  if (at == std::string_view::npos) return steps;
  constexpr std::string_view kOpen = "```bash\n";
  size_t open = doc.find(kOpen, at), close = doc.find("\n```", open);
  if (open == std::string_view::npos || close == std::string_view::npos) return steps;
  open += kOpen.size();
  for (const std::string& line : text::split(doc.substr(open, close - open), "\n")) {
    size_t hash = line.find('#');
    steps.emplace_back(text::trimSpace(line.substr(0, hash)),
                       hash == std::string::npos ? "" : text::trimSpace(line.substr(hash + 1)));
  }
  return steps;
}

std::vector<std::pair<std::string, std::string>> initDocSteps(std::string_view heading) {
  return docSteps("brixvale-init", heading);
}

// A birth from a folder on `master` pushes `master` and says so in its
// summary; the steps the init document gives for that summary end on `main`
// tracking `origin/main`, whether or not the business has pushed a `main`
// of its own by then.
class InitFromAnotherBranch : public Init {
 protected:
  static constexpr std::string_view kSummaryRow = "code:      pushed (branch master); the first pass reads it";

  void birthThenFollowTheDocument(bool businessHasMain) {
    auto steps = initDocSteps("### Ending on `main` after a birth from another branch");
    ASSERT_FALSE(steps.empty()) << "the init document has no steps for a birth from another branch";
    std::string shell = "export";
    for (const auto& [key, value] : worldEnv()) shell += " " + key + "='" + value + "'";
    shell += "; ";
    bareRepo("acme/empty.git");
    std::string proj = dir("proj");
    sh(shell + "git init -q -b master " + proj + " && cd " + proj +
       " && echo app > app.txt && git add app.txt && git commit -qm app");
    expectBirth();
    expectReadyResources();
    expectKey("git@github.com:acme/empty.git", "acme/empty");
    expectFirstPass(false);
    auto r = cli_->run({"init", "proj", "--name", "Tea Shop", "--handle", "tea", "--paused"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(r.err.find("\n  " + std::string(kSummaryRow) + "\n"), std::string::npos) << r.err;
    EXPECT_NE(initDoc().find("`" + std::string(kSummaryRow) + "`"), std::string_view::npos)
        << "the document quotes another summary row";
    if (businessHasMain)
      sh(shell + "git clone -q " + root_ + "/acme/empty.git " + root_ + "/biz && cd " + root_ +
         "/biz && git checkout -q -b main && echo pitch > PITCH.md && git add PITCH.md && git commit -qm pitch && "
         "git push -q origin main 2>&1");

    bool mainListed = false;
    for (const auto& [step, comment] : steps) {
      if (step.empty() || (text::startsWith(comment, "only when origin/main was listed") && !mainListed)) continue;
      std::string out = sh(shell + "cd " + proj + " && " + step + " 2>&1");
      if (step == "git branch -r") mainListed = out.find("origin/main") != std::string::npos;
    }
    EXPECT_EQ(mainListed, businessHasMain);
    EXPECT_EQ(git(proj, "rev-parse --abbrev-ref HEAD"), "main");
    EXPECT_EQ(git(proj, "rev-parse --abbrev-ref --symbolic-full-name @{u}"), "origin/main");
    EXPECT_EQ(git(root_ + "/acme/empty.git", "rev-parse main"), git(proj, "rev-parse HEAD"));
    EXPECT_EQ(git(root_ + "/acme/empty.git", "ls-tree --name-only main"),
              businessHasMain ? "PITCH.md\napp.txt" : "app.txt");
  }
};

TEST_F(InitFromAnotherBranch, NoMainOnTheCompanyRepository) { birthThenFollowTheDocument(false); }

TEST_F(InitFromAnotherBranch, TheBusinessPushedMainFirst) { birthThenFollowTheDocument(true); }

// After connecting, the documents route a folder to `main` by what the
// company repository and the folder's branch hold: the steps they give are
// run as written, and every commit of the folder's own ends on `main`,
// through a rebase conflict too, with no editor to answer.
class ConnectThenEndOnMain : public Init {
 protected:
  struct Case {
    std::string doc, section;
    bool companyHasCode, folderHasCommits, conflict;
    std::string route;  // the lead-in of the block the checks lead to
  };
  static constexpr std::string_view kHasCodeNoCommits = "The repository has code and your branch has no commits:";
  static constexpr std::string_view kHasCodeCommits = "The repository has code and your branch has commits";
  static constexpr std::string_view kEmpty = "The repository is empty";

  // The command's output, and whether it exited 0.
  static std::pair<std::string, bool> run(const std::string& command) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    return {out, pclose(p) == 0};
  }

  void connectThenFollow(const Case& c, const std::string& name) {
    // An editor that fails at once: a step that would wait for one fails.
    std::string shell = "export EDITOR=false VISUAL=false";
    for (const auto& [key, value] : worldEnv()) shell += " " + key + "='" + value + "'";
    shell += "; unset GIT_EDITOR; ";
    std::string proj = dir(name), repo = "acme/" + name;
    bareRepo(repo + ".git");
    if (c.companyHasCode)
      sh(env_ + "git -C " + root_ + "/" + repo + ".git fetch -q " + root_ + "/acme/site.git main:main");
    sh(shell + "git init -q -b master " + proj + " && cd " + proj + " && echo app > app.txt" +
       (c.conflict ? " && echo mine > README" : ""));
    if (c.folderHasCommits) sh(shell + "cd " + proj + " && git add . && git commit -qm app");
    backend_->on("GET", "/auth/me", Reply{200, R"({"conglomerate_id":"cg1"})"});
    backend_->on("GET", "/conglomerates/cg1/companies", Reply{200, R"({"companies":[{"id":"c1","handle":"tea"}]})"});
    backend_->on("GET", "/companies/c1", Reply{200, R"({"id":"c1","harness_version":2.9})"});
    expectKey("git@github.com:" + repo + ".git", repo);
    auto r = cli_->run({"init", name, "--company", "tea"});
    ASSERT_EQ(r.status, 0) << r.err;

    auto checks = docSteps(c.doc, c.section);
    ASSERT_FALSE(checks.empty()) << c.doc << " has no checks after " << c.section;
    bool mainListed = false, noCommits = false;
    for (const auto& [step, comment] : checks) {
      auto [out, ok] = run(shell + "cd " + proj + " && " + step);
      ASSERT_TRUE(ok) << step << "\n" << out;
      if (step == "git branch -r") mainListed = out.find("origin/main") != std::string::npos;
      if (step == "git status -sb") noCommits = out.find("No commits yet") != std::string::npos;
    }
    std::string_view route = !mainListed ? kEmpty : noCommits ? kHasCodeNoCommits : kHasCodeCommits;
    ASSERT_EQ(route, c.route);
    auto steps = docSteps(c.doc, c.section, route);
    ASSERT_FALSE(steps.empty()) << c.doc << " has no steps after " << route;
    bool conflicted = false;
    for (const auto& [step, comment] : steps) {
      if (step.empty()) continue;
      if (text::startsWith(comment, "only when git status show") &&
          run(shell + "cd " + proj + " && git status --short").first.empty())
        continue;
      auto [out, ok] = run(shell + "cd " + proj + " && " + step);
      if (!ok && c.conflict && text::startsWith(step, "git pull --rebase")) {
        conflicted = true;
        sh(shell + "cd " + proj + " && echo both > README && git add README");
        auto [cont, continued] = run(shell + "cd " + proj + " && " + continueStep(c.doc, c.section) + " </dev/null");
        ASSERT_TRUE(continued) << cont;
        continue;
      }
      ASSERT_TRUE(ok) << step << "\n" << out;
    }
    EXPECT_EQ(conflicted, c.conflict);
    EXPECT_EQ(git(proj, "rev-parse --abbrev-ref HEAD"), "main");
    EXPECT_EQ(git(proj, "rev-parse --abbrev-ref --symbolic-full-name @{u}"), "origin/main");
    std::string bare = root_ + "/" + repo + ".git";
    EXPECT_EQ(git(bare, "rev-parse main"), git(proj, "rev-parse HEAD"));
    std::string log = git(bare, "log --format=%s main");
    if (c.folderHasCommits) {
      EXPECT_NE(log.find("app"), std::string::npos) << log;
    }
    if (c.companyHasCode) {
      EXPECT_NE(log.find("seed"), std::string::npos) << log;
    }
    EXPECT_NE(git(bare, "ls-tree --name-only main").find("app.txt"), std::string::npos);
    if (c.conflict) {
      EXPECT_EQ(git(bare, "show main:README"), "both");
    }
  }

  // The command the section gives to go on after a conflict.
  static std::string continueStep(std::string_view docName, std::string_view section) {
    std::string_view doc = skillDoc(docName);
    size_t at = doc.find("rebase --continue", doc.find(section));
    if (at == std::string_view::npos) return "false";
    size_t open = doc.rfind('`', at), close = doc.find('`', at);
    return std::string(doc.substr(open + 1, close - open - 1));
  }

  void followEveryRoute(const std::string& doc, const std::string& section) {
    const Case cases[] = {
        {doc, section, true, true, false, std::string(kHasCodeCommits)},
        {doc, section, true, true, true, std::string(kHasCodeCommits)},
        {doc, section, true, false, false, std::string(kHasCodeNoCommits)},
        {doc, section, false, true, false, std::string(kEmpty)},
    };
    int i = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.route + (c.conflict ? " (conflict)" : ""));
      connectThenFollow(c, bvtest::cat({"p", std::to_string(i++)}));
    }
  }
};

TEST_F(ConnectThenEndOnMain, TheInitDocument) {
  followEveryRoute("brixvale-init", "### Ending on `main` after connecting");
}

TEST_F(ConnectThenEndOnMain, TheMainDocument) {
  followEveryRoute("brixvale", "So after connecting, see whether the company repository has code");
}

// The notice shows the remote it kept without the password its address
// may carry; --json gives the address as git has it.
TEST_F(Init, PreviousRemoteIsShownWithoutItsPassword) {
  bareRepo("acme/empty.git");
  mkdir(dir("proj").c_str(), 0755);
  bvtest::writeFile(dir("proj/app.txt"), "app\n");
  const std::string previous = "https://ana:s3cr3t-pw@git.example/ana/app.git";
  sh(env_ + "git -C " + dir("proj") + " init -q -b main && git -C " + dir("proj") + " remote add origin " + previous);
  expectBirth();
  expectReadyResources();
  expectKey("git@github.com:acme/empty.git", "acme/empty");
  expectFirstPass();
  auto r = cli_->run({"init", "proj", "--name", "Tea Shop"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("s3cr3t-pw"), std::string::npos) << r.err;
  EXPECT_NE(
      r.err.find("your previous remote is preserved as upstream (https://ana:<redacted>@git.example/ana/app.git)"),
      std::string::npos)
      << r.err;
  EXPECT_EQ(sh(env_ + "git -C " + dir("proj") + " remote get-url upstream"), previous);
}

// A folder with an `upstream` of its own: the previous origin is kept
// beside it under the next free name, which birth and connect both name,
// in their notices and in their documents.
TEST_F(Init, PreviousOriginKeptBesideAnExistingUpstream) {
  const std::string previous = "https://example.com/ana/app.git", theirs = "https://example.com/team/app.git";
  struct Case {
    bool connect, asJSON;
  };
  const Case cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.connect ? "connect" : "birth") + (c.asJSON ? " --json" : ""));
    std::string name = bvtest::cat({"p", std::to_string(i++)}), proj = dir(name), repo = "acme/" + name;
    bareRepo(repo + ".git");
    sh(env_ + "git init -q -b main " + proj + " && cd " + proj + " && echo app > app.txt && " + env_ +
       "git remote add origin " + previous + " && " + env_ + "git remote add upstream " + theirs);
    std::vector<std::string> argv = {"init", name};
    if (c.connect) {
      backend_->on("GET", "/auth/me", Reply{200, R"({"conglomerate_id":"cg1"})"});
      backend_->on("GET", "/conglomerates/cg1/companies", Reply{200, R"({"companies":[{"id":"c1","handle":"tea"}]})"});
      backend_->on("GET", "/companies/c1", Reply{200, R"({"id":"c1","harness_version":2.9})"});
      argv.insert(argv.end(), {"--company", "tea"});
    } else {
      expectBirth();
      expectReadyResources();
      expectFirstPass();
      argv.insert(argv.end(), {"--name", "Tea Shop"});
    }
    expectKey("git@github.com:" + repo + ".git", repo);
    if (c.asJSON) argv.emplace_back("--json");
    auto r = cli_->run(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(git(proj, "remote get-url origin"), "git@github.com:" + repo + ".git");
    EXPECT_EQ(git(proj, "remote get-url upstream"), theirs);
    EXPECT_EQ(git(proj, "remote get-url upstream-2"), previous);
    if (c.asJSON) {
      EXPECT_NE(r.out.find(R"(,"upstream":")" + previous + R"(","upstream_remote":"upstream-2")"), std::string::npos)
          << r.out;
      if (c.connect) {
        EXPECT_NE(r.out.find(R"("origin":"renamed_to_upstream")"), std::string::npos) << r.out;
      }
    } else if (c.connect) {
      EXPECT_NE(r.err.find("\nYour previous remote is preserved as `upstream-2` (" + previous + ").\n"),
                std::string::npos)
          << r.err;
    } else {
      EXPECT_NE(r.err.find("\n  your previous remote is preserved as upstream-2 (" + previous + ")\n"),
                std::string::npos)
          << r.err;
    }
  }
}

TEST_F(Init, CreditGateExitsTwo) {
  const char* card =
      R"({"error":"x","kind":"credits","message":"Not enough credits","credits":1.25,"needed":2.5,"has_plan":true,"plan_past_due":false,"refill_at":"2026-12-20","auto_topup_enabled":false})";
  expectBirth(card, 402);
  auto r = cli_->run({"init", "--idea", "tea", "--no-clone"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.substr(r.err.find("✗")),
            "✗ Cannot birth a business yet: Not enough credits\n"
            "  credits: 1.2 (need 2)  plan: active  refill: 2026-12-20\n"
            "  Top up or upgrade from your dashboard, or birth your first business on the web; then re-run brixvale "
            "init.\n");

  expectBirth(card, 402);
  auto j = cli_->run({"init", "--idea", "tea", "--no-clone", "--json"});
  EXPECT_EQ(j.status, 2);
  EXPECT_EQ(
      j.out,
      R"({"auto_topup_enabled":false,"credits":1.25,"error":"founding_gate","exit_code":2,"has_plan":true,"kind":"credits","message":"Not enough credits","needed":2.5,"plan_past_due":false,"refill_at":"2026-12-20"})"
      "\n");
}

TEST_F(Init, HandleConflict) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"detail":"handle taken","suggested_handle":"tea-2"})", "handle taken (a free alternative: --handle tea-2)"},
      {R"({"detail":"handle taken","suggested_handle":null})", "handle taken"},
      // The whole message is backend text, the alternative too.
      {R"({"detail":"handle taken","suggested_handle":"tea-2 password=hunter2"})",
       "handle taken (a free alternative: --handle tea-2 password=<redacted>)"},
      {"  plain text  ", "plain text"},
      // Read leniently: a detail of the wrong type is no detail.
      {R"({"detail":5,"suggested_handle":"tea-2"})",
       R"({"detail":5,"suggested_handle":"tea-2"} (a free alternative: --handle tea-2))"},
  };
  for (const auto& [body, msg] : cases) {
    expectBirth(body, 409);
    auto r = cli_->run({"init", "--idea", "tea", "--no-clone"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(r.err.find('{')), bvtest::errorLine(msg));
  }
}

TEST_F(Init, CreateFailureIsMasked) {
  expectBirth(R"( {"detail":"nope","token":"bxv_u_secret123"} )", 500);
  auto r = cli_->run({"init", "--idea", "tea", "--no-clone"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, bvtest::errorLine(R"(backend returned status 500: {"detail":"nope","token":"<redacted>"})"));
}

TEST_F(Init, NotReadyTriggersResume) {
  expectBirth();
  backend_->on("GET", "/companies/c1/resources", Reply{200, resources("failed", "active", "active")});
  backend_->on("POST", "/companies/c1/provision", Reply{202, "accepted"});
  auto r = cli_->run({"init", "--idea", "tea", "--no-clone"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(backend_->requests().back().body, R"({"seed_repo":true})");
  EXPECT_EQ(r.err.substr(r.err.rfind("  repo ✗")),
            "  repo ✗  database ✓  site ✓\n"
            "Linked . to @tea.\n"
            "Some resources are still provisioning. Re-triggered provisioning; resume with:\n"
            "  brixvale init --company tea\n");
  EXPECT_TRUE(bvtest::exists(cli_->cwd() + "/.brixvale/project.json"));
}

// A project link that cannot be written leaves no file behind: the birth
// ends as it would (status 0), the warning is on standard error in both
// modes (the --json document stays as it is), and the resume the program
// prints works once there is room again.
TEST_F(Init, ALinkThatCannotBeWrittenLeavesNothing) {
  using Kind = bvtest::SmallFileSystem::Kind;
  struct Case {
    Kind kind;
    std::string project;  // under the small file system's folder
    bool json;
    std::string cause;
  };
  const Case cases[] = {
      {Kind::Writable, "/proj", false, "No space left on device"},
      {Kind::Writable, "/proj", true, "No space left on device"},
      {Kind::ReadOnly, "", false, "Read-only file system"},
      {Kind::ReadOnly, "", true, "Read-only file system"},
  };
  const std::string warning = "warning: failed to write .brixvale/project.json: ";
  int n = 0;
  for (const Case& c : cases) {
    const std::string mount = "mnt" + std::to_string(++n), project = mount + c.project;
    SCOPED_TRACE(project + (c.json ? " --json" : ""));
    ASSERT_EQ(mkdir(dir(mount).c_str(), 0755), 0);
    bvtest::SmallFileSystem fs(dir(mount), c.kind);
    if (!fs.unavailable().empty()) GTEST_SKIP() << fs.unavailable();
    fs.fill();
    expectBirth();
    expectReadyResources();
    expectFirstPass(false);
    std::vector<std::string> argv = {"init", project, "--idea", "tea", "--no-clone", "--paused"};
    if (c.json) argv.emplace_back("--json");
    auto r = cli_->run(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    const size_t at = r.err.find(warning);
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::string line = r.err.substr(at, r.err.find('\n', at) + 1 - at);
    EXPECT_TRUE(line.ends_with(": " + c.cause + "\n")) << line;
    if (c.json) {
      EXPECT_EQ(
          r.out,
          R"({"action":"birth","activated":false,"birth_turn":{"session_id":"s1","turn_id":"turn-1234567890","status":"running"},"branch":"","company_id":"c1","dashboard_url":"https://dash.example/tea","directory":")" +
              project +
              R"(","handle":"tea","harness_version":3,"import":false,"name":"Tea Shop","resources":{"github_repo":"active","neon_database":"active","vercel_project":"active"},"status":"paused","success":true,"website_url":"https://tea.example"})"
              "\n");
    }
    // No link, whole or cut, and no temporary file beside it.
    const std::string linkDir = dir(project) + "/.brixvale";
    EXPECT_EQ(bvtest::exists(linkDir) ? bvtest::listDir(linkDir) : std::vector<std::string>{},
              std::vector<std::string>{});
    if (c.kind == Kind::ReadOnly || c.json) continue;

    fs.freeRoom();
    backend_->on("GET", "/auth/me", Reply{200, R"({"conglomerate_id":"cg1"})"});
    backend_->on("GET", "/conglomerates/cg1/companies", Reply{200, R"({"companies":[{"id":"c1","handle":"tea"}]})"});
    expectReadyResources();
    expectKey();
    backend_->on("GET", "/companies/c1", Reply{200, R"({"id":"c1","harness_version":3})"});
    backend_->on("GET", "/companies/c1/sessions", Reply{200, R"({"sessions":[{"id":"s1"}]})"});
    auto resumed = cli_->run({"init", project, "--company", "tea", "--no-clone"});
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(bvtest::readFile(linkDir + "/project.json"),
              "{\n  \"handle\": \"tea\",\n  \"companyId\": \"c1\",\n  \"env\": \"dev\"\n}\n");
  }
}

TEST_F(Init, WaitFollowsTheFirstPassThenPulls) {
  expectBirth();
  expectReadyResources();
  expectKey();
  expectFirstPass();
  expectFollowedPass("acme/site");
  auto r = cli_->run({"init", "shop", "--idea", "tea", "--wait"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(backend_->requests().back().header("Accept"), "text/event-stream");
  // git's own lines of the pull come between ours.
  size_t followed = ownLines(r.err).find(
      "  following the first pass (turn turn-123); Ctrl-C detaches, the turn keeps running\n"
      "  first pass: running\n"
      "  first pass: completed\n");
  EXPECT_NE(followed, std::string::npos) << r.err;
  EXPECT_NE(ownLines(r.err).find("\n✓ Pulled the constitution (PITCH.md, BRAND.md, FLOW.md)\n", followed),
            std::string::npos)
      << r.err;
  for (const char* f : {"PITCH.md", "BRAND.md", "FLOW.md"}) EXPECT_TRUE(bvtest::exists(dir("shop/") + f)) << f;
  EXPECT_NE(r.err.find("Next: ask the business for a landing page or the product in the dashboard chat.\n"),
            std::string::npos);
}

// The pull after the first pass says it got the constitution only when the
// files are there: a folder on another branch pulls that branch, and a
// business that wrote nothing leaves nothing to pull.
TEST_F(Init, WaitSaysWhenThePullBroughtNoConstitution) {
  struct Case {
    std::string branch;   // the folder's branch; "" for an empty folder, cloned
    bool businessWrites;  // the business commits PITCH.md, BRAND.md and FLOW.md on main
    std::string warning;
    bool ownFiles = false;  // the folder commits three files of its own by those names
  };
  const std::string onMaster =
      "warning: the pull on branch master did not bring PITCH.md, BRAND.md and FLOW.md: the business writes them "
      "on main; end on main as \"Ending on `main` after a birth from another branch\" in the brixvale-init skill "
      "says\n";
  const Case cases[] = {
      {"master", true, onMaster},
      {"master", true, onMaster, true},
      {"", false,
       "warning: the pull on branch main did not bring PITCH.md, BRAND.md and FLOW.md; the first pass may not have "
       "written them yet: git pull --rebase later\n"},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.branch + (c.ownFiles ? " with files of its own" : ""));
    std::string name = bvtest::cat({"p", std::to_string(i++)}), repo = "acme/" + name;
    bareRepo(repo + ".git");
    if (c.branch.empty()) {
      sh(env_ + "git -C " + root_ + "/" + repo + ".git fetch -q " + root_ + "/acme/site.git main:main");
    } else {
      const std::string files = c.ownFiles ? "app.txt PITCH.md BRAND.md FLOW.md" : "app.txt";
      sh(env_ + "git init -q -b " + c.branch + " " + dir(name) + " && cd " + dir(name) + " && for f in " + files +
         "; do echo mine > $f; done && " + env_ + "git add . && " + env_ + "git commit -qm app");
    }
    expectBirth();
    expectReadyResources();
    expectKey("git@github.com:" + repo + ".git", repo);
    expectFirstPass();
    expectFollowedPass(c.businessWrites ? repo : "");
    auto r = cli_->run({"init", name, "--idea", "tea", "--wait"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("✓ Pulled the constitution"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\n" + c.warning), std::string::npos) << r.err;
    EXPECT_EQ(bvtest::exists(dir(name + "/PITCH.md")), c.ownFiles);
  }
  EXPECT_NE(initDoc().find("\n### Ending on `main` after a birth from another branch\n"), std::string_view::npos);
}

// Names, addresses and the status texts of the first pass reach the
// terminal with their controls and format characters made visible, and
// with their secrets masked, the credit card's too.
TEST_F(Init, BackendTextCannotDriveTheTerminal) {
  const std::string c = bvtest::kControlsJSON, shown = bvtest::kControlsShown, s = bvtest::kSecrets;
  const std::string company = R"({"id":"c1","name":")" + c +
                              R"(","handle":"tea","status":"paused",)"
                              R"("website_url":"https://tea.example/)" +
                              c + R"("})";
  const std::string secretCompany = R"({"id":"c1","name":")" + s +
                                    R"(","handle":"tea","status":"paused",)"
                                    R"("website_url":"https://tea.example/?)" +
                                    s + R"(","dashboard_url":"https://dash.example/?)" + s + R"("})";
  const std::string card =
      R"({"kind":"credits","message":")" + s + R"(","credits":1,"needed":2,"refill_at":")" + s + R"("})";
  struct {
    std::vector<std::string> args;
    std::string company;                  // empty: the birth meets the credit card
    Reply birthTurn, activation, stream;  // status 0: not asked for
    std::string lines;
  } cases[] = {
      {{"init", "--idea", "tea", "--no-clone"},
       company,
       Reply{200, R"({"skipped":")" + c + R"("})"},
       Reply{500, R"({"detail":")" + c + R"("})"},
       {0, ""},
       "✓ Born @tea (v3): " + shown + "\n  repo ✓  database ✓  site ✓\n  first pass skipped: " + shown +
           "\n  not activated (stays paused): " + shown +
           "\n  repo ✓  database ✓  site ✓\n"
           "✓ Linked . to @tea (.brixvale/project.json: commit it to share the link)\n"
           "  site:      https://tea.example/" +
           shown + "\n"},
      {{"init", "--idea", "tea", "--no-clone", "--paused"},
       company,
       Reply{500, bvtest::kControls},
       {0, ""},
       {0, ""},
       "  first pass not started: " + shown + "\n"},
      {{"init", "--idea", "tea", "--no-clone", "--paused", "--wait"},
       company,
       Reply{200, R"({"session":{"id":"s1"},"turn":{"id":")" + c + R"(","status":"running"}})"},
       {0, ""},
       Reply{200, "event: turn\ndata: {\"id\":\"" + c + "\",\"status\":\"" + c + "\"}\n\n", {}, "text/event-stream"},
       "(turn A\\x1b[31mB\\x1b)\n  following the first pass (turn A\\x1b[31mB\\x1b); Ctrl-C detaches, the turn keeps running\n"
       "  first pass: " +
           shown + "\n"},
      {{"init", "--idea", "tea", "--no-clone"},
       secretCompany,
       Reply{200, R"({"skipped":")" + s + R"("})"},
       Reply{500, R"({"detail":")" + s + R"("})"},
       {0, ""},
       "  first pass skipped: "},
      {{"init", "--idea", "tea", "--no-clone", "--paused", "--wait"},
       secretCompany,
       Reply{200, R"({"session":{"id":"s1"},"turn":{"id":")" + s + R"(","status":"running"}})"},
       {0, ""},
       Reply{200, "event: turn\ndata: {\"id\":\"" + s + "\",\"status\":\"" + s + "\"}\n\n", {}, "text/event-stream"},
       "  first pass: "},
      {{"init", "--idea", "tea", "--no-clone"}, "", {0, ""}, {0, ""}, {0, ""}, "✗ Cannot birth a business yet: "},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.args.back() + " " + tc.lines);
    std::string cwd = cli_->cwd();
    bvtest::removeAll(cwd + "/.brixvale");
    if (tc.company.empty()) {
      expectBirth(card, 402);
    } else {
      expectBirth(tc.company);
      expectReadyResources();
      backend_->on("POST", "/companies/c1/birth-turn", tc.birthTurn);
    }
    if (tc.activation.status != 0) backend_->on("PUT", "/companies/c1", tc.activation);
    if (tc.stream.status != 0) backend_->on("GET", "/sessions/s1/stream", tc.stream);
    auto r = cli_->run(tc.args);
    EXPECT_EQ(r.status, tc.company.empty() ? 2 : 0) << r.err;
    EXPECT_NE(r.err.find(tc.lines), std::string::npos) << r.err;
    EXPECT_EQ(bvtest::rawControl(r.err + r.out), "");
    EXPECT_EQ(bvtest::shownSecret(r.out + r.err), "") << r.out << r.err;
  }
}

// A refusal quoted whole, for want of a "detail", has its secrets masked as
// every quoted reply does.
TEST_F(Init, QuotedRefusalsHideSecrets) {
  for (bool asJSON : {false, true}) {
    SCOPED_TRACE(asJSON);
    bvtest::removeAll(cli_->cwd() + "/.brixvale");
    expectBirth();
    expectReadyResources();
    backend_->on("POST", "/companies/c1/birth-turn",
                 Reply{500, R"({"error":"no","token":"bxv_u_LEAKONE","api_key":"LEAKTWO"})"});
    backend_->on("PUT", "/companies/c1",
                 Reply{502, "upstream said: Authorization: Bearer LEAKTHREE", {}, "text/plain"});
    std::vector<std::string> argv = {"init", "--idea", "tea", "--no-clone"};
    if (asJSON) argv.emplace_back("--json");
    auto r = cli_->run(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(R"(  first pass not started: {"error":"no","token":"<redacted>","api_key":"<redacted>"})"),
              std::string::npos)
        << r.err;
    EXPECT_EQ((r.out + r.err).find("LEAK"), std::string::npos) << r.out << r.err;
  }
}

TEST_F(Init, RefusalsBeforeAnyRequest) {
  bvtest::writeFile(cli_->cwd() + "/file", "x");
  struct Case {
    std::vector<std::string> argv;
    std::string error;
  };
  const Case cases[] = {
      {{"init", "--company=", "--idea", "x"}, "--company needs a handle or an id: brixvale init --company <handle|id>"},
      {{"init", "--company", "tea", "--description="},
       "pass either birth flags (--idea, --name, --handle) or --company (to connect an existing business), not both"},
      {{"init", "empty-dir"},
       "--idea is required for an empty directory: the business has nothing else to read. Run brixvale init inside a "
       "project folder to birth it from the code instead."},
      // Unicode white space is blank too.
      {{"init", "empty-dir", "--idea", "\u3000\u00a0", "--description", "\u2003", "--name", "\u205f "},
       "--idea is required for an empty directory: the business has nothing else to read. Run brixvale init inside a "
       "project folder to birth it from the code instead."},
      {{"init", "--handle", "-x"}, "--handle \"-x\" cannot start or end with a hyphen"},
  };
  for (const Case& c : cases) {
    auto r = cli_->run(c.argv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, bvtest::errorLine(c.error));
  }
  ASSERT_TRUE(config::writeProjectLink(cli_->cwd(), {"old", "", "dev"}));
  auto linked = cli_->run({"init", "--idea", "x"});
  EXPECT_EQ(linked.err, R"({"error":". is already linked to @old; connect/resume with: brixvale init --company old"})"
                        "\n");

  ASSERT_EQ(unlink((cli_->cwd() + "/.brixvale/project.json").c_str()), 0);
  ASSERT_EQ(mkfifo((cli_->cwd() + "/.brixvale/project.json").c_str(), 0644), 0);
  auto fifo = cli_->run({"init", "--idea", "x"});
  EXPECT_EQ(fifo.status, 1);
  EXPECT_EQ(fifo.err, bvtest::errorLine("open .brixvale/project.json: not a regular file"));
}

TEST_F(Init, ConnectClonesByHandleAndWiresByID) {
  auto expectList = [&] {
    backend_->on("GET", "/auth/me", Reply{200, R"({"conglomerate_id":"cg1"})"});
    backend_->on("GET", "/conglomerates/cg1/companies",
                 Reply{200, R"({"companies":[{"id":"c0","handle":"other"},{"id":"c1","handle":"tea"}]})"});
  };
  expectList();
  expectReadyResources();
  expectKey();
  backend_->on("GET", "/companies/c1", Reply{200, R"({"id":"c1","harness_version":3})"});
  backend_->on("GET", "/companies/c1/sessions", Reply{200, R"({"sessions":[{"id":"s0"}]})"});
  auto r = cli_->run({"init", "shop", "--company", "tea"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(backend_->requests()[1].header("Brixvale-Company"), "tea");
  EXPECT_TRUE(bvtest::exists(dir("shop/README")));
  EXPECT_EQ(ownLines(r.err.substr(r.err.find("✓ Connected"))),
            "✓ Connected @tea (clone)\n✓ Linked shop to @tea (.brixvale/project.json — commit it to share the link)\n");

  // Again, by id, in the now linked repository: the wire path.
  expectList();
  expectKey();
  backend_->on("GET", "/companies/c1", Reply{200, R"({"id":"c1","harness_version":2.9})"});
  auto j = cli_->run({"init", "shop", "--company", "c1", "--json"});
  ASSERT_EQ(j.status, 0) << j.err;
  EXPECT_EQ(
      j.out,
      R"({"action":"connect","activated":false,"company_id":"c1","directory":"shop","handle":"tea","key_path":")" +
          keyPath() +
          R"(","linked":true,"origin":"unchanged"})"
          "\n");

  // A company that never ran gets its first pass; a sessions reply that is
  // no sessions record starts nothing.
  expectList();
  expectKey();
  backend_->on("GET", "/companies/c1", Reply{200, R"({"id":"c1","harness_version":3})"});
  backend_->on("GET", "/companies/c1/sessions", Reply{200, R"({"sessions":[]})"});
  expectFirstPass();
  auto first = cli_->run({"init", "shop", "--company", "tea", "--json"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find(
                R"("activated":true,"birth_turn":{"session_id":"s1","turn_id":"turn-1234567890","status":"running"},)"),
            std::string::npos)
      << first.out;
  expectList();
  expectKey();
  backend_->on("GET", "/companies/c1", Reply{200, R"({"id":"c1","harness_version":3})"});
  backend_->on("GET", "/companies/c1/sessions", Reply{200, "[]"});
  auto none = cli_->run({"init", "shop", "--company", "tea", "--json"});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out.find("birth_turn"), std::string::npos) << none.out;
}

TEST_F(Init, ConnectFirstPassReplies) {
  sh(env_ + "git init -q " + dir("shop"));
  const std::pair<std::string, std::string> cases[] = {
      {R"({"session":{"id":"s1"},"turn":{"id":"t1","status":"queued"}})",
       R"({"session_id":"s1","turn_id":"t1","status":"queued"})"},
      {R"({"skipped":"already ran"})", R"({"skipped":"already ran"})"},
      {"null", "{}"},
      {R"({"session":"s1"})", R"({"error":"unreadable birth-turn response"})"},
      {R"({"turn":{"id":7}})", R"({"error":"unreadable birth-turn response"})"},
      {"<html>", R"({"error":"unreadable birth-turn response"})"},
  };
  for (const auto& [reply, want] : cases) {
    backend_->on("GET", "/auth/me", Reply{200, R"({"conglomerate_id":"cg1"})"});
    backend_->on("GET", "/conglomerates/cg1/companies", Reply{200, R"({"companies":[{"id":"c1","handle":"tea"}]})"});
    expectKey();
    backend_->on("GET", "/companies/c1", Reply{200, R"({"harness_version":3})"});
    backend_->on("GET", "/companies/c1/sessions", Reply{200, "{}"});
    backend_->on("POST", "/companies/c1/birth-turn", Reply{200, reply});
    auto r = cli_->run({"init", "shop", "--company", "tea", "--json", "--paused"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(R"("birth_turn":)" + want + ","), std::string::npos) << reply << "\n" << r.out;
  }
}

// A refusal naming the company gives its handle, from the backend, masked.
TEST_F(Init, ConnectRefusalHidesTheHandlesSecrets) {
  const std::string handle = "password=" + std::string(bvtest::kSecretParts[0]);
  backend_->on("GET", "/auth/me", Reply{200, R"({"conglomerate_id":"cg1"})"});
  backend_->on("GET", "/conglomerates/cg1/companies",
               Reply{200, R"({"companies":[{"id":"c1","handle":")" + handle + R"("}]})"});
  mkdir(dir("loose").c_str(), 0755);
  bvtest::writeFile(dir("loose/a.txt"), "a");
  auto r = cli_->run({"init", "loose", "--company", "c1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("loose is not empty and not linked to @"), std::string::npos) << r.err;
  EXPECT_EQ(bvtest::shownSecret(r.out + r.err), "") << r.out << r.err;
}

TEST_F(Init, ConnectRefusals) {
  backend_->on("GET", "/auth/me", Reply{200, R"({"conglomerate_id":"cg1"})"}, 3);
  backend_->on("GET", "/conglomerates/cg1/companies", Reply{200, R"({"companies":[{"id":"c1","handle":"tea"}]})"}, 3);
  auto missing = cli_->run({"init", "--company", "TEA"});
  EXPECT_EQ(missing.err, R"j({"error":"no company \"TEA\" found in your conglomerate (not found or not owned)"})j"
                         "\n");
  ASSERT_TRUE(config::writeProjectLink(dir("linked"), {"other", "c9", "dev"}));
  auto linked = cli_->run({"init", "linked", "--company", "tea"});
  EXPECT_EQ(linked.err,
            R"({"error":".brixvale/project.json already links this directory to @other; refusing to overwrite"})"
            "\n");
  bvtest::writeFile(dir("loose"), "");
  unlink(dir("loose").c_str());
  mkdir(dir("loose").c_str(), 0755);
  bvtest::writeFile(dir("loose/a.txt"), "a");
  auto loose = cli_->run({"init", "loose", "--company", "tea"});
  EXPECT_EQ(
      loose.err,
      R"({"error":"loose is not empty and not linked to @tea; connect into an empty directory, or pass --no-clone to wire this folder"})"
      "\n");
}

}  // namespace
