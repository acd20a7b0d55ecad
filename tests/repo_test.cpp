// Deploy keys, the git machinery and the `repo` commands. No network: a stub
// `ssh` first on PATH checks our options and serves a local bare repository.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "git/address.h"
#include "git/repo.h"
#include "support/git_world.h"
#include "support/harness.h"
#include "text/text.h"
#include "util/base64.h"
#include "util/sha256.h"
#include "util/spawn.h"

using bvtest::CLI;
using bvtest::FakeBackend;

namespace {

// Each pair maps a repository name to its slug. An expected value ending in '-' is checked only as
// a prefix, so the 60-character case checks that the name part is cut to 48 'a's and followed by a
// dash, and leaves the rest of the slug unchecked.
TEST(RepoSlug, Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"Shop/Web Site", "shop-web-site-0f260cd8"},
      {"__Foo__/..Bar..", "foo__-bar-e9d0bf2f"},
      {std::string(60, 'a') + "/x", std::string(48, 'a') + "-"},
      {"", "repo-e3b0c442"},
  };
  for (const auto& [name, want] : cases) {
    std::string got = git::sanitizeRepoSlug(name);
    if (want.back() == '-') EXPECT_EQ(got.substr(0, want.size()), want);
    else EXPECT_EQ(got, want);
  }
  // Names that try to leave keys/ stay a single plain file name.
  for (const char* hostile : {"..", "../../etc/passwd", "/", "a/../../b", "\0", "-rf"}) {
    // The "\0" entry reaches sanitizeRepoSlug as an empty name, because a const char* ends at its
    // first NUL byte.
    std::string slug = git::sanitizeRepoSlug(hostile);
    EXPECT_EQ(slug.find('/'), std::string::npos) << slug;
    EXPECT_NE(slug, "..");
    // On an empty slug, slug[0] reads the terminating NUL of std::string, so these two checks
    // still hold rather than reading out of range.
    EXPECT_NE(slug[0], '-');
    EXPECT_NE(slug[0], '.');
  }
  // rfind(prefix, 0) == 0 is a starts-with test: a name with "../" must still yield a path
  // directly under the keys directory.
  EXPECT_EQ(git::keyPathForRepo("/h/.brixvale/keys", "../x").rfind("/h/.brixvale/keys/", 0), 0u);
}

// Rebuilds the pinned key's fingerprint the way ssh-keygen prints it. It takes the last
// space-separated field of the known_hosts line, base64-decodes it, hashes the blob with SHA-256
// and base64-encodes the digest.
TEST(RepoSlug, PinnedHostKeyFingerprint) {
  std::string line(git::kKnownHostsLine);
  std::string b64 = line.substr(line.rfind(' ') + 1);
  auto blob = util::base64Decode(b64);
  ASSERT_TRUE(blob) << blob.error();
  util::SHA256Digest digest = util::sha256(*blob);
  std::string fp = util::base64Encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  while (fp.back() == '=') fp.pop_back();
  EXPECT_EQ("SHA256:" + fp, "SHA256:+DiY3wvvV6TuJJhbpZisF/zLDA0zPMSvHdkr4UvCOqU");
  // The pinned line must begin with the host name and the key type, so ssh applies it to that host
  // only.
  EXPECT_EQ(line.rfind("github.com ssh-ed25519 ", 0), 0u);
}

