#pragma once
// The places a path named by backend text (a landing file, a history turn,
// a download's name) may never reach, whatever folder it is relative to.
#include <string_view>

namespace cmd {

/// True when an element of the path is `.git` or `.brixvale` as a
/// case-folding file system sees the name: a repository's own machinery
/// (its config and hooks run commands) or the folder of the project link,
/// which `init` alone writes. Names that only begin or end so, such as
/// ".gitignore", ".github" or "a.git", are not these.
bool reachesRepoMachinery(std::string_view path);

/// True when the relative path cleans to the folder it is relative to
/// ("", ".", "./", "s/.."): a file written there would replace the folder.
bool namesFolderItself(std::string_view path);

}  // namespace cmd
