// A company repository in a local folder: the deploy key fetched from the
// backend and stored under ~/.brixvale with a pinned host key, and git run
// with an ssh command line that uses only that key and that host, to clone,
// wire or import.
#include "git/repo.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "client/reply.h"
#include "client/shown.h"
#include "git/address.h"
#include "git/process.h"
#include "json/json.h"
#include "output/output.h"
#include "text/text.h"
#include "util/atomic_file.h"
#include "util/file_io.h"
#include "util/sha256.h"
#include "util/spawn.h"

namespace git {

namespace {

// `name` in `dir` as written, with no slash doubled after one that ends
// `dir` (paths in messages show the folder as it was given).
std::string childPath(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

util::Error wrap(std::string_view prefix, const util::Status& s) {
  return util::Error{std::string(prefix) + s.error()};
}

std::string shellQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  out += "'";
  return out;
}

struct CredentialPaths {
  std::string keyPath;
  std::string knownHostsPath;
};

struct RemoteChange {
  std::string action;       // "added", "unchanged", "updated", "renamed_to_upstream"
  std::string upstreamURL;  // the former origin, only for "renamed_to_upstream"
  std::string keptAs;       // the remote that now holds it
};

util::Result<RepoSSHKeyResult> parseRepoSSHKeyEnvelope(std::string_view body) {
  client::ReplyReader reply(body);
  const json::Value* result = reply.result();
  RepoSSHKeyResult key{reply.text(result, "private_key"), reply.text(result, "ssh_url"),
                       reply.text(result, "full_name")};
  if (!reply.ok()) return util::Error{"failed to parse backend response: " + reply.error()};
  if (!reply.success())
    return util::Error{reply.failure().empty() ? "could not get the repository deploy key" : reply.failure()};
  if (key.privateKey.empty() || key.sshURL.empty())
    return util::Error{"backend returned no deploy key or ssh url for this repo"};
  return key;
}

// ~/.brixvale as the key's messages name it. config::Dir() is the same
// folder, but its error and its path under a HOME that ends in "/" read
// differently.
util::Result<std::string> brixvaleDir() {
  auto home = util::homeDir();
  if (!home) return util::Error{"could not determine home directory: " + home.error()};
  return childPath(*home, ".brixvale");
}

util::Status writeFileAtomicPerm(const std::string& path, std::string_view data, unsigned mode) {
  util::AtomicOptions opt;
  opt.tempPrefix = ".brixvale-tmp-";
  opt.mkdirMode = 0700;
  opt.mode = static_cast<mode_t>(mode);
  auto e = util::writeFileAtomic(path, data, opt);
  if (!e) return {};
  std::string dir = util::dirOf(path);
  switch (e->step) {
    case util::AtomicStep::Mkdir:
      return util::Error{"failed to create directory " + text::quote(dir) + ": " + e->cause()};
    case util::AtomicStep::CreateTemp:
      return util::Error{"failed to create temp file in " + text::quote(dir) + ": " + e->cause()};
    case util::AtomicStep::Chmod:
      return util::Error{"failed to set permissions on " + text::quote(path) + ": " + e->cause()};
    case util::AtomicStep::Close: return util::Error{"failed to finalize temp file: " + e->cause()};
    case util::AtomicStep::Write:
    case util::AtomicStep::Sync:
    case util::AtomicStep::Rename: break;
  }
  return util::Error{"failed to write " + text::quote(path) + ": " + e->cause()};
}

util::Result<CredentialPaths> writeRepoCredentials(const RepoSSHKeyResult& key) {
  auto dir = brixvaleDir();
  if (!dir) return util::Error{dir.error()};
  CredentialPaths paths{keyPathForRepo(childPath(*dir, "keys"), key.fullName), childPath(*dir, "known_hosts")};
  std::string content = key.privateKey;
  if (content.empty() || content.back() != '\n') content += '\n';
  if (auto s = writeFileAtomicPerm(paths.keyPath, content, 0600); !s) return util::Error{s.error()};
  std::string line = std::string(kKnownHostsLine) + "\n";
  if (auto s = writeFileAtomicPerm(paths.knownHostsPath, line, 0644); !s) return util::Error{s.error()};
  return paths;
}

// The remote's URL; found is false when git knows no such remote.
std::string repoRemoteURL(const std::string& git, const std::string& dir, const std::string& remote, bool& found) {
  GitOutput r = gitOutput(git, dir, {"remote", "get-url", remote});
  found = static_cast<bool>(r.status);
  return found ? r.output : std::string();
}

// The remote a previous origin is kept under: `upstream`, or when the user
// has one already, the first free of upstream-2, upstream-3, ...: their own
// remote keeps its address, and the kept one is listed beside it.
std::string freeUpstreamName(const std::vector<std::string>& remotes) {
  auto taken = [&](const std::string& name) {
    return std::find(remotes.begin(), remotes.end(), name) != remotes.end();
  };
  std::string name = "upstream";
  for (int n = 2; taken(name); n++) name = "upstream-" + std::to_string(n);
  return name;
}

util::Result<RemoteChange> rehomeOrigin(const std::string& git, const std::string& dir, const std::string& url) {
  bool found = false;
  std::string current = repoRemoteURL(git, dir, "origin", found);
  if (!found) {
    if (auto s = runGit(git, dir, {"remote", "add", "origin", url}); !s)
      return wrap("failed to add origin remote: ", s);
    return RemoteChange{"added", ""};
  }
  if (current == url) return RemoteChange{"unchanged", ""};
  if (sameGitRepo(current, url)) {
    if (auto s = runGit(git, dir, {"remote", "set-url", "origin", url}); !s)
      return wrap("failed to update origin remote: ", s);
    return RemoteChange{"updated", ""};
  }
  std::string keptAs = freeUpstreamName(text::split(gitOutput(git, dir, {"remote"}).output, "\n"));
  if (auto s = runGit(git, dir, {"remote", "rename", "origin", keptAs}); !s)
    return wrap("failed to rename origin to " + keptAs + ": ", s);
  if (auto s = runGit(git, dir, {"remote", "add", "origin", url}); !s)
    return wrap("failed to set origin to the company repo: ", s);
  return RemoteChange{"renamed_to_upstream", current, keptAs};
}

// A folder name git cannot take for an option.
std::string gitSafePath(const std::string& dir) { return !dir.empty() && dir[0] == '-' ? "./" + dir : dir; }

}  // namespace

util::Result<std::string> gitCurrentBranch(const std::string& git, const std::string& dir) {
  GitOutput r = gitOutput(git, dir, {"symbolic-ref", "--short", "HEAD"});
  if (!r.status || r.output.empty())
    return util::Error{"could not determine the current branch (detached HEAD?); checkout a branch and retry"};
  return r.output;
}

util::Result<RepoSSHKeyResult> fetchRepoSSHKey(client::Client& c) {
  auto body = c.ExecuteTool("get_repo_ssh_key", json::Value());
  if (!body) return util::Error{body.error()};
  return parseRepoSSHKeyEnvelope(*body);
}

std::string sanitizeRepoSlug(std::string_view fullName) {
  std::string cleaned;
  bool inRun = false;
  size_t i = 0;
  while (i < fullName.size()) {
    bool ok = true;
    char32_t r = text::decodeRune(fullName, i, &ok);
    // The two non-ASCII letters whose lower case is an ASCII letter.
    if (r == 0x212A) r = 'k';      // KELVIN SIGN
    else if (r == 0x130) r = 'i';  // LATIN CAPITAL LETTER I WITH DOT ABOVE
    else if (r >= 'A' && r <= 'Z') r = r - 'A' + 'a';
    bool keep = ok && ((r >= 'a' && r <= 'z') || (r >= '0' && r <= '9') || r == '_' || r == '-');
    if (keep) {
      cleaned += static_cast<char>(r);
      inRun = false;
    } else if (!inRun) {
      cleaned += '-';
      inRun = true;
    }
  }
  auto trim = [](std::string& s) {
    size_t b = s.find_first_not_of("-_");
    if (b == std::string::npos) {
      s.clear();
      return;
    }
    size_t e = s.find_last_not_of("-_");
    s = s.substr(b, e - b + 1);
  };
  trim(cleaned);
  if (cleaned.size() > 48) {
    cleaned.resize(48);
    trim(cleaned);
  }
  util::SHA256Digest digest = util::sha256(fullName);
  std::string hash = text::sprintf("%02x%02x%02x%02x", digest[0], digest[1], digest[2], digest[3]);
  return (cleaned.empty() ? std::string("repo") : cleaned) + "-" + hash;
}

std::string keyPathForRepo(const std::string& keysDir, std::string_view fullName) {
  return childPath(keysDir, sanitizeRepoSlug(fullName));
}

std::string buildSSHCommand(std::string_view keyPath, std::string_view knownHostsPath) {
  return "ssh -i " + shellQuote(keyPath) +
         " -o IdentitiesOnly=yes -o UserKnownHostsFile=" + shellQuote(knownHostsPath) + " -o StrictHostKeyChecking=yes";
}

util::Result<std::string> findGit() {
  std::string git = util::lookPath("git");
  if (git.empty()) return util::Error{"git is required but was not found on your PATH"};
  return git;
}

bool dirHasEntries(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  bool any = false;
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") {
      any = true;
      break;
    }
  }
  closedir(d);
  return any;
}

