#pragma once
// A company repository in a local folder: the deploy key fetched from the
// backend is stored under ~/.brixvale with a pinned host key, and git is run
// with an ssh command line that uses only that key and that host.
#include <string>
#include <string_view>
#include <vector>

#include "client/client.h"
#include "util/result.h"

namespace git {

/// The repository host and its published Ed25519 key, pinned for every
/// ssh connection git makes on our behalf.
inline constexpr std::string_view kKnownHostsLine =
    "github.com ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl";

struct RepoSSHKeyResult {
  std::string privateKey;
  std::string sshURL;
  std::string fullName;
};

struct WireResult {
  std::string keyPath;
  std::string sshCommand;
  std::string originAction;
  std::string upstreamURL;     // the previous origin, when it named another repository
  std::string upstreamRemote;  // the remote that keeps it: upstream, or upstream-2, ... beside the user's own
  bool initialized = false;
};

struct ImportResult {
  WireResult wire;  // the folder wired as `repo setup` wires it
  std::string branch;
  bool committed = false;
};

/// The git on the search path.
util::Result<std::string> findGit();
/// Whether the directory holds anything besides "." and ".."; false when it
/// cannot be read.
bool dirHasEntries(const std::string& dir);

util::Result<RepoSSHKeyResult> fetchRepoSSHKey(client::Client& c);
std::string sanitizeRepoSlug(std::string_view fullName);
std::string keyPathForRepo(const std::string& keysDir, std::string_view fullName);
std::string buildSSHCommand(std::string_view keyPath, std::string_view knownHostsPath);

bool isGitRepo(const std::string& dir);
/// The branch the folder is on; an error on a detached HEAD.
util::Result<std::string> gitCurrentBranch(const std::string& git, const std::string& dir);

util::Result<std::string> cloneWithDeployKey(const std::string& git, const RepoSSHKeyResult& key,
                                             const std::string& dir);
/// On failure, `out` holds what was gathered before the failing step.
util::Status wireDeployKey(const std::string& git, const RepoSSHKeyResult& key, const std::string& dir,
                           WireResult& out);
/// `out` is filled as far as the steps went, with or without an error.
util::Status importExistingCode(const std::string& git, const RepoSSHKeyResult& key, const std::string& dir,
                                ImportResult& out);

}  // namespace git
