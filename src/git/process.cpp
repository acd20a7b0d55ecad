// Running git to its end: the descriptors set up, both output pipes drained
// together, the exit status read.
#include "git/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/text.h"
#include "util/spawn.h"

// The inherited environment, copied into each child's environment list below.
extern char** environ;

namespace git {

namespace {

// For example ("/usr/bin/git", "/repo", {"status"}) gives {"/usr/bin/git", "-C", "/repo",
// "status"}, so git runs as if started in `dir`.
std::vector<std::string> gitArgv(const std::string& git, const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{git, "-C", dir};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace

// Pipes are made only for the streams that are captured or swallowed, and their ends are
// close-on-exec. The spawned copies on descriptors 1 and 2 come from dup2, which does not carry
// that flag, so the child holds only those.
util::Status runProcess(const std::vector<std::string>& argv, const RunOptions& opt, std::string* captured) {
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  if (opt.captureOut && pipe2(outPipe, O_CLOEXEC) != 0) return util::Error{std::strerror(errno)};
  // A failure here must close the output pipe already made, or its two descriptors stay open.
  if (opt.quietErr && pipe2(errPipe, O_CLOEXEC) != 0) {
    if (outPipe[0] >= 0) close(outPipe[0]), close(outPipe[1]);
    return util::Error{std::strerror(errno)};
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Git reads nothing from our standard input, so it cannot wait on a prompt there.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (opt.captureOut) posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  else posix_spawn_file_actions_adddup2(&fa, 2, 1);  // keep our standard output for results
  if (opt.quietErr) posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);

  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    // The inherited GIT_SSH_COMMAND is dropped only when one is given, so the child sees exactly
    // one.
    if (!opt.sshCommand.empty() && text::startsWith(*e, "GIT_SSH_COMMAND=")) continue;
    envStrings.emplace_back(*e);
  }
  if (!opt.sshCommand.empty()) envStrings.push_back("GIT_SSH_COMMAND=" + opt.sshCommand);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  // The char* lists point into these local strings, which must stay alive until the spawn call
  // returns.
  std::vector<std::string> args = argv;
  std::vector<char*> cargv;
  for (auto& s : args) cargv.push_back(s.data());
  cargv.push_back(nullptr);

  pid_t pid = 0;
  // Git stays in our process group, so that Ctrl-C reaches it (and ssh) too.
  int rc = util::spawn(&pid, cargv[0], &fa, cargv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The parent closes its write ends so a read returns 0 once git exits; with them open, the drain
  // loop would never see end of file.
  if (outPipe[1] >= 0) close(outPipe[1]);
  if (errPipe[1] >= 0) close(errPipe[1]);
  // `rc` is an errno value, so strerror names the reason the spawn failed.
  if (rc != 0) {
    if (outPipe[0] >= 0) close(outPipe[0]);
    if (errPipe[0] >= 0) close(errPipe[0]);
    return util::Error{std::strerror(rc)};
  }

  // Drain both pipes together so neither can fill up and stall git.
  std::vector<pollfd> fds;
  if (outPipe[0] >= 0) fds.push_back({outPipe[0], POLLIN, 0});
  if (errPipe[0] >= 0) fds.push_back({errPipe[0], POLLIN, 0});
  while (!fds.empty()) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (size_t i = 0; i < fds.size();) {
      if (fds[i].revents == 0) {
        ++i;
        continue;
      }
      char buf[8192];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      // Bytes from the error pipe are read only to keep it from filling, then dropped.
      if (n > 0) {
        if (fds[i].fd == outPipe[0] && captured != nullptr) captured->append(buf, static_cast<size_t>(n));
        ++i;
      } else if (n < 0 && errno == EINTR) {
        ++i;
      } else {
        close(fds[i].fd);
        fds.erase(fds.begin() + static_cast<long>(i));
      }
    }
  }

  int status = 0;
  // waitpid is retried when a signal interrupts it, so an interruption is not reported as a
  // failure.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return util::Error{std::strerror(errno)};
  }
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return util::Error{"exit status " + std::to_string(WEXITSTATUS(status))};
  }
  if (WIFSIGNALED(status)) return util::Error{std::string("signal: ") + strsignal(WTERMSIG(status))};
  // A status that is neither a normal exit nor a signal is reported raw.
  return util::Error{"exit status " + std::to_string(status)};
}

util::Status runGit(const std::string& git, const std::string& dir, const std::vector<std::string>& args) {
  return runProcess(gitArgv(git, dir, args), {}, nullptr);
}

util::Status runGitSSH(const std::string& git, const std::string& dir, const std::string& sshCommand,
                       const std::vector<std::string>& args) {
  return runProcess(gitArgv(git, dir, args), {.sshCommand = sshCommand}, nullptr);
}

GitOutput gitOutput(const std::string& git, const std::string& dir, const std::vector<std::string>& args) {
  std::string out;
  // Standard output is captured and trimmed, and standard error is swallowed, so callers get a
  // bare value such as a branch name or URL.
  util::Status s = runProcess(gitArgv(git, dir, args), {.captureOut = true, .quietErr = true}, &out);
  return {text::trimSpace(out), s};
}

}  // namespace git
