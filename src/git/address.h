#pragma once
// The repository addresses git is given: only SSH addresses are used, and
// two addresses may name the same repository.
#include <string>
#include <string_view>

#include "util/result.h"

namespace git {

/// Refuses a repository address that is not an SSH address git would
/// reach over ssh: the scp-like user@host:path, or ssh://[user@]host[:port]/path.
util::Status checkSSHURL(std::string_view url);

/// "host/path" of an address (scp-like or with a scheme), the host in lower
/// case, the user, port, surrounding slashes and ".git" left out; "" when it
/// has no host or no path.
std::string normalizeGitURL(std::string_view addr);
/// Whether both addresses normalise to the same non-empty "host/path".
bool sameGitRepo(std::string_view a, std::string_view b);

/// The folder a clone goes to when none is given: the repository's name.
std::string defaultCloneDir(std::string_view fullName, std::string_view sshURL);

}  // namespace git
