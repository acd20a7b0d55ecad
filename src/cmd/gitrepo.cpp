/*
 * Runs git as a child process and connects a folder to the company's repository through a
 * per-repository deploy key fetched from the backend. The key and a one-line known_hosts file are
 * written atomically under ~/.brixvale, and an ssh command built from their paths reaches git
 * through GIT_SSH_COMMAND for one run and core.sshCommand for later ones. The clone, wire and
 * import paths each refuse an address checkSSHURL rejects before writing anything, and write the
 * credentials before git first needs the key. runProcess starts every child: standard input is
 * /dev/null, and standard output is captured or sent to our standard error.
 */
#include "cmd/gitrepo.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "client/reply.h"
#include "json/json.h"
#include "output/output.h"
#include "text/text.h"
#include "util/atomic_file.h"
#include "util/file_io.h"
#include "util/sha256.h"
#include "util/spawn.h"

// The process environment, copied into each child so that git sees ours with at most
// GIT_SSH_COMMAND replaced.
extern char** environ;

namespace cmd {

namespace {

// Adds a slash only when needed: ("a", "b") and ("a/", "b") both give "a/b", and an empty first
// part gives b alone.
std::string joinPath(const std::string& a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (a.back() == '/') return a + std::string(b);
  return a + "/" + std::string(b);
}

// How a program is run: with no standard input; its standard output
// captured, or sent to our standard error (ours is kept for results); its
// standard error ours, or swallowed.
struct spawnOptions {
  // Captures standard output through a pipe instead of sending it to our standard error.
  bool captureOut = false;
  // Reads the child's standard error from a pipe and throws it away.
  bool quietErr = false;
  std::string sshCommand;  // GIT_SSH_COMMAND when non-empty
};

// Spawns argv[0] with the file actions below, drains its pipes, waits for it and maps its exit to
// a status; captured receives standard output only when captureOut is set and captured is
// non-null.
util::Status runProcess(const std::vector<std::string>& argv, const spawnOptions& opt, std::string* captured) {
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  // O_CLOEXEC keeps the parent's pipe ends out of the child; the dup2 onto 1 or 2 yields a
  // descriptor without that flag, so only the intended end survives the exec.
  if (opt.captureOut && pipe2(outPipe, O_CLOEXEC) != 0) return util::Error{std::strerror(errno)};
  if (opt.quietErr && pipe2(errPipe, O_CLOEXEC) != 0) {
    // Closes the first pipe when the second cannot be made.
    if (outPipe[0] >= 0) close(outPipe[0]), close(outPipe[1]);
    return util::Error{std::strerror(errno)};
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Standard input reads /dev/null, so a git or ssh prompt that reads it sees end of file instead
  // of waiting.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (opt.captureOut)
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  else
    posix_spawn_file_actions_adddup2(&fa, 2, 1);  // keep our standard output for results
  if (opt.quietErr) posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);

  std::vector<std::string> envStrings;
  // An inherited GIT_SSH_COMMAND is dropped only when a replacement is set; otherwise the
  // environment passes through whole.
  for (char** e = environ; *e != nullptr; ++e) {
    if (!opt.sshCommand.empty() && text::startsWith(*e, "GIT_SSH_COMMAND=")) continue;
    envStrings.emplace_back(*e);
  }
  if (!opt.sshCommand.empty()) envStrings.push_back("GIT_SSH_COMMAND=" + opt.sshCommand);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  // Copied so that data() yields the non-const char pointers the spawn call takes.
  std::vector<std::string> args = argv;
  std::vector<char*> cargv;
  for (auto& s : args) cargv.push_back(s.data());
  cargv.push_back(nullptr);

  pid_t pid = 0;
  // Git stays in our process group, so that Ctrl-C reaches it (and ssh) too.
  int rc = util::spawn(&pid, cargv[0], &fa, cargv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The parent's write ends must close here: while any of them stays open, the reads below never
  // see end of file and the loop never ends.
  if (outPipe[1] >= 0) close(outPipe[1]);
  if (errPipe[1] >= 0) close(errPipe[1]);
  // rc is treated as an errno value and turned into text by strerror.
  if (rc != 0) {
    if (outPipe[0] >= 0) close(outPipe[0]);
    if (errPipe[0] >= 0) close(errPipe[0]);
    return util::Error{std::strerror(rc)};
  }

  // Drain both pipes together so neither can fill up and stall git.
  std::vector<pollfd> fds;
  if (outPipe[0] >= 0) fds.push_back({outPipe[0], POLLIN, 0});
  if (errPipe[0] >= 0) fds.push_back({errPipe[0], POLLIN, 0});
  // Runs until every watched pipe has reached end of file or failed and been removed.
  while (!fds.empty()) {
    // Waits with no timeout; an interrupted poll is retried, and any other failure ends the loop.
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // i advances only past kept entries, because erasing shifts the next entry into slot i.
    for (size_t i = 0; i < fds.size();) {
      if (fds[i].revents == 0) {
        ++i;
        continue;
      }
      char buf[8192];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        // Data from the error pipe is read only to drain it, and is discarded.
        if (fds[i].fd == outPipe[0] && captured != nullptr) captured->append(buf, static_cast<size_t>(n));
        ++i;
      } else if (n < 0 && errno == EINTR) {
        ++i;
      } else {
        // On end of file or a read error, the pipe is closed and no longer polled.
        close(fds[i].fd);
        fds.erase(fds.begin() + static_cast<long>(i));
      }
    }
  }

  int status = 0;
  // Retried while a signal interrupts the wait, so an interruption does not leave the child
  // unreaped.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return util::Error{std::strerror(errno)};
  }
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return util::Error{"exit status " + std::to_string(WEXITSTATUS(status))};
  }
  // A child killed by a signal reports the signal's name.
  if (WIFSIGNALED(status)) return util::Error{std::string("signal: ") + strsignal(WTERMSIG(status))};
  return util::Error{"exit status " + std::to_string(status)};
}