bool isGitRepo(const std::string& dir) {
  struct stat st;
  return lstat(childPath(dir, ".git").c_str(), &st) == 0;
}
util::Result<std::string> cloneWithDeployKey(const std::string& git, const RepoSSHKeyResult& key,
                                             const std::string& dir) {
  if (auto s = checkSSHURL(key.sshURL); !s) return util::Error{s.error()};
  auto paths = writeRepoCredentials(key);
  if (!paths) return util::Error{paths.error()};
  std::string ssh = buildSSHCommand(paths->keyPath, paths->knownHostsPath);
  output::PrintNotice("Cloning " + client::shownName(key.fullName) + " into " + client::shownName(dir) + " ...\n");
  std::string target = gitSafePath(dir);
  if (auto s = runProcess({git, "clone", key.sshURL, target}, {.sshCommand = ssh}, nullptr); !s)
    return wrap("git clone failed: ", s);
  if (auto s = runGit(git, target, {"config", "core.sshCommand", ssh}); !s)
    return wrap("clone succeeded but failed to persist core.sshCommand: ", s);
  return paths->keyPath;
}

namespace {

// In an existing folder: git init when needed, the key stored,
// core.sshCommand set and origin pointed at the company's repository.
util::Status wireFolder(const std::string& git, const RepoSSHKeyResult& key, const std::string& dir, WireResult& out) {
  if (!isGitRepo(dir)) {
    // Only `main` deploys, whatever branch git names by default. The
    // setting names it for a git since 2.28 (and keeps its hint quiet); an
    // older one reads no such setting, so HEAD is pointed at main as well.
    if (auto s = runGit(git, dir, {"-c", "init.defaultBranch=main", "init"}); !s) return wrap("git init failed: ", s);
    if (auto s = runGit(git, dir, {"symbolic-ref", "HEAD", "refs/heads/main"}); !s) return wrap("git init failed: ", s);
    out.initialized = true;
  }
  auto paths = writeRepoCredentials(key);
  if (!paths) return util::Error{paths.error()};
  out.keyPath = paths->keyPath;
  out.sshCommand = buildSSHCommand(paths->keyPath, paths->knownHostsPath);
  if (auto s = runGit(git, dir, {"config", "core.sshCommand", out.sshCommand}); !s)
    return wrap("failed to set core.sshCommand: ", s);
  auto change = rehomeOrigin(git, dir, key.sshURL);
  if (!change) return util::Error{change.error()};
  out.originAction = change->action;
  out.upstreamURL = change->upstreamURL;
  out.upstreamRemote = change->keptAs;
  return {};
}

}  // namespace

