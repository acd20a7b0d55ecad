#pragma once
// The places a path named by backend text (a landing file, a history turn,
// a download's name) may never reach, whatever folder it is relative to,
// and the files the system would refuse, found before anything is written.
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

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

/// True when the path can only name a folder, which a file can never take:
/// it ends in "/", "." or "..".
bool namesAFolder(std::string_view path);

/// "failed to write %q: <the system's text for code>", as the writer says it.
std::string cannotWrite(std::string_view path, int code);

/// `path` under `base` ("" for the working directory), cleaned lexically.
std::string cleanJoin(const std::string& base, std::string_view path);

/// A symbolic link on the way from `base` ("" for the working directory) to
/// the file at `path` (relative, without ".." elements), joined to `base`;
/// empty when there is none. Links are never followed, and a missing folder
/// ends the walk, since the writer makes it a real one.
std::string linkOnTheWay(const std::string& base, std::string_view path);

/// The files of one reply, at `paths` under `base` in the order they are
/// written (relative, without ".." elements, none the folder itself): where
/// each is written (joined to `base`, cleaned), or the error the writer
/// would give for the first the system would refuse, before any is
/// written: "failed to write %q: ..." for a name or path too long, the name
/// of a folder, something on the way that is not a folder or a folder at
/// its place, and "failed to write %q: %q is a file in the reply" for one
/// whose way passes through another.
util::Result<std::vector<std::string>> writablePaths(const std::string& base, const std::vector<std::string>& paths);

}  // namespace cmd