// -C makes git run in dir without changing our working directory: (git, "r", {"status"}) gives git
// -C r status.
std::vector<std::string> gitArgv(const std::string& git, const std::string& dir,
                                 const std::vector<std::string>& args) {
  std::vector<std::string> argv{git, "-C", dir};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

util::Error wrap(std::string_view prefix, const util::Status& s) {
  return util::Error{std::string(prefix) + s.error()};
}

// Single-quotes for the shell that runs GIT_SSH_COMMAND; each embedded quote closes, escapes and
// reopens the quoting, so it's becomes 'it'\''s'.
std::string shellQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += "'";
  return out;
}

struct credentialPaths {
  std::string keyPath;
  std::string knownHostsPath;
};

// Standard output trimmed; the error (if any) beside it.
struct gitOut {
  std::string output;
  util::Status status;
};

struct remoteChange {
  std::string action;       // "added", "unchanged", "updated", "renamed_to_upstream"
  std::string upstreamURL;  // the former origin, only for "renamed_to_upstream"
};

// All three fields are read before any check, then a parse error, a reported failure and a missing
// key or address are told apart in that order; full_name may be empty.
util::Result<repoSSHKeyResult> parseRepoSSHKeyEnvelope(std::string_view body) {
  client::ReplyReader reply(body);
  const json::Value* result = reply.result();
  repoSSHKeyResult key{reply.text(result, "private_key"), reply.text(result, "ssh_url"),
                       reply.text(result, "full_name")};
  if (!reply.ok()) return util::Error{"failed to parse backend response: " + reply.error()};
  if (!reply.success())
    return util::Error{reply.failure().empty() ? "could not get the repository deploy key" : reply.failure()};
  if (key.PrivateKey.empty() || key.SSHURL.empty())
    return util::Error{"backend returned no deploy key or ssh url for this repo"};
  return key;
}

// The folder that holds all credentials: the home directory joined with .brixvale.
util::Result<std::string> brixvaleDir() {
  auto home = util::homeDir();
  if (!home) return util::Error{"could not determine home directory: " + home.error()};
  return joinPath(*home, ".brixvale");
}

// Writes atomically, making missing parents at 0700 and giving the file the requested mode; each
// failing step gets its own message, and write, sync and rename share the generic one after the
// switch.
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
    case util::AtomicStep::Close:
      return util::Error{"failed to finalize temp file: " + e->cause()};
    case util::AtomicStep::Write:
    case util::AtomicStep::Sync:
    case util::AtomicStep::Rename:
      break;
  }
  return util::Error{"failed to write " + text::quote(path) + ": " + e->cause()};
}

