#pragma once
// The one home of the rules on paths that backend text names (a landing
// file, a history turn, a download's name): where they may never lead, and
// the files the system would refuse, found before anything is written. The
// commands differ in what they accept, so each has its contract here, beside
// the file names the commands make from backend text.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace cmd {

// ---------------------------------------------------------------- rules

/// True when an element of the path is `.git` or `.brixvale` as a
/// case-folding file system sees the name: a repository's own machinery
/// (its config and hooks run commands) or the folder of the project link,
/// which `init` alone writes. Names that only begin or end so, such as
/// ".gitignore", ".github" or "a.git", are not these.
bool reachesRepoMachinery(std::string_view path);

/// True when the relative path cleans to the folder it is relative to
/// ("", ".", "./", "s/.."): a file written there would replace the folder.
bool namesFolderItself(std::string_view path);

/// The files of one reply, at `paths` under `base` ("" for the working
/// directory) in the order they are written, each already accepted by its
/// command's contract: where each is written (joined to `base`, cleaned),
/// or, before any is written, an error of its own for the first the system
/// would refuse, naming that file as given (joined to `base` and cleaned
/// when `base` is not ""): "failed to write %q: " and the system's text
/// ("File name too long", "Is a directory", "Not a directory") for a name
/// or a path too long, the name of a folder or a folder at its place, or
/// something on the way that is not a folder; "failed to write %q: the reply
/// names it twice" for one that is an earlier one once cleaned (named as
/// cleaned); "failed to write %q: %q is a file in the reply" for one whose
/// way passes through another. These are not the writer's texts, which name
/// the folder it could not make or the rename that failed.
util::Result<std::vector<std::string>> writablePaths(const std::string& base, const std::vector<std::string>& paths);

// ---------------------------------------------------------------- contracts

/// A landing file, relative to the working directory (the repository's
/// root), is refused with "refusing to write outside the repo: %q" when it
/// begins with "/", holds ".." anywhere (also inside a name), holds a NUL,
/// reaches the repository's machinery, names the working directory itself,
/// or leads through a symbolic link.
util::Status checkLandingPath(std::string_view path);

/// Where landing writes one reply's files, in the order of `written`: every
/// path the reply names (`named`, a file without content too) passes
/// checkLandingPath, then those it writes (`written`, the ones with content,
/// in the same order) writablePaths, then no two of `named` may be one file
/// once cleaned ("failed to write %q: the reply names it twice", as cleaned);
/// the first refusal is the error. A key the reply's JSON writes twice is
/// in `named` twice.
util::Result<std::vector<std::string>> landingWritePaths(const std::vector<std::string>& named,
                                                         const std::vector<std::string>& written);

/// A history turn's path under the output directory `dir`, cleaned first:
/// refused when empty, holding a NUL, absolute, climbing out of `dir` or
/// naming it, reaching the repository's machinery, naming a folder as
/// landing's "z/", "z/." or "z/.." do, naming the index history writes
/// itself (INDEX.md), or leading through a symbolic link below `dir` (`dir`
/// itself is the user's choice). Returns the cleaned path, relative to `dir`.
util::Result<std::string> historyTurnPath(const std::string& dir, const std::string& path);

/// Where history writes one reply under `dir`: INDEX.md first, then each of
/// `turns` (as the backend named them), in order. Every turn passes
/// historyTurnPath, then all of them, with the index, writablePaths; the
/// first refusal is the error.
util::Result<std::vector<std::string>> historyWritePaths(const std::string& dir, const std::vector<std::string>& turns);

/// `files get`'s destination. One that names a folder ("out/", ".", "a/..")
/// is refused as the writer would refuse it, whoever chose it; the default
/// name taken from the backend's path `namedBy` also never holds a NUL nor
/// names .git or .brixvale.
util::Status checkDownloadDestination(std::string_view dest, std::optional<std::string_view> namedBy);

// ---------------------------------------------------------------- names

/// `files get`'s default destination for a stored file at `path`: its last
/// element (a trailing "/" removed first), or "download" when that is empty,
/// "." or "/". It is then checked as checkDownloadDestination says.
std::string defaultOutPath(std::string_view path);

/// The file name of the i-th page (counted from 0) under `web fetch --out
/// DIR`: "%02d-<host>.md", the host of `url` reduced to ASCII letters,
/// digits, "." and "-" and cut to 40 of them ("page" when none is left), so
/// that nothing the backend sends leaves DIR.
std::string batchFileName(size_t i, std::string_view url);

/// Why `repo clone`'s default folder, named by the backend's repository
/// name, is not used; "" when it may be. It never becomes a .git of the
/// folder around it (whose hooks run commands), the project link's folder,
/// the current folder or its parent, nor a name that would have to be shown
/// escaped. A folder the user names is theirs.
std::string_view unusableCloneFolder(std::string_view dir);

}  // namespace cmd