// Normalisation lowercases the host and drops the user, the port, a trailing ".git" or "/" and
// surrounding spaces. The owner/name path keeps its case. Addresses without an owner/name path,
// local paths and the empty string give "".
TEST(GitURL, Normalisation) {
  const std::pair<const char*, const char*> cases[] = {
      {"git@GitHub.com:Acme/Site.git", "github.com/Acme/Site"},
      {"ssh://git@github.com/Acme/Site.git", "github.com/Acme/Site"},
      {"https://user@GITHUB.com:443/Acme/Site/", "github.com/Acme/Site"},
      {"  https://github.com/Acme/Site.git/  ", "github.com/Acme/Site"},
      {"git@github.com:nopath", ""},
      {"/local/path", ""},
      {"", ""},
      {"https://github.com", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(git::normalizeGitURL(in), want) << in;
  EXPECT_TRUE(git::sameGitRepo("git@github.com:acme/site.git", "https://github.com/acme/site"));
  // The path's case is kept, so "acme" and "Acme" are different repositories.
  EXPECT_FALSE(git::sameGitRepo("git@github.com:acme/site.git", "git@github.com:Acme/site.git"));
  // An address that normalises to "" matches nothing, not even an identical address.
  EXPECT_FALSE(git::sameGitRepo("/local", "/local"));
}

TEST(GitURL, OnlySSHAddressesReachGit) {
  const std::pair<const char*, bool> cases[] = {
      {"git@github.com:acme/site.git", true},
      {"github.com:acme/site.git", true},  // scp-like without a user: ssh picks the user
      {"git@GitHub.com:~acme/site", true},
      {"ssh://git@github.com/acme/site.git", true},
      {"ssh://github.com:22/acme/site", true},
      // git's transport helpers: programs git would run
      {"fd::0", false},
      {"ext::sh -c touch% /tmp/pwned", false},
      {"my-helper::github.com/acme/site", false},
      {"git@github.com::acme/site", false},
      // other schemes
      {"file:///tmp/repo", false},
      {"https://github.com/acme/site.git", false},
      {"http://github.com/acme/site.git", false},
      {"git://github.com/acme/site.git", false},
      {"git+ssh://git@github.com/acme/site.git", false},
      {"SSH://github.com/acme/site", false},  // git runs a helper for any other spelling
      {"helper://github.com/acme/site", false},
      // local paths
      {"/srv/git/site.git", false},
      {"site", false},
      {"./a:b", false},
      {"../acme/site:x", false},
      {"~/site.git", false},
      // not a whole address, or an option in disguise
      {"", false},
      {":acme/site", false},
      {"git@github.com:", false},
      {"@github.com:acme/site", false},
      {"[::1]:acme/site", false},
      {"ssh://", false},
      {"ssh:///acme/site", false},
      {"ssh://github.com", false},
      {"ssh://github.com/", false},
      {"ssh://github.com:ssh/acme/site", false},
      {"-oProxyCommand=touch%20pwned:x/y", false},
      {"git@-oProxyCommand=x:acme/site", false},
      {"ssh://-oProxyCommand=x/acme/site", false},
  };
  // Every refusal must start with the fixed prefix and the quoted address, followed by ": " and a
  // reason. Accepted addresses give a true Status.
  for (const auto& [url, ok] : cases) {
    util::Status s = git::checkSSHURL(url);
    EXPECT_EQ(static_cast<bool>(s), ok) << url;
    if (!s) {
      EXPECT_TRUE(s.error().starts_with("refusing repository address " + text::quote(url) + ": ")) << s.error();
    }
  }
}

TEST(GitSSH, CommandLineQuoting) {
  // Each path is single-quoted for the shell. An embedded quote becomes '\'' (close the quote, an
  // escaped quote, reopen), so o'neil stays one argument.
  EXPECT_EQ(git::buildSSHCommand("/home/o'neil/.brixvale/keys/k", "/home/o'neil/.brixvale/known_hosts"),
            "ssh -i '/home/o'\\''neil/.brixvale/keys/k' -o IdentitiesOnly=yes -o "
            "UserKnownHostsFile='/home/o'\\''neil/.brixvale/known_hosts' -o StrictHostKeyChecking=yes");
}

TEST(DefaultCloneDir, Rules) {
  // The folder is the last segment of the full name with ".git" dropped. When the full name's last
  // segment is empty, the last segment of the address is used instead, also without ".git".
  EXPECT_EQ(git::defaultCloneDir("acme/site", "git@github.com:acme/site.git"), "site");
  EXPECT_EQ(git::defaultCloneDir("acme/", "git@github.com:acme/shop.git"), "shop");
  EXPECT_EQ(git::defaultCloneDir("", "git@github.com:shop.git"), "shop");
  // Here the trailing space is trimmed but ".git" stays.
  EXPECT_EQ(git::defaultCloneDir("acme/x.git ", ""), "x.git");
}

using RepoWorld = bvtest::GitWorld;
using bvtest::sh;

// Puts git first on the world's search path behind record-process, so that
// each run of git leaves a record; returns the records' prefix.
std::string recordGitRuns(const std::string& root) {
  // The wrapper execs record-process with the record prefix and the real git's path, looked up
  // now, ahead of git's own arguments. Each run of git is then recorded and still performed.
  std::string prefix = root + "/git-run", wrapper = root + "/bin/git";
  bvtest::writeFile(wrapper, "#!/bin/sh\nexec " BRIXVALE_TEST_DIR "/fixtures/record-process " + prefix + " " +
                                 util::lookPath("git") + " \"$@\"\n");
  // A file without execute permission is passed over in a PATH search, so the wrapper would not
  // take git's place.
  chmod(wrapper.c_str(), 0755);
  return prefix;
}

TEST_F(RepoWorld, CloneIntoFreshFolder) {
  // The summary goes to standard output as one JSON line, with its keys in sorted order. Progress
  // text goes to standard error.
  expectKey();
  auto r = cli_->run({"repo", "clone"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string dir = cli_->cwd() + "/site";
  EXPECT_EQ(r.out, R"({"action":"clone","directory":"site","full_name":"acme/site","key_path":")" + keyPath() +
                       R"(","ssh_url":"git@github.com:acme/site.git"})"
                       "\n");
  EXPECT_NE(r.err.find("Cloning acme/site into site ...\n"), std::string::npos);
  EXPECT_EQ(bvtest::readFile(dir + "/README"), "hi\n");
  EXPECT_EQ(bvtest::readFile(keyPath()), "-----KEY-----\n");
  // The key is readable only by its owner (0600), inside a keys folder with mode 0700.
  EXPECT_EQ(bvtest::fileMode(keyPath()), 0600);
  EXPECT_EQ(bvtest::fileMode(cli_->home() + "/.brixvale/keys"), 0700);
  EXPECT_EQ(bvtest::readFile(cli_->home() + "/.brixvale/known_hosts"), std::string(git::kKnownHostsLine) + "\n");
  // core.sshCommand in the clone points later git commands in that folder at the same deploy key
  // and pinned host file.
  EXPECT_EQ(git(dir, "config core.sshCommand"),
            git::buildSSHCommand(keyPath(), cli_->home() + "/.brixvale/known_hosts"));
  // The stub ssh writes FAIL to its log when the options it receives are not the expected ones.
  EXPECT_EQ(bvtest::readFile(root_ + "/ssh.log").find("FAIL"), std::string::npos);
}

TEST_F(RepoWorld, RepositoryNameShownWithVisibleControls) {
  // The backend's full name carries control characters. The progress line must show their visible
  // escaped form, and rawControl finds no raw control character on standard error.
  expectKey("git@github.com:acme/site.git", bvtest::kControlsJSON);
  auto r = cli_->run({"repo", "clone", "x"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Cloning " + std::string(bvtest::kControlsShown) + " into x ...\n"), std::string::npos) << r.err;
  EXPECT_EQ(bvtest::rawControl(r.err), "");

  // A folder the user named is shown the same way (git's own lines are git's).
  expectKey();
  // The folder name holds raw control characters. It is created exactly as given (checked below),
  // while the progress line shows it escaped.
  const std::string folder = std::string("y") + bvtest::kControls;
  r = cli_->run({"repo", "clone", folder});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Cloning acme/site into y" + std::string(bvtest::kControlsShown) + " ...\n"), std::string::npos)
      << r.err;
  EXPECT_TRUE(bvtest::exists(cli_->cwd() + "/" + folder + "/README"));
}

// The progress line shows the repository's name as a name: as it is, with
// only the secrets found by value masked. The summary on
// standard output is data (it names the key's file) and stays as it came.
TEST_F(RepoWorld, RepositoryNameShownAsAName) {
  // A counter gives each name its own folder (x1, x2, ...), so an earlier clone never makes the
  // next target non-empty.
  int folder = 0;
  for (const bvtest::ShownName& n : bvtest::kShownNames) {
    SCOPED_TRACE(n.name);
    expectKey("git@github.com:acme/site.git", n.name);
    const std::string dir = bvtest::cat({"x", std::to_string(++folder)});
    auto r = cli_->run({"repo", "clone", dir});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Cloning " + std::string(n.shown) + " into " + dir + " ...\n"), std::string::npos) << r.err;
    // shownSecret finds no secret value on standard error, even when the name itself carries one.
    EXPECT_EQ(bvtest::shownSecret(r.err), "") << r.err;
  }
}

// A refused repository address is quoted with its secrets masked.
TEST_F(RepoWorld, RefusedAddressHidesItsSecrets) {
  // The same secret is placed in an https password and inside an ext:: helper command. Both
  // addresses are refused, and neither output stream may show the secret.
  const std::string secret = bvtest::kSecretParts[0];
  for (const std::string& url :
       {"https://ci:" + secret + "@github.com/acme/site.git", "ext::sh -c password=" + secret + " testtoken"}) {
    SCOPED_TRACE(url);
    expectKey(url);
    auto r = cli_->run({"repo", "clone", "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("refusing repository address "), std::string::npos) << r.err;
    EXPECT_EQ(bvtest::shownSecret(r.out + r.err), "") << r.out << r.err;
  }
}

// The default folder, the repository's name, is quoted as a name where the
// clone is refused: as it is, with only the secrets found by value masked.
TEST_F(RepoWorld, RefusedDefaultFolderShownAsAName) {
  for (const bvtest::ShownName& n : bvtest::kShownNames) {
    const std::string name = n.name, shown = n.shown;
    // A non-empty folder named after the repository makes the first case fail with "already
    // exists".
    mkdir((cli_->cwd() + "/" + name).c_str(), 0755);
    bvtest::writeFile(cli_->cwd() + "/" + name + "/a", "a");
    const std::pair<std::string, std::string> cases[] = {
        {"acme/" + name, "target directory \"" + shown + "\" already exists and is not empty"},
        {"acme/" + name + "\u200b", "refusing to clone into \"" + shown + "\\u200b\" ("},
    };
    for (const auto& [fullName, part] : cases) {
      SCOPED_TRACE(fullName);
      expectKey("git@github.com:acme/site.git", fullName);
      auto r = cli_->run({"repo", "clone"});
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(bvtest::errorPart(part)), std::string::npos) << r.err;
      EXPECT_EQ(bvtest::shownSecret(r.out + r.err), "") << r.out << r.err;
    }
  }
}

TEST_F(RepoWorld, CloneRefusesNonEmptyFolderWithoutWritingKey) {
  expectKey();
  mkdir((cli_->cwd() + "/site").c_str(), 0755);
  bvtest::writeFile(cli_->cwd() + "/site/.hidden", "x");
  auto r = cli_->run({"repo", "clone"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, R"({"error":"target directory \"site\" already exists and is not empty"})"
                   "\n");
  EXPECT_FALSE(bvtest::exists(keyPath()));
}

// The default folder comes from the backend's repository name: one that
// would be a .git (a repository's own machinery) or the project link's
// folder, the current folder or its parent, or a name that could not be
// shown as it is, is refused before anything is written or git runs; a
// folder the user names is still taken.
TEST_F(RepoWorld, CloneRefusesDefaultFoldersItCannotUse) {
  // Every refusal below must happen before any git run, and the recorded runs are checked after
  // the loop.
  std::string runs = recordGitRuns(root_);
  const std::string machinery = "the repository's name gives .git or .brixvale";
  const std::string noFolder = "the repository's name gives no folder of its own";
  const std::string unshown = "the repository's name holds characters that cannot be shown as they are";
  struct Case {
    std::string fullName;
    std::string url;
    std::string shown;  // the folder as the refusal quotes it; "" for the one without a name
    std::string reason;
  };
  // With an empty full name the folder comes from the address. ".GIT" and ".Git" show that the
  // .git check ignores case. In "acme/..git", removing ".git" leaves ".", the current folder.
  const Case cases[] = {
      {"acme/.git.git", "git@github.com:acme/site.git", ".git", machinery},
      {"acme/.GIT", "git@github.com:acme/site.git", ".GIT", machinery},
      {"", "git@github.com:acme/.Git", ".Git", machinery},
      {"acme/.brixvale", "git@github.com:acme/site.git", ".brixvale", machinery},
      {"acme/ .git", "git@github.com:acme/site.git", "", ""},
      {"acme/.", "git@github.com:acme/site.git", ".", noFolder},
      {"acme/..git", "git@github.com:acme/site.git", ".", noFolder},
      {"", "git@github.com:acme/..", "..", noFolder},
      {"acme/...git", "git@github.com:acme/site.git", "..", noFolder},
      {std::string("acme/s") + bvtest::kControlsJSON, "git@github.com:acme/site.git",
       std::string("s") + bvtest::kControlsShown, unshown},
      {"acme/gro\u202etxt.exe", "git@github.com:acme/site.git", "gro\\u202etxt.exe", unshown},
      {"acme/a\u00a0b", "git@github.com:acme/site.git", "a\\u00a0b", unshown},
      {"acme/a\\tb", "git@github.com:acme/site.git", "a\\tb", unshown},
      {"acme/x\u200b", "git@github.com:acme/site.git", "x\\u200b", unshown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fullName + " " + c.url);
    expectKey(c.url, c.fullName);
    auto r = cli_->run({"repo", "clone"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The message is compared whole through errorLine. The pass-a-directory hint is part of both
    // forms.
    const std::string error =
        c.reason.empty() ? "could not determine a target directory; pass one explicitly: brixvale repo clone <dir>"
                         : "refusing to clone into \"" + c.shown + "\" (" + c.reason +
                               "); pass a directory explicitly: brixvale repo clone <dir>";
    EXPECT_EQ(r.err, bvtest::errorLine(error));
    EXPECT_EQ(bvtest::rawControl(r.err), "");
    // Nothing may be written before the refusal: the current folder stays empty and no keys folder
    // is created.
    EXPECT_EQ(bvtest::listDir(cli_->cwd()), std::vector<std::string>{});
    EXPECT_FALSE(bvtest::exists(cli_->home() + "/.brixvale/keys"));
  }
  EXPECT_TRUE(bvtest::processRecords(runs).empty());

  // A full name refused as a default folder does not block a clone when the user names the folder.
  expectKey("git@github.com:acme/site.git", "acme/..");
  auto named = cli_->run({"repo", "clone", "mine"});
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_TRUE(bvtest::exists(cli_->cwd() + "/mine/README"));
}

TEST_F(RepoWorld, CloneIntoDashedFolderAndRefuseDashedURL) {
  expectKey();
  // "--" ends option parsing, so "-odd" is taken as the folder. The summary reports it unchanged.
  auto r = cli_->run({"repo", "clone", "--", "-odd"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(bvtest::exists(cli_->cwd() + "/-odd/README"));
  EXPECT_NE(r.out.find(R"("directory":"-odd")"), std::string::npos);

  // An address starting with "--" would read as a git option. checkSSHURL refuses it before git
  // runs.
  expectKey("--upload-pack=touch /tmp/pwned");
  auto bad = cli_->run({"repo", "clone", "x"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("refusing repository address"), std::string::npos) << bad.err;
}

TEST_F(RepoWorld, NonSSHAddressesNeverReachGit) {
  std::string runs = recordGitRuns(root_);
  // The cases cover clone and setup, each with and without a folder, so every path through the
  // command checks the address first.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"repo", "clone", "x"}, "fd::0"},  // git would wait forever on its input
      {{"repo", "setup", "y"}, "ext::sh -c touch% pwned"},
      {{"repo", "clone"}, "/srv/git/acme/site.git"},
      {{"repo", "setup"}, "https://github.com/acme/site.git"},
  };
  for (const auto& [args, url] : cases) {
    SCOPED_TRACE(url);
    expectKey(url);
    auto r = cli_->run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The whole standard error must be this one error line, quoted through text::quote.
    EXPECT_EQ(r.err, bvtest::errorLine("refusing repository address " + text::quote(url) +
                                       ": only SSH addresses are used (user@host:path or ssh://host/path)"));
  }
  // No git run, no key file and no folder: the address is refused before the key is written or git
  // starts.
  EXPECT_TRUE(bvtest::processRecords(runs).empty());
  EXPECT_FALSE(bvtest::exists(keyPath()));
  EXPECT_EQ(bvtest::listDir(cli_->cwd()), std::vector<std::string>{});
}

// Git runs in our process group and session, so Ctrl-C reaches it too, and
// holds nothing of ours but its standard descriptors: not the connection to
// the backend that the key fetch left open, nor the pipes of other runs.
TEST_F(RepoWorld, GitGetsOnlyTheStandardDescriptors) {
  std::string runs = recordGitRuns(root_);
  expectKey();
  auto clone = cli_->run({"repo", "clone"});
  ASSERT_EQ(clone.status, 0) << clone.err;
  expectKey();
  auto setup = cli_->run({"repo", "setup", "site"});  // output captured through pipes, then a fetch
  ASSERT_EQ(setup.status, 0) << setup.err;
  auto records = bvtest::processRecords(runs);
  // Clone and setup together run git at least five times. Each run must have exactly descriptors
  // 0, 1 and 2, whether its output went to the terminal or through pipes.
  EXPECT_GE(records.size(), 5u);
  for (const bvtest::ProcessRecord& rec : records) {
    std::string fds;
    for (const auto& [fd, target] : rec.fds) fds += std::to_string(fd) + " " + target + "\n";
    EXPECT_EQ(rec.fds.size(), 3u) << fds;
    EXPECT_TRUE(rec.fds.count(0) && rec.fds.count(1) && rec.fds.count(2)) << fds;
    // Matching the test's group and session shows that git was not moved into a new group or
    // session.
    EXPECT_EQ(rec.pgid, getpgrp());  // the harness runs the binary in ours
    EXPECT_EQ(rec.sid, getsid(0));
  }
}

TEST_F(RepoWorld, SetupNewFolderThenAgain) {
  // Whatever branch git names by default, the folder it creates is on
  // main, the branch that deploys.
  bvtest::writeFile(gitconfig_, "[user]\n\tname = Test\n\temail = test@example.com\n[init]\n\tdefaultBranch = trunk\n");
  expectKey();
  auto first = cli_->run({"repo", "setup", "proj"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(git(cli_->cwd() + "/proj", "symbolic-ref HEAD"), "refs/heads/main");
  EXPECT_EQ(
      first.out,
      R"({"action":"setup","directory":"proj","fetched":true,"full_name":"acme/site","git_init":true,"key_path":")" +
          keyPath() +
          R"(","origin":"added","ssh_url":"git@github.com:acme/site.git"})"
          "\n");
  EXPECT_NE(first.err.find("Verifying access with git fetch ...\n"), std::string::npos);
  // The folder setup creates gets mode 0755, unlike the 0700 keys folder.
  EXPECT_EQ(bvtest::fileMode(cli_->cwd() + "/proj"), 0755);

  expectKey();
  // "plain" is an ordinary file, so creating "plain/sub" fails at its parent. The mkdir error is
  // reported as JSON with exit status 1.
  bvtest::writeFile(cli_->cwd() + "/plain", "x");
  auto blocked = cli_->run({"repo", "setup", "plain/sub", "--no-fetch"});
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(blocked.err, R"({"error":"mkdir plain: Not a directory"})"
                         "\n");

  expectKey();
  // A second setup on a folder that already has the origin changes nothing: no init, origin
  // "unchanged", and with --no-fetch no fetch or "Verifying" line.
  auto again = cli_->run({"repo", "setup", "proj", "--no-fetch"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find(R"("fetched":false)"), std::string::npos);
  EXPECT_NE(again.out.find(R"("git_init":false)"), std::string::npos);
  EXPECT_NE(again.out.find(R"("origin":"unchanged")"), std::string::npos);
  EXPECT_EQ(again.err.find("Verifying"), std::string::npos);
}

// A previous origin naming another repository is kept under the first
// free name of upstream, upstream-2, upstream-3, ...; a remote there already
// keeps its address.
TEST_F(RepoWorld, SetupOriginOutcomes) {
  struct Case {
    std::string before;  // git commands run in the folder first
    std::string origin;
    std::string kept;      // the remote that holds the previous origin ("" none)
    std::string upstream;  // expected upstream remote afterwards ("" none)
  };
  const std::string other = "git@github.com:other/repo.git";
  // Case 1: an https origin for the same repository is only rewritten ("updated"). Case 2: another
  // repository's origin moves to upstream. Cases 3 and 4: an upstream already present keeps /keep,
  // and the old origin goes to upstream-2, then upstream-3.
  const Case cases[] = {
      {"remote add origin https://github.com/acme/site", "updated", "", ""},
      {"remote add origin " + other, "renamed_to_upstream", "upstream", other},
      {"remote add origin " + other + " && git remote add upstream /keep", "renamed_to_upstream", "upstream-2",
       "/keep"},
      {"remote add origin " + other + " && git remote add upstream /keep && git remote add upstream-2 /keep2",
       "renamed_to_upstream", "upstream-3", "/keep"},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    std::string dir = cli_->cwd() + "/p" + std::to_string(i++);
    sh(env_ + "git init -q " + dir + " && cd " + dir + " && " + env_ + "git " + c.before);
    expectKey();
    auto r = cli_->run({"repo", "setup", dir, "--no-fetch"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"origin\":\"" + c.origin + "\""), std::string::npos) << r.out;
    // In every case origin ends on the backend's SSH address.
    EXPECT_EQ(git(dir, "remote get-url origin"), "git@github.com:acme/site.git");
    if (!c.upstream.empty()) {
      EXPECT_EQ(git(dir, "remote get-url upstream"), c.upstream);
    }
    if (!c.kept.empty()) {
      EXPECT_EQ(git(dir, "remote get-url " + c.kept), other);
      // A renamed origin adds upstream and upstream_remote as the last two fields of the summary.
      EXPECT_NE(r.out.find(",\"upstream\":\"" + other + "\",\"upstream_remote\":\"" + c.kept + "\"}"),
                std::string::npos)
          << r.out;
    }
    bool reportsUpstream = r.out.find("\"upstream\":") != std::string::npos;
    // An upstream field appears only when origin was renamed, never for "updated".
    EXPECT_EQ(reportsUpstream, c.origin == "renamed_to_upstream");
  }
}

// FIFOs where the key and the pinned host key belong are replaced whole,
// never opened.
TEST_F(RepoWorld, SetupReplacesFifosAtTheCredentialFiles) {
  expectKey();
  const std::string knownHosts = cli_->home() + "/.brixvale/known_hosts";
  ASSERT_EQ(mkdir((cli_->home() + "/.brixvale").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((cli_->home() + "/.brixvale/keys").c_str(), 0700), 0);
  // mkfifo puts named pipes where the key and known_hosts belong. Writing into a FIFO would block
  // without a reader, so a successful run with the expected contents and mode shows they were
  // replaced.
  for (const std::string& p : {keyPath(), knownHosts}) ASSERT_EQ(mkfifo(p.c_str(), 0600), 0) << p;
  auto r = cli_->run({"repo", "setup", "proj", "--no-fetch"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(bvtest::readFile(keyPath()), "-----KEY-----\n");
  EXPECT_EQ(bvtest::fileMode(keyPath()), 0600);
  EXPECT_EQ(bvtest::readFile(knownHosts), std::string(git::kKnownHostsLine) + "\n");
}

TEST_F(RepoWorld, SetupFetchFailureIsAWarning) {
  // The world has no bare repository for acme/missing, so the fetch through the stub ssh fails.
  expectKey("git@github.com:acme/missing.git", "acme/missing");
  auto r = cli_->run({"repo", "setup", "m"});
  // A failed fetch still exits 0: the repository stays configured, and standard error carries a
  // warning with git's exit status.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: git fetch origin failed (auth or network). The repo is configured; retry 'git "
                       "fetch' later. Details: exit status "),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find(R"("fetched":false)"), std::string::npos);
}

TEST_F(RepoWorld, GitInTheProjectFolderIsNeverRun) {
  bvtest::writeFile(cli_->cwd() + "/git", "#!/bin/sh\ntouch ran\n");
  chmod((cli_->cwd() + "/git").c_str(), 0755);
  // "." names the current folder. An empty PATH entry, as in ":" or "bin-rel:", also means the
  // current folder, and "bin-rel" is relative. None of them may be searched for git.
  for (const char* path : {".", ":", "bin-rel:"}) {
    cli_->setEnv("PATH", path);
    auto r = cli_->run({"repo", "setup"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, R"({"error":"git is required but was not found on your PATH"})"
                     "\n");
  }
  // The script in the project folder would create "ran". Its absence shows it never ran under any
  // of the three PATH values.
  EXPECT_FALSE(bvtest::exists(cli_->cwd() + "/ran"));
}

TEST_F(RepoWorld, KeyFetchFailures) {
  // An explicit "success":false with an error passes that error through. A missing success flag, a
  // false one without an error, or a null body all give the generic message. Success with an empty
  // private key gives its own message.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"success":false,"error":"no repo yet"})", "no repo yet"},
      {R"({"success":false})", "could not get the repository deploy key"},
      {"null", "could not get the repository deploy key"},
      {R"({"result":{"private_key":"k","ssh_url":"u"}})", "could not get the repository deploy key"},
      {R"({"success":true,"result":{"private_key":"","ssh_url":"u"}})",
       "backend returned no deploy key or ssh url for this repo"},
  };
  for (const auto& [body, msg] : cases) {
    backend_->onTool("get_repo_ssh_key", body);
    auto r = cli_->run({"repo", "clone"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "{\"error\":\"" + msg + "\"}\n");
  }
  backend_->onTool("get_repo_ssh_key", "not json");
  auto r = cli_->run({"repo", "setup"});
  // A body that is not JSON reports the parse failure; only the prefix is fixed.
  EXPECT_EQ(r.err.rfind(R"({"error":"failed to parse backend response: )", 0), 0u) << r.err;
}

TEST_F(RepoWorld, ImportExistingCodePushes) {
  // bareRepo creates an empty remote for acme/empty, which the import then pushes into.
  expectKey("git@github.com:acme/empty.git", "acme/empty");
  bareRepo("acme/empty.git");
  std::string dir = cli_->cwd() + "/code";
  mkdir(dir.c_str(), 0755);
  bvtest::writeFile(dir + "/app.txt", "app\n");
  // The library is called directly rather than through the CLI. The backend URL, HOME and the
  // world's variables are set in this process so the client and git find the stub backend and the
  // stub ssh.
  setenv("BRIXVALE_BACKEND_URL", backend_->url().c_str(), 1);
  setenv("HOME", cli_->home().c_str(), 1);
  for (const auto& [key, value] : worldEnv()) setenv(key.c_str(), value.c_str(), 1);
  auto cl = client::Client::NewWithToken("bxv_u_testtoken");
  auto key = git::fetchRepoSSHKey(cl);
  ASSERT_TRUE(key) << key.error();
  git::ImportResult res;
  // importExistingCode initialises the folder, commits its files on main, adds origin with the
  // deploy key and pushes.
  auto s = git::importExistingCode(util::lookPath("git"), *key, dir, res);
  ASSERT_TRUE(s) << s.error();
  EXPECT_TRUE(res.wire.initialized);
  EXPECT_TRUE(res.committed);
  EXPECT_EQ(res.branch, "main");
  EXPECT_EQ(res.wire.originAction, "added");
  // The push must reach the bare repository: its main branch holds a commit titled "Initial
  // commit".
  EXPECT_EQ(sh(env_ + "git -C " + root_ + "/acme/empty.git log --format=%s main"), "Initial commit");
}

}  // namespace