// Writes the key at 0600, since ssh refuses a private key others can read, and replaces
// known_hosts with the single kKnownHostsLine, so the strict host check admits that host alone.
util::Result<credentialPaths> writeRepoCredentials(const repoSSHKeyResult& key) {
  auto dir = brixvaleDir();
  if (!dir) return util::Error{dir.error()};
  // Keys are kept one per repository under keys/, named by keyPathForRepo, while known_hosts is
  // shared by all of them.
  credentialPaths paths{keyPathForRepo(joinPath(*dir, "keys"), key.FullName), joinPath(*dir, "known_hosts")};
  std::string content = key.PrivateKey;
  // A key without a final newline gets one.
  if (content.empty() || content.back() != '\n') content += '\n';
  if (auto s = writeFileAtomicPerm(paths.keyPath, content, 0600); !s) return util::Error{s.error()};
  std::string line = std::string(kKnownHostsLine) + "\n";
  if (auto s = writeFileAtomicPerm(paths.knownHostsPath, line, 0644); !s) return util::Error{s.error()};
  return paths;
}

// Captures standard output, swallows standard error and trims the output.
gitOut gitOutput(const std::string& git, const std::string& dir, const std::vector<std::string>& args) {
  std::string out;
  util::Status s = runProcess(gitArgv(git, dir, args), {.captureOut = true, .quietErr = true}, &out);
  return {text::trimSpace(out), s};
}

util::Result<std::string> gitCurrentBranch(const std::string& git, const std::string& dir) {
  // symbolic-ref fails on a detached HEAD, which is why that case gets its own message.
  gitOut r = gitOutput(git, dir, {"symbolic-ref", "--short", "HEAD"});
  if (!r.status || r.output.empty())
    return util::Error{"could not determine the current branch (detached HEAD?); checkout a branch and retry"};
  return r.output;
}

// The remote's URL; found is false when git knows no such remote.
std::string repoRemoteURL(const std::string& git, const std::string& dir, const std::string& remote,
                          bool& found) {
  // Any failure of get-url counts as no such remote, not only an unknown name.
  gitOut r = gitOutput(git, dir, {"remote", "get-url", remote});
  found = static_cast<bool>(r.status);
  return found ? r.output : std::string();
}

// Returns the index of the first colon when it precedes the first slash, else -1; a slash is
// required, so "h:o/r" gives 1 while "a/b:c" and "h:path" give -1.
int scpColon(std::string_view addr) {
  size_t colon = addr.find(':');
  size_t slash = addr.find('/');
  if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon) return -1;
  return static_cast<int>(colon);
}

// Points origin at url and reports how: added when there was none, unchanged on an exact match,
// updated when both name the same repository, and renamed_to_upstream otherwise.
util::Result<remoteChange> rehomeOrigin(const std::string& git, const std::string& dir, const std::string& url) {
  bool found = false;
  std::string current = repoRemoteURL(git, dir, "origin", found);
  if (!found) {
    if (auto s = runGit(git, dir, {"remote", "add", "origin", url}); !s)
      return wrap("failed to add origin remote: ", s);
    return remoteChange{"added", ""};
  }
  if (current == url) return remoteChange{"unchanged", ""};
  if (sameGitRepo(current, url)) {
    if (auto s = runGit(git, dir, {"remote", "set-url", "origin", url}); !s)
      return wrap("failed to update origin remote: ", s);
    return remoteChange{"updated", ""};
  }
  bool hasUpstream = false;
  repoRemoteURL(git, dir, "upstream", hasUpstream);
  // An existing upstream is kept, so the old origin is removed instead; its address then survives
  // only in the returned upstreamURL, and the result of the removal is ignored.
  if (hasUpstream) {
    (void)runGit(git, dir, {"remote", "remove", "origin"});
  } else if (auto s = runGit(git, dir, {"remote", "rename", "origin", "upstream"}); !s) {
    return wrap("failed to rename origin to upstream: ", s);
  }
  if (auto s = runGit(git, dir, {"remote", "add", "origin", url}); !s)
    return wrap("failed to set origin to the company repo: ", s);
  return remoteChange{"renamed_to_upstream", current};
}

