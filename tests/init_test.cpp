// `init`: validation, project link, birth (clone, import, refusals, not
// ready, --json, --wait) and connect.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tuple>
#include <utility>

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

// The three files the first pass writes.
constexpr const char* kConstitution = "PITCH.md BRAND.md FLOW.md";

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
  /// The birth of the folder proj, pushed into the empty repository acme/empty.
  bvtest::Result birthIntoEmpty() {
    expectBirth();
    expectReadyResources();
    expectKey("git@github.com:acme/empty.git", "acme/empty");
    expectFirstPass();
    return cli_->run({"init", "proj", "--name", "Tea Shop"});
  }
  /// The business writes `files` (its constitution) on `main` of <repo>.git.
  void businessWritesConstitution(const std::string& repo, const std::string& files = kConstitution) {
    std::string biz = root_ + "/biz-" + std::to_string(++businessClones_);
    sh(env_ + "git clone -q " + root_ + "/" + repo + ".git " + biz + " 2>&1 && cd " + biz + " && " + env_ +
       "git checkout -q -B main && for f in " + files + "; do echo business > $f; done && " + env_ + "git add . && " +
       env_ + "git commit -qm constitution && " + env_ + "git push -q origin main 2>&1");
  }
  /// The first pass of expectFirstPass is followed to its end, while the
  /// business writes `files` on `main` of <repo>.git unless `repo` is empty.
  void expectFollowedPass(const std::string& repo, const std::string& files = kConstitution) {
    backend_->on("GET", "/sessions/s1/stream", [this, repo, files](const bvtest::Request&) {
      if (!repo.empty()) businessWritesConstitution(repo, files);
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

// A git configuration with no `main` anywhere: git's default branch is
// another one, and with `noUser` git refuses to commit (the user has set
// no name and email, and git guesses none).
std::string gitconfigWithoutMain(bool noUser = false) {
  return std::string(noUser ? "[user]\n\tuseConfigOnly = true\n"
                            : "[user]\n\tname = Test\n\temail = test@example.com\n") +
         "[init]\n\tdefaultBranch = trunk\n";
}

// Where the documents send a folder to end on `main`: the checks after
// connecting, which lead to one of three blocks, and the steps after a
// birth from another branch (the main document gives those in a sentence,
// and its checks after connecting lead the same way).
struct Doc {
  const char* testName;
  std::string_view name, connect, fromAnotherBranch;
};
constexpr Doc kDocs[] = {
    {"TheInitDocument", "brixvale-init", "### Ending on `main` after connecting",
     "### Ending on `main` after a birth from another branch"},
    {"TheMainDocument", "brixvale", "So after connecting, see whether the company repository has code", ""},
};

// The documents' steps for ending on `main`, run as written by an agent
// after a real birth or connect against a bare remote: conditional lines as
// their comments say, a rebase that stops on a conflict answered until it
// ends, files of the folder's own that the repository holds too moved aside
// and brought back, and no editor to answer. Every commit the folder had
// ends on the remote's `main`.
class EndOnMain : public Init {
 protected:
  static constexpr std::string_view kHasCodeNoCommits = "The repository has code and your branch has no commits:";
  static constexpr std::string_view kHasCodeCommits = "The repository has code and your branch has commits";
  static constexpr std::string_view kEmpty = "The repository is empty";
  static constexpr std::string_view kAfterAStop = "only when the line above stopped";

  /// The folder `name`, whose company repository is acme/<name>.git.
  void useFolder(const std::string& name) {
    name_ = name;
    proj_ = dir(name);
    bare_ = root_ + "/acme/" + name + ".git";
    bareRepo("acme/" + name + ".git");
    shell_ = "export EDITOR=false VISUAL=false";
    for (const auto& [key, value] : worldEnv()) shell_ += " " + key + "='" + value + "'";
    shell_ += "; unset GIT_EDITOR; ";
  }
  /// The company repository gets the seed's history as `branch`.
  void companyHas(const std::string& branch) {
    sh(env_ + "git -C " + bare_ + " fetch -q " + root_ + "/acme/site.git main:" + branch);
  }
  // A shell command's output, and whether it exited 0.
  std::pair<std::string, bool> run(const std::string& command) {
    std::string out;
    FILE* p = popen((shell_ + command + " 2>&1").c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    return {out, pclose(p) == 0};
  }
  std::pair<std::string, bool> inFolder(const std::string& command) { return run("cd " + proj_ + " && " + command); }

  void connect() {
    backend_->on("GET", "/auth/me", Reply{200, R"({"conglomerate_id":"cg1"})"});
    backend_->on("GET", "/conglomerates/cg1/companies", Reply{200, R"({"companies":[{"id":"c1","handle":"tea"}]})"});
    backend_->on("GET", "/companies/c1", Reply{200, R"({"id":"c1","harness_version":2.9})"});
    expectKey("git@github.com:acme/" + name_ + ".git", "acme/" + name_);
    auto r = cli_->run({"init", name_, "--company", "tea"});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  /// The subjects of every commit on the folder's branches.
  std::vector<std::string> folderCommits() {
    std::string log = inFolder("git log --branches --format=%s").first;
    return log.empty() ? std::vector<std::string>{} : text::split(text::trimSpace(log), "\n");
  }

  // The checks after connecting, then the block they lead to.
  void walkAfterConnecting(const Doc& d) {
    auto checks = docSteps(d.name, d.connect);
    ASSERT_FALSE(checks.empty()) << d.name << " has no checks after " << d.connect;
    walk(d.name, d.connect, checks);
    route_ = !mainListed_ ? kEmpty : noCommits_ ? kHasCodeNoCommits : kHasCodeCommits;
    auto steps = docSteps(d.name, d.connect, route_);
    ASSERT_FALSE(steps.empty()) << d.name << " has no steps after " << route_;
    walk(d.name, d.connect, steps);
  }

  void walk(std::string_view doc, std::string_view section,
            const std::vector<std::pair<std::string, std::string>>& steps) {
    bool stopped = false;  // the line before stopped where the next says what follows
    for (size_t i = 0; i < steps.size(); i++) {
      const auto& [step, comment] = steps[i];
      if (step.empty()) continue;
      bool afterAStop = std::exchange(stopped, false);
      if (text::startsWith(comment, kAfterAStop) && !afterAStop) continue;
      if (text::startsWith(comment, "only when git status show") && inFolder("git status --short").first.empty())
        continue;
      if (text::startsWith(comment, "only when origin/main was listed") && !mainListed_) continue;
      auto [out, ok] = inFolder(step);
      if (!ok && rebaseStopped()) {
        answerRebase(doc, section);
        std::tie(out, ok) = inFolder(step);
      } else if (!ok && out.find("untracked working tree files would be overwritten") != std::string::npos) {
        std::tie(out, ok) = moveAsideAndRun(step, out);
      } else if (!ok && i + 1 < steps.size() && text::startsWith(steps[i + 1].second, kAfterAStop)) {
        stopped = true;
        ++stops_;
        continue;
      }
      ASSERT_TRUE(ok) << step << "\n" << out;
      if (step == "git branch -r") mainListed_ = out.find("origin/main") != std::string::npos;
      if (step == "git status -sb") noCommits_ = out.find("No commits yet") != std::string::npos;
    }
  }

  bool rebaseStopped() {
    return bvtest::exists(proj_ + "/.git/rebase-merge") || bvtest::exists(proj_ + "/.git/rebase-apply");
  }
  // Each stop of the rebase answered as the section says, to its end: the
  // file fixed, added, and the rebase continued with no editor.
  void answerRebase(std::string_view doc, std::string_view section) {
    std::string said = sectionText(doc, section);
    size_t at = said.find("rebase --continue");
    ASSERT_NE(at, std::string::npos) << doc << ": no way on after a conflict";
    size_t open = said.rfind('`', at), close = said.find('`', at);
    const std::string next = said.substr(open + 1, close - open - 1);
    for (int i = 0; i < 5 && rebaseStopped(); i++) {
      // Each answer differs from the last, so that no commit is left empty.
      ++conflicts_;
      inFolder("for f in $(git diff --name-only --diff-filter=U); do echo both " + std::to_string(conflicts_) +
               " > \"$f\"; done && git add -A");
      inFolder(next + " </dev/null");
    }
    ASSERT_FALSE(rebaseStopped());
    if (conflicts_ > 1) {
      EXPECT_NE(said.find("until the rebase ends"), std::string::npos) << doc << " says nothing of a second stop";
    }
  }
  // The section's text, to the next heading.
  static std::string sectionText(std::string_view doc, std::string_view section) {
    std::string_view all = skillDoc(doc);
    size_t from = all.find(section), to = all.find("\n#", from + section.size());
    return std::string(all.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from));
  }
  // The step stopped on files of the folder's own that the repository
  // holds too: moved aside, the step run again, and brought back.
  std::pair<std::string, bool> moveAsideAndRun(const std::string& step, const std::string& out) {
    std::string names;
    for (const std::string& line : text::split(out, "\n"))
      if (text::startsWith(line, "\t")) names.append(" ").append(line, 1);
    inFolder("for f in" + names + "; do mv \"$f\" \"$f.aside\"; done");
    auto again = inFolder(step);
    inFolder("for f in" + names + "; do mv \"$f.aside\" \"$f\"; done");
    movedAside_ = !names.empty();
    return again;
  }

  void expectEveryCommitOnMain(const std::vector<std::string>& commits) {
    EXPECT_EQ(git(proj_, "rev-parse --abbrev-ref HEAD"), "main");
    EXPECT_EQ(git(proj_, "rev-parse --abbrev-ref --symbolic-full-name @{u}"), "origin/main");
    EXPECT_EQ(git(bare_, "rev-parse main"), git(proj_, "rev-parse HEAD"));
    const std::string log = "\n" + git(bare_, "log --format=%s main") + "\n";
    for (const std::string& c : commits) EXPECT_NE(log.find("\n" + c + "\n"), std::string::npos) << c << log;
  }

  std::string name_, proj_, bare_, shell_;
  std::string_view route_;
  bool mainListed_ = false, noCommits_ = false, movedAside_ = false;
  int stops_ = 0, conflicts_ = 0;
};

// Folders that `main` (A, B) and `dev` (A, C) share, on `dev`.
constexpr const char* kMainAndDev =
    "echo a > a && git add a && git commit -qm A && echo b > b && git add b && git commit -qm B && "
    "git checkout -qb dev HEAD~1 && echo c > c && git add c && git commit -qm C";

// A birth from a folder on `master` pushes `master` and says so in its
// summary; the steps the init document gives for that summary end on
// `main`, whether or not the business has pushed a `main` of its own by
// then, and whether or not the folder has one.
class InitFromAnotherBranch : public EndOnMain {
 protected:
  static constexpr std::string_view kSummaryRow = "code:      pushed (branch master); the first pass reads it";

  void birthThenFollowTheDocument(bool businessHasMain, bool folderHasMain) {
    useFolder("proj");
    if (folderHasMain)
      sh(shell_ + "git init -q -b main " + proj_ + " && cd " + proj_ + " && " + kMainAndDev +
         " && git branch -m master");
    else
      sh(shell_ + "git init -q -b master " + proj_ + " && cd " + proj_ +
         " && echo app > app.txt && git add app.txt && git commit -qm app");
    const auto commits = folderCommits();
    expectBirth();
    expectReadyResources();
    expectKey("git@github.com:acme/proj.git", "acme/proj");
    expectFirstPass(false);
    auto r = cli_->run({"init", "proj", "--name", "Tea Shop", "--handle", "tea", "--paused"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(r.err.find("\n  " + std::string(kSummaryRow) + "\n"), std::string::npos) << r.err;
    EXPECT_NE(initDoc().find("`" + std::string(kSummaryRow) + "`"), std::string_view::npos)
        << "the document quotes another summary row";
    if (businessHasMain)
      sh(shell_ + "git clone -q " + bare_ + " " + root_ + "/biz && cd " + root_ +
         "/biz && git checkout -q -b main && echo pitch > PITCH.md && git add PITCH.md && git commit -qm pitch && "
         "git push -q origin main 2>&1");

    auto steps = initDocSteps(kDocs[0].fromAnotherBranch);
    ASSERT_FALSE(steps.empty()) << "the init document has no steps for a birth from another branch";
    walk(kDocs[0].name, kDocs[0].fromAnotherBranch, steps);
    EXPECT_EQ(mainListed_, businessHasMain);
    EXPECT_EQ(stops_, folderHasMain ? 1 : 0);
    expectEveryCommitOnMain(commits);
    EXPECT_NE(git(bare_, "ls-tree --name-only main").find(businessHasMain ? "PITCH.md" : ""), std::string::npos);
  }
};

TEST_F(InitFromAnotherBranch, NoMainOnTheCompanyRepository) { birthThenFollowTheDocument(false, false); }

TEST_F(InitFromAnotherBranch, TheBusinessPushedMainFirst) { birthThenFollowTheDocument(true, false); }

TEST_F(InitFromAnotherBranch, TheFolderHasAMainOfItsOwn) { birthThenFollowTheDocument(true, true); }

// After connecting, the documents route a folder to `main` by what the
// company repository and the folder's branch hold. Each case is a test of
// its own, so that each stays short on a loaded machine and ctest may run
// them side by side (each has its own folders, remote and backend).
struct ConnectCase {
  const char* name;
  const char* company;  // the branch the company repository has; "" for none
  const char* branch;   // the folder's first branch
  const char* folder;   // the commands that make the folder, run in it
  std::string_view route;
  int stops, conflicts;
};
const ConnectCase kConnectCases[] = {
    // A main of its own beside the branch it is on: `git branch -M main`
    // would leave B on no branch.
    {"CodeAndAMainOfItsOwn", "main", "main", kMainAndDev, "The repository has code and your branch has commits", 1, 0},
    // Two commits that each conflict with the business's: the rebase stops twice.
    {"TwoConflictingCommits", "main", "master",
     "echo app > app.txt && echo one > README && git add . && git commit -qm one && echo two > README && "
     "git commit -qam two",
     "The repository has code and your branch has commits", 0, 2},
    {"EmptyAndAMainOfItsOwn", "", "main", kMainAndDev, "The repository is empty", 1, 0},
};

// gtest names a case by this printer when a test fails.
void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }  // NOLINT(readability-identifier-naming)

class ConnectThenEndOnMain : public EndOnMain, public ::testing::WithParamInterface<std::tuple<size_t, ConnectCase>> {};

TEST_P(ConnectThenEndOnMain, EveryCommitEndsOnMain) {
  const auto& [doc, c] = GetParam();
  useFolder("p");
  if (*c.company) companyHas(c.company);
  sh(shell_ + "git init -q -b " + c.branch + " " + proj_ + " && cd " + proj_ + " && " + c.folder);
  const auto commits = folderCommits();
  connect();
  walkAfterConnecting(kDocs[doc]);
  EXPECT_EQ(route_, c.route);
  EXPECT_EQ(stops_, c.stops);
  EXPECT_EQ(conflicts_, c.conflicts);
  expectEveryCommitOnMain(commits);
  if (c.conflicts > 0) {
    EXPECT_EQ(git(bare_, "show main:README"), "both " + std::to_string(c.conflicts));
  }
}

INSTANTIATE_TEST_SUITE_P(, ConnectThenEndOnMain,
                         ::testing::Combine(::testing::Values(size_t{0}, size_t{1}),
                                            ::testing::ValuesIn(kConnectCases)),
                         [](const auto& info) {
                           return std::string(kDocs[std::get<0>(info.param)].testName) + std::get<1>(info.param).name;
                         });

// A birth that ended before the code was on `main`, resumed as its ending
// says, then ended on `main` as each document says.
class BirthThenEndOnMain : public EndOnMain, public ::testing::WithParamInterface<size_t> {
 protected:
  static constexpr const char* kPrevious = "https://example.com/ana/app.git";

  /// A folder on `master` with a commit and an origin of its own.
  void folderOnMaster() {
    sh(shell_ + "git init -q -b master " + proj_ + " && cd " + proj_ +
       " && echo app > app.txt && git add . && git commit -qm app && git remote add origin " + kPrevious);
  }
  void expectKeyOfFolder() { expectKey("git@github.com:acme/" + name_ + ".git", "acme/" + name_); }
};

// The code went up on `master`, then the site failed: the ending names the
// branch and the remote the previous origin went to.
TEST_P(BirthThenEndOnMain, StillProvisioningAfterPushingMaster) {
  const Doc& d = kDocs[GetParam()];
  useFolder("p");
  folderOnMaster();
  const auto commits = folderCommits();
  expectBirth();
  backend_->on("GET", "/companies/c1/resources", Reply{200, resources("active", "active", "failed")});
  backend_->on("POST", "/companies/c1/provision", Reply{202, "{}"});
  expectKeyOfFolder();
  auto r = cli_->run({"init", "p", "--name", "Tea Shop"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\n  repo ✓  database ✓  site ✗\n"
                       "  code:      pushed (branch master); only main deploys: end on main once connected\n"
                       "  your previous remote is preserved as upstream (" +
                       std::string(kPrevious) + ")\nLinked p to @tea.\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(skillDoc(d.name).find("a `code:` line"), std::string_view::npos) << d.name << " routes no code line";
  connect();
  if (d.fromAnotherBranch.empty()) walkAfterConnecting(d);
  else walk(d.name, d.fromAnotherBranch, docSteps(d.name, d.fromAnotherBranch));
  expectEveryCommitOnMain(commits);
  EXPECT_EQ(git(proj_, "remote get-url upstream"), kPrevious);
}

// The company repository refused the push: the error line names the
// remote the previous origin went to, and the code ends on `main`.
TEST_P(BirthThenEndOnMain, PushRefused) {
  const Doc& d = kDocs[GetParam()];
  useFolder("p");
  companyHas("master");
  folderOnMaster();
  const auto commits = folderCommits();
  expectBirth();
  expectReadyResources();
  expectKeyOfFolder();
  auto r = cli_->run({"init", "p", "--name", "Tea Shop"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.ends_with(
      bvtest::errorLine("repo was provisioned but getting the code in place failed: git push failed: exit status 1; "
                        "your previous remote is preserved as upstream (" +
                        std::string(kPrevious) + ")")))
      << r.err;
  connect();
  walkAfterConnecting(d);
  EXPECT_EQ(route_, kEmpty);
  expectEveryCommitOnMain(commits);
}

// git knows no user: the first commit fails and leaves the files staged
// in a repository on `main`. Once the user has a name, and the business
// has written `main` (a README beside the folder's own), the resumed
// connect ends on `main` with the folder's files.
TEST_P(BirthThenEndOnMain, NoUserName) {
  const Doc& d = kDocs[GetParam()];
  useFolder("p");
  bvtest::writeFile(gitconfig_, gitconfigWithoutMain(true));
  ASSERT_EQ(mkdir(proj_.c_str(), 0755), 0);
  bvtest::writeFile(proj_ + "/app.txt", "app\n");
  bvtest::writeFile(proj_ + "/README", "mine\n");
  expectBirth();
  expectReadyResources();
  expectKeyOfFolder();
  auto r = cli_->run({"init", "p", "--name", "Tea Shop"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("git commit failed (is git user.name/user.email configured?)"), std::string::npos) << r.err;
  bvtest::writeFile(gitconfig_, gitconfigWithoutMain());
  companyHas("main");
  connect();
  walkAfterConnecting(d);
  EXPECT_EQ(route_, kHasCodeNoCommits);
  EXPECT_TRUE(movedAside_);
  expectEveryCommitOnMain({});
  EXPECT_EQ(git(bare_, "show main:README"), "mine");
  EXPECT_NE(git(bare_, "ls-tree --name-only main").find("app.txt"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(, BirthThenEndOnMain, ::testing::Values(size_t{0}, size_t{1}),
                         [](const auto& info) { return std::string(kDocs[info.param].testName); });

// The notice shows the remote it kept without the password its address
// may carry; --json gives the address as git has it.
TEST_F(Init, PreviousRemoteIsShownWithoutItsPassword) {
  bareRepo("acme/empty.git");
  mkdir(dir("proj").c_str(), 0755);
  bvtest::writeFile(dir("proj/app.txt"), "app\n");
  const std::string previous = "https://ana:s3cr3t-pw@git.example/ana/app.git";
  sh(env_ + "git -C " + dir("proj") + " init -q -b main && git -C " + dir("proj") + " remote add origin " + previous);
  auto r = birthIntoEmpty();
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

// A connect that fails after origin was renamed still says where the
// previous remote went: the link file cannot be written through a symbolic
// link, whoever runs it.
TEST_F(Init, ConnectFailingAfterTheRenameNamesTheKeptRemote) {
  const std::string previous = "https://example.com/ana/app.git";
  for (bool asJSON : {false, true}) {
    SCOPED_TRACE(asJSON ? "--json" : "text");
    const std::string name = asJSON ? "linkfail-json" : "linkfail", proj = dir(name), repo = "acme/" + name;
    bareRepo(repo + ".git");
    sh(env_ + "git init -q -b main " + proj + " && cd " + proj + " && echo app > app.txt && " + env_ +
       "git remote add origin " + previous + " && ln -s " + proj + "/nowhere .brixvale");
    backend_->on("GET", "/auth/me", Reply{200, R"({"conglomerate_id":"cg1"})"});
    backend_->on("GET", "/conglomerates/cg1/companies", Reply{200, R"({"companies":[{"id":"c1","handle":"tea"}]})"});
    expectKey("git@github.com:" + repo + ".git", repo);
    std::vector<std::string> argv = {"init", name, "--company", "tea"};
    if (asJSON) argv.emplace_back("--json");
    auto r = cli_->run(argv);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("connected but failed to write .brixvale/project.json: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; your previous remote is preserved as upstream (" + previous + ")\"}"), std::string::npos)
        << r.err;
    EXPECT_EQ(git(proj, "remote get-url upstream"), previous);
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
      // The message is backend text; the alternative is a handle, masked by value alone.
      {R"({"detail":"handle taken password=hunter2","suggested_handle":"tea-2 password=hunter2 bxv_c_abc"})",
       "handle taken password=<redacted> (a free alternative: --handle tea-2 password=hunter2 bxv_c_<redacted>)"},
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

// The pull after the first pass says it got the constitution only when it
// brought all three files: a folder on another branch pulls that branch, a
// business that wrote nothing or only two of them leaves them to pull later.
// Each case is a test of its own, short on a loaded machine.
struct PullCase {
  const char* name;
  std::string branch;          // the folder's branch; "" for an empty folder, cloned
  std::string businessWrites;  // the files the business commits on main
  bool onMaster;               // which warning: the pull was on master, or on main
  std::string ownFiles = "";   // files of the folder's own by those names
  bool seeded = true;          // for an empty folder: the repository it clones has a commit
};
const PullCase kPullCases[] = {
    {"OnMaster", "master", kConstitution, true},
    {"OnMasterWithFilesOfItsOwn", "master", kConstitution, true, kConstitution},
    {"NothingWritten", "", "", false},
    // Two of the three: one missing, or one the folder had already.
    {"TwoOfThree", "", "PITCH.md BRAND.md", false},
    {"TwoOfThreeIntoAnEmptyRepository", "", "PITCH.md BRAND.md", false, "", false},
    {"TwoOfThreeBesideTheFolders", "main", "PITCH.md BRAND.md", false, "FLOW.md"},
};
// gtest names a case by this printer when a test fails.
void PrintTo(const PullCase& c, std::ostream* os) { *os << c.name; }  // NOLINT(readability-identifier-naming)

class InitWaitPull : public Init, public ::testing::WithParamInterface<PullCase> {};

TEST_P(InitWaitPull, SaysWhenItBroughtNoConstitution) {
  const PullCase& c = GetParam();
  const std::string warning =
      c.onMaster ? "warning: the pull on branch master did not bring PITCH.md, BRAND.md and FLOW.md: the business "
                   "writes them on main; end on main as \"Ending on `main` after a birth from another branch\" in "
                   "the brixvale-init skill says\n"
                 : "warning: the pull on branch main did not bring PITCH.md, BRAND.md and FLOW.md; the first pass may "
                   "not have written them yet: git pull --rebase later\n";
  const std::string name = "p", repo = "acme/p";
  bareRepo(repo + ".git");
  if (c.branch.empty()) {
    if (c.seeded) sh(env_ + "git -C " + root_ + "/" + repo + ".git fetch -q " + root_ + "/acme/site.git main:main");
  } else {
    const std::string files = "app.txt " + c.ownFiles;
    sh(env_ + "git init -q -b " + c.branch + " " + dir(name) + " && cd " + dir(name) + " && for f in " + files +
       "; do echo mine > $f; done && " + env_ + "git add . && " + env_ + "git commit -qm app");
  }
  expectBirth();
  expectReadyResources();
  expectKey("git@github.com:" + repo + ".git", repo);
  expectFirstPass();
  expectFollowedPass(c.businessWrites.empty() ? "" : repo, c.businessWrites);
  auto r = cli_->run({"init", name, "--idea", "tea", "--wait"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("✓ Pulled the constitution"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\n" + warning), std::string::npos) << r.err;
  EXPECT_EQ(bvtest::exists(dir(name + "/PITCH.md")),
            c.ownFiles.find("PITCH") != std::string::npos ||
                (c.branch != "master" && c.businessWrites.find("PITCH") != std::string::npos));
  if (c.onMaster) {
    EXPECT_NE(initDoc().find("\n### Ending on `main` after a birth from another branch\n"), std::string_view::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(, InitWaitPull, ::testing::ValuesIn(kPullCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Names, addresses and the status texts of the first pass reach the
// terminal with their controls and format characters made visible, and
// with their secrets masked, the credit card's too.
TEST_F(Init, BackendTextCannotDriveTheTerminal) {
  const std::string c = bvtest::kControlsJSON, shown = bvtest::kControlsShown, s = bvtest::kSecrets;
  const std::string company = R"({"id":"c1","name":")" + c +
                              R"(","handle":"tea","status":"paused",)"
                              R"("website_url":"https://tea.example/)" +
                              c + R"("})";
  const std::string secretCompany = R"({"id":"c1","name":")" + std::string(bvtest::kSecretName) +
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

// The birth shows the company's handle and name as names: as they are, with
// only the secrets found by value masked.
TEST_F(Init, BirthShowsNamesAsNames) {
  for (const bvtest::ShownName& n : bvtest::kShownNames) {
    SCOPED_TRACE(n.name);
    const std::string name = n.name, shown = n.shown;
    bvtest::removeAll(cli_->cwd() + "/.brixvale");
    expectBirth(R"({"id":"c1","name":")" + name + R"(","handle":")" + name + R"(","status":"paused"})");
    expectReadyResources();
    backend_->on("POST", "/companies/c1/birth-turn", Reply{200, R"({"skipped":"done"})"});
    auto r = cli_->run({"init", "--idea", "tea", "--no-clone", "--paused"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("✓ Born @" + shown + " (v3): " + shown + "\n", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\n✓ Linked . to @" + shown + " ("), std::string::npos) << r.err;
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

// A refusal naming the company gives its handle, from the backend, masked
// by value.
TEST_F(Init, ConnectRefusalHidesTheHandlesSecrets) {
  const std::string handle = bvtest::kSecretName;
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

// The repository a birth or a connect creates starts on `main`, whatever
// branch git names by default.
TEST_F(Init, ARepositoryItCreatesStartsOnMain) {
  bvtest::writeFile(gitconfig_, gitconfigWithoutMain());
  bareRepo("acme/empty.git");
  for (const char* folder : {"proj", "loose"}) {
    ASSERT_EQ(mkdir(dir(folder).c_str(), 0755), 0);
    bvtest::writeFile(dir(folder) + "/app.txt", "app\n");
  }
  auto r = birthIntoEmpty();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Pushing main to acme/empty ...\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\n  code:      pushed (branch main); the first pass reads it\n"), std::string::npos) << r.err;
  EXPECT_EQ(git(root_ + "/acme/empty.git", "log --format=%s main"), "Initial commit");

  backend_->on("GET", "/auth/me", Reply{200, R"({"conglomerate_id":"cg1"})"});
  backend_->on("GET", "/conglomerates/cg1/companies", Reply{200, R"({"companies":[{"id":"c1","handle":"tea"}]})"});
  backend_->on("GET", "/companies/c1", Reply{200, R"({"id":"c1","harness_version":2.9})"});
  expectReadyResources();
  expectKey("git@github.com:acme/empty.git", "acme/empty");
  auto c = cli_->run({"init", "loose", "--company", "tea", "--no-clone"});
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(git(dir("loose"), "symbolic-ref HEAD"), "refs/heads/main");
}

// Under --json the endings after an import name the branch and the remote
// that keeps the previous origin: the document when one is printed, the
// error line when the push was refused (a failure prints no document: its
// one error line is what a script reads).
TEST_F(Init, EndingsUnderJSONNameTheBranchAndTheKeptRemote) {
  const std::string previous = "https://example.com/ana/app.git";
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "push refused" : "still provisioning");
    const std::string name = refused ? "refused" : "waiting", bare = root_ + "/acme/" + name + ".git";
    bareRepo("acme/" + name + ".git");
    if (refused) sh(env_ + "git -C " + bare + " fetch -q " + root_ + "/acme/site.git main:master");
    sh(env_ + "git init -q -b master " + dir(name) + " && cd " + dir(name) + " && echo app > app.txt && " + env_ +
       "git add . && " + env_ + "git commit -qm app && " + env_ + "git remote add origin " + previous);
    expectBirth();
    backend_->on("GET", "/companies/c1/resources",
                 Reply{200, resources("active", "active", refused ? "active" : "failed")});
    if (!refused) backend_->on("POST", "/companies/c1/provision", Reply{202, "{}"});
    expectKey("git@github.com:acme/" + name + ".git", "acme/" + name);
    auto r = cli_->run({"init", name, "--name", "Tea Shop", "--json"});
    EXPECT_EQ(r.status, 1);
    if (refused) {
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(r.err.ends_with(bvtest::errorLine(
          "repo was provisioned but getting the code in place failed: git push failed: exit status 1; your previous "
          "remote is preserved as upstream (" +
          previous + ")")))
          << r.err;
    } else {
      EXPECT_NE(r.out.find(R"("branch":"master",)"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find(R"("success":false,"upstream":")" + previous + R"(","upstream_remote":"upstream")"),
                std::string::npos)
          << r.out;
    }
  }
}

// A birth under --no-clone does no git work in the folder: its summary
// sends the user to no pull, and says how to wire the folder.
TEST_F(Init, NoCloneBirthSendsToNoPull) {
  expectBirth();
  expectReadyResources();
  expectFirstPass();
  auto r = cli_->run({"init", "--idea", "tea", "--no-clone"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("git pull"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with(
      "Next: ask the business for a landing page or the product in the dashboard chat.\n"
      "No local git work was done (--no-clone): to work on the code here, brixvale init --company tea --no-clone "
      "wires this folder; then end on main.\n"))
      << r.err;
}

}  // namespace
