#pragma once
// Running git. A program is started through util::spawn, the one
// posix_spawn wrapper (the browser opener starts through it too), and stays
// in our process group, so that Ctrl-C reaches it (and ssh) too.
#include <string>
#include <vector>

#include "util/result.h"

namespace git {

/// How a program is run: with no standard input; its standard output
/// captured, or sent to our standard error (ours is kept for results); its
/// standard error ours, or swallowed.
struct RunOptions {
  bool captureOut = false;
  bool quietErr = false;
  std::string sshCommand;  // GIT_SSH_COMMAND when non-empty
};

/// Runs argv[0] (a path) to its end; the error is the failure to start it,
/// its exit status or the signal that ended it. `captured` receives the
/// standard output when it is captured.
util::Status runProcess(const std::vector<std::string>& argv, const RunOptions& opt, std::string* captured);

/// git -C dir args..., no standard input, output to our standard error.
util::Status runGit(const std::string& git, const std::string& dir, const std::vector<std::string>& args);
/// As runGit, with GIT_SSH_COMMAND set to `sshCommand`.
util::Status runGitSSH(const std::string& git, const std::string& dir, const std::string& sshCommand,
                       const std::vector<std::string>& args);

/// Standard output trimmed; the error (if any) beside it.
struct GitOutput {
  std::string output;
  util::Status status;
};
/// git -C dir args... with its output captured and its standard error swallowed.
GitOutput gitOutput(const std::string& git, const std::string& dir, const std::vector<std::string>& args);

}  // namespace git