// A user or host name as ssh takes it, and nothing ssh could read as an option.
bool sshName(std::string_view s) {
  // Allows letters, digits, dot, underscore and hyphen only; the name is never empty and never
  // begins with a hyphen.
  if (s.empty() || s[0] == '-') return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
          c == '-'))
      return false;
  return true;
}

// [user@]host
bool sshLogin(std::string_view s) {
  // With an @, both the user part and the host part must pass sshName.
  size_t at = s.find('@');
  return at == std::string_view::npos ? sshName(s) : sshName(s.substr(0, at)) && sshName(s.substr(at + 1));
}

// Whether git reaches the address over ssh: the scp-like user@host:path (a
// colon before any slash), or ssh://[user@]host[:port]/path. git takes any
// "<name>::" as a transport helper to run and any other "<scheme>://" as
// another transport; a colon after a slash, or none, is a local path.
bool isSSHAddress(std::string_view url) {
  // A "::" anywhere rules the address out before any other form is considered.
  if (url.find("::") != std::string_view::npos) return false;
  if (text::startsWith(url, "ssh://")) {
    std::string_view rest = url.substr(6);
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos || slash + 1 == rest.size()) return false;
    std::string_view login = rest.substr(0, slash);
    if (size_t colon = login.rfind(':'); colon != std::string_view::npos) {
      std::string_view port = login.substr(colon + 1);
      if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) return false;
      login = login.substr(0, colon);
    }
    return sshLogin(login);
  }
  if (url.find("://") != std::string_view::npos) return false;
  size_t colon = url.find(':');
  // The scp form needs a colon before any slash and something after it; git@host:o/r yields the
  // login git@host.
  if (colon == std::string_view::npos || url.find('/') < colon || colon + 1 == url.size()) return false;
  return sshLogin(url.substr(0, colon));
}

// A folder name git cannot take for an option.
std::string gitSafePath(const std::string& dir) {
  // "-repo" becomes "./-repo"; other names pass unchanged.
  return !dir.empty() && dir[0] == '-' ? "./" + dir : dir;
}

}  // namespace

util::Status checkSSHURL(std::string_view url) {
  auto refuse = [url](std::string_view why) {
    return util::Error{"refusing repository address " + text::quote(url) + ": " + std::string(why)};
  };
  // git would read it as an option.
  if (!url.empty() && url[0] == '-') return refuse("it begins with \"-\"");
  // Anything else would have git run a transport helper, open a local
  // repository or speak another protocol, none of which uses our key.
  if (!isSSHAddress(url)) return refuse("only SSH addresses are used (user@host:path or ssh://host/path)");
  return {};
}