util::Status wireDeployKey(const std::string& git, const RepoSSHKeyResult& key, const std::string& dir,
                           WireResult& out) {
  out = {};
  if (auto s = checkSSHURL(key.sshURL); !s) return s;
  if (auto e = util::makeDirs(dir, 0755)) return util::Error{e->detail()};
  return wireFolder(git, key, dir, out);
}

util::Status importExistingCode(const std::string& git, const RepoSSHKeyResult& key, const std::string& dir,
                                ImportResult& out) {
  out = {};
  if (auto s = checkSSHURL(key.sshURL); !s) return s;
  if (auto s = wireFolder(git, key, dir, out.wire); !s) return s;

  if (!gitOutput(git, dir, {"rev-parse", "--verify", "HEAD"}).status) {
    if (auto s = runGit(git, dir, {"add", "-A"}); !s) return wrap("git add failed: ", s);
    if (auto s = runGit(git, dir, {"commit", "-m", "Initial commit"}); !s)
      return wrap("git commit failed (is git user.name/user.email configured?): ", s);
    out.committed = true;
  }
  auto branch = gitCurrentBranch(git, dir);
  if (!branch) return util::Error{branch.error()};
  out.branch = *branch;
  output::PrintNotice("Pushing " + out.branch + " to " + client::shownName(key.fullName) + " ...\n");
  if (auto s = runGitSSH(git, dir, out.wire.sshCommand, {"push", "-u", "origin", out.branch}); !s)
    return wrap("git push failed: ", s);
  return {};
}

}  // namespace git