// Searches PATH for a regular, executable file, and returns empty when PATH is unset or nothing
// matches.
std::string lookPath(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  for (const std::string& dir : text::split(path, ":")) {
    // An empty or relative entry would run whatever the project folder holds.
    if (dir.empty() || dir[0] != '/') continue;
    std::string candidate = joinPath(dir, program);
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

util::Result<repoSSHKeyResult> fetchRepoSSHKey(client::Client& c) {
  // The tool takes no arguments, so a default json::Value is sent.
  auto body = c.ExecuteTool("get_repo_ssh_key", json::Value());
  if (!body) return util::Error{body.error()};
  return parseRepoSSHKeyEnvelope(*body);
}

// Builds a file-name-safe key name: lower-case ASCII letters, digits, _ and -, with each run of
// other characters collapsed to one -, trimmed, capped at 48 and suffixed with 8 hex digits of the
// SHA-256 of the full name. "Org/My Repo" becomes "org-my-repo-" plus its hash, so names that
// clean alike still get different files.
std::string sanitizeRepoSlug(std::string_view fullName) {
  std::string cleaned;
  bool inRun = false;
  size_t i = 0;
  while (i < fullName.size()) {
    bool ok = true;
    char32_t r = text::decodeRune(fullName, i, &ok);
    // The two non-ASCII letters whose lower case is an ASCII letter.
    if (r == 0x212A) r = 'k';          // KELVIN SIGN
    else if (r == 0x130) r = 'i';      // LATIN CAPITAL LETTER I WITH DOT ABOVE
    else if (r >= 'A' && r <= 'Z') r = r - 'A' + 'a';
    // A rune that failed to decode is never kept.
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
  // Cut to 48 and then trimmed again, since the cut can end on - or _.
  if (cleaned.size() > 48) {
    cleaned.resize(48);
    trim(cleaned);
  }
  util::Sha256Digest digest = util::sha256(fullName);
  // The first four digest bytes as eight hex digits, hashed from the raw name rather than the
  // cleaned one.
  std::string hash = text::sprintf("%02x%02x%02x%02x", digest[0], digest[1], digest[2], digest[3]);
  // A name that cleans to nothing becomes repo plus the hash.
  return (cleaned.empty() ? std::string("repo") : cleaned) + "-" + hash;
}

std::string keyPathForRepo(const std::string& keysDir, std::string_view fullName) {
  return joinPath(keysDir, sanitizeRepoSlug(fullName));
}

// IdentitiesOnly limits ssh to this key, and StrictHostKeyChecking=yes with our own known_hosts
// rejects any host key not in that file; both paths are quoted because the command goes through a
// shell.
std::string buildSSHCommand(std::string_view keyPath, std::string_view knownHostsPath) {
  return "ssh -i " + shellQuote(keyPath) + " -o IdentitiesOnly=yes -o UserKnownHostsFile=" +
         shellQuote(knownHostsPath) + " -o StrictHostKeyChecking=yes";
}

// Standard output goes to our standard error and standard error passes straight through, so git's
// messages reach the user.
util::Status runGit(const std::string& git, const std::string& dir, const std::vector<std::string>& args) {
  return runProcess(gitArgv(git, dir, args), {}, nullptr);
}

// Works like runGit, with sshCommand put in GIT_SSH_COMMAND for this run alone.
util::Status runGitSSH(const std::string& git, const std::string& dir, const std::string& sshCommand,
                       const std::vector<std::string>& args) {
  return runProcess(gitArgv(git, dir, args), {.sshCommand = sshCommand}, nullptr);
}

std::string findGit() {
  std::string git = lookPath("git");
  if (git.empty()) output::PrintError("git is required but was not found on your PATH");
  return git;
}

// A folder that cannot be opened counts as empty.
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
  // lstat counts any .git entry, whether a file, a symbolic link or a directory.
  return lstat(joinPath(dir, ".git").c_str(), &st) == 0;
}

std::string normalizeGitURL(std::string_view raw) {
  std::string addr = text::trimSpace(raw);
  if (addr.empty()) return {};
  std::string host, path;
  if (size_t scheme = addr.find("://"); scheme != std::string::npos) {
    std::string rest = addr.substr(scheme + 3);
    size_t slash = rest.find('/');
    host = rest.substr(0, slash);
    path = slash == std::string::npos ? "" : rest.substr(slash + 1);
    if (size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
    if (size_t port = host.rfind(':'); port != std::string::npos) host.resize(port);
  } else {
    int colon = scpColon(addr);
    if (colon < 0) return {};
    host = addr.substr(0, static_cast<size_t>(colon));
    path = addr.substr(static_cast<size_t>(colon) + 1);
    if (size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
  }
  host = text::lower(host);
  auto trimSlashes = [](std::string& s) {
    size_t b = s.find_first_not_of('/');
    if (b == std::string::npos) {
      s.clear();
      return;
    }
    s = s.substr(b, s.find_last_not_of('/') - b + 1);
  };
  trimSlashes(path);
  // Slashes are trimmed again after .git goes, so o/r/.git ends as o/r.
  if (text::endsWith(path, ".git")) path.resize(path.size() - 4);
  trimSlashes(path);
  if (host.empty() || path.empty()) return {};
  return host + "/" + path;
}

bool sameGitRepo(std::string_view a, std::string_view b) {
  std::string na = normalizeGitURL(a);
  // Empty never matches, so two addresses that fail to normalize are not the same repository.
  return !na.empty() && na == normalizeGitURL(b);
}

util::Result<std::string> cloneWithDeployKey(const std::string& git, const repoSSHKeyResult& key,
                                             const std::string& dir) {
  // Checked first, so a refused address writes no credentials.
  if (auto s = checkSSHURL(key.SSHURL); !s) return util::Error{s.error()};
  auto paths = writeRepoCredentials(key);
  if (!paths) return util::Error{paths.error()};
  std::string ssh = buildSSHCommand(paths->keyPath, paths->knownHostsPath);
  // Progress goes to standard error, with control characters in the backend's name escaped.
  std::fprintf(stderr, "Cloning %s into %s ...\n", text::escapeControls(key.FullName).c_str(), dir.c_str());
  std::string target = gitSafePath(dir);
  // The clone runs without -C; GIT_SSH_COMMAND carries the key for this run, and the next step
  // stores it in the clone for later ones.
  if (auto s = runProcess({git, "clone", key.SSHURL, target}, {.sshCommand = ssh}, nullptr); !s)
    return wrap("git clone failed: ", s);
  if (auto s = runGit(git, target, {"config", "core.sshCommand", ssh}); !s)
    return wrap("clone succeeded but failed to persist core.sshCommand: ", s);
  return paths->keyPath;
}

namespace {

// In an existing folder: git init when needed, the key stored,
// core.sshCommand set and origin pointed at the company's repository.
util::Status wireFolder(const std::string& git, const repoSSHKeyResult& key, const std::string& dir,
                        wireResult& out) {
  // git init runs only when dir has no .git entry, and the result records that it ran.
  if (!isGitRepo(dir)) {
    if (auto s = runGit(git, dir, {"init"}); !s) return wrap("git init failed: ", s);
    out.initialized = true;
  }
  auto paths = writeRepoCredentials(key);
  if (!paths) return util::Error{paths.error()};
  out.keyPath = paths->keyPath;
  out.sshCommand = buildSSHCommand(paths->keyPath, paths->knownHostsPath);
  // Stored in the repository's config, so later git commands there use the deploy key too.
  if (auto s = runGit(git, dir, {"config", "core.sshCommand", out.sshCommand}); !s)
    return wrap("failed to set core.sshCommand: ", s);
  // origin is set last, after the key it needs is in place.
  auto change = rehomeOrigin(git, dir, key.SSHURL);
  if (!change) return util::Error{change.error()};
  out.originAction = change->action;
  out.upstreamURL = change->upstreamURL;
  return {};
}

}  // namespace

util::Status wireDeployKey(const std::string& git, const repoSSHKeyResult& key, const std::string& dir,
                           wireResult& out) {
  // out is reset first, so fields from an earlier call never survive a failure.
  out = {};
  if (auto s = checkSSHURL(key.SSHURL); !s) return s;
  // The folder is created at 0755 if missing, only after the address check.
  if (auto e = util::makeDirs(dir, 0755)) return util::Error{e->detail()};
  return wireFolder(git, key, dir, out);
}

util::Status importExistingCode(const std::string& git, const repoSSHKeyResult& key, const std::string& dir,
                                importResult& out) {
  out = {};
  if (auto s = checkSSHURL(key.SSHURL); !s) return s;
  if (auto s = wireFolder(git, key, dir, out.wire); !s) return s;

  // A HEAD that does not verify means there is no commit yet, so all changes are staged with add
  // -A and committed; an existing history is pushed as it is.
  if (!gitOutput(git, dir, {"rev-parse", "--verify", "HEAD"}).status) {
    if (auto s = runGit(git, dir, {"add", "-A"}); !s) return wrap("git add failed: ", s);
    if (auto s = runGit(git, dir, {"commit", "-m", "Initial commit"}); !s)
      return wrap("git commit failed (is git user.name/user.email configured?): ", s);
    // Committed reports whether this call made the first commit.
    out.Committed = true;
  }
  auto branch = gitCurrentBranch(git, dir);
  if (!branch) return util::Error{branch.error()};
  out.Branch = *branch;
  std::fprintf(stderr, "Pushing %s to %s ...\n", out.Branch.c_str(), text::escapeControls(key.FullName).c_str());
  // -u records origin as the branch's upstream; the ssh command is passed explicitly for this push
  // even though core.sshCommand also holds it.
  if (auto s = runGitSSH(git, dir, out.wire.sshCommand, {"push", "-u", "origin", out.Branch}); !s)
    return wrap("git push failed: ", s);
  return {};
}

}  // namespace cmd
