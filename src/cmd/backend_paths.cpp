#include "cmd/backend_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "client/shown.h"
#include "text/quote.h"
#include "text/text.h"
#include "util/atomic_file.h"

namespace cmd {

namespace {

// Code points HFS+ leaves out when it compares names, so that ".g\u200cit"
// is the folder ".git" there.
bool hfsIgnorable(char32_t r) {
  return (r >= 0x200c && r <= 0x200f) || (r >= 0x202a && r <= 0x202e) || (r >= 0x206a && r <= 0x206f) || r == 0xfeff;
}

// The name as a case-folding file system compares it: ASCII letters in
// lower case, the ignorable code points left out.
std::string foldedName(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    const size_t from = i;
    bool ok = true;
    char32_t r = text::decodeRune(name, i, &ok);
    if (ok && hfsIgnorable(r)) continue;
    out.append(name.substr(from, i - from));
  }
  return text::lower(out);
}

// The system calls would stop at a NUL and write somewhere else.
bool holdsNUL(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// "out/", "." or "a/..": only a folder has such a name, and a file can
// never take it.
bool namesAFolder(std::string_view path) {
  if (path.ends_with('/')) return true;
  std::string_view last = path.substr(path.rfind('/') + 1);
  return last == "." || last == "..";
}

std::string cannotWrite(std::string_view path, int code) {
  return "failed to write " + client::quotedName(path) + ": " + std::strerror(code);
}

// For the second of two paths of a reply that name one file, as cleaned.
util::Error namedTwice(std::string_view clean) {
  return util::Error{"failed to write " + client::quotedName(clean) + ": the reply names it twice"};
}

// "backend returned a <what> path %q <why>; refusing to write it".
util::Error refusedPath(std::string_view what, std::string_view path, std::string_view why) {
  return util::Error{"backend returned a " + std::string(what) + " path " + client::quotedName(path) + " " +
                     std::string(why) + "; refusing to write it"};
}

// The longest name the file system under `base` holds.
size_t longestName(const std::string& base) {
  long max = ::pathconf(base.empty() ? "." : base.c_str(), _PC_NAME_MAX);
  return max > 0 ? static_cast<size_t>(max) : NAME_MAX;
}

// What stands on the way to a file: the first folder on the way that is a
// symbolic link (joined to the base), or else the errno the write would
// fail with: ENAMETOOLONG for a name longer than `nameMax` or a path longer
// than the system holds, ENOTDIR for something on the way that is not a
// folder, EISDIR for a folder at the file's place. Only a write needs the
// limit: a name too long to exist hides no link.
struct FileWay {
  std::string link;
  int refusal = 0;
};

FileWay walkTo(const std::string& base, std::string_view path, size_t nameMax = SIZE_MAX) {
  const std::vector<std::string> names = text::split(path, "/");
  FileWay way;
  std::string at = base;
  bool there = true;  // every folder so far exists
  for (size_t i = 0; i < names.size(); i++) {
    const std::string& name = names[i];
    if (name.empty() || name == ".") continue;
    if (name.size() > nameMax) return {.refusal = ENAMETOOLONG};
    at = util::cleanJoin(at, name);
    struct stat st;
    if (!there || ::lstat(at.c_str(), &st) != 0) {
      there = false;
    } else if (i + 1 == names.size()) {
      if (S_ISDIR(st.st_mode)) way.refusal = EISDIR;
    } else if (S_ISLNK(st.st_mode)) {
      return {.link = at};
    } else if (!S_ISDIR(st.st_mode)) {
      return {.refusal = ENOTDIR};
    }
  }
  if (at.size() >= PATH_MAX) way.refusal = ENAMETOOLONG;
  return way;
}

// The first of the paths (clean, in the given order) whose way passes
// through another of them, and that other; `files` finds each by its path.
std::optional<std::pair<size_t, size_t>> fileOnTheWay(const std::vector<std::string>& paths,
                                                      const std::map<std::string_view, size_t>& files) {
  for (size_t i = 0; i < paths.size(); i++) {
    std::string_view path = paths[i];
    for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
      if (auto it = files.find(path.substr(0, slash)); it != files.end()) return std::pair{i, it->second};
    }
  }
  return std::nullopt;
}

// The file history writes beside the turns.
constexpr std::string_view kHistoryIndex = "INDEX.md";

}  // namespace

bool reachesRepoMachinery(std::string_view path) {
  for (const std::string& name : text::split(path, "/")) {
    std::string folded = foldedName(name);
    if (folded == ".git" || folded == ".brixvale") return true;
  }
  return false;
}

bool namesFolderItself(std::string_view path) { return util::cleanPath(path) == "."; }

util::Result<std::vector<std::string>> writablePaths(const std::string& base, const std::vector<std::string>& paths) {
  std::vector<std::string> shown;  // as given, joined to the base
  std::vector<std::string> cleaned;
  cleaned.reserve(paths.size());             // never moved: `files` views them
  std::map<std::string_view, size_t> files;  // each cleaned path, by where it is in `cleaned`
  const size_t nameMax = longestName(base);
  for (const std::string& path : paths) {
    std::string clean = util::cleanJoin(base, path);
    shown.push_back(base.empty() ? path : clean);
    const int refusal = namesAFolder(path) ? EISDIR : walkTo(base, path, nameMax).refusal;
    if (refusal != 0) return util::Error{cannotWrite(shown.back(), refusal)};
    cleaned.push_back(std::move(clean));
    // The second write would replace the first. No link lies on the way, so
    // names that differ once cleaned are other files (where the file system
    // keeps letter case, as Linux's do).
    if (!files.emplace(cleaned.back(), cleaned.size() - 1).second) return namedTwice(cleaned.back());
  }
  if (auto clash = fileOnTheWay(cleaned, files)) {
    return util::Error{"failed to write " + client::quotedName(shown[clash->first]) + ": " +
                       client::quotedName(shown[clash->second]) + " is a file in the reply"};
  }
  return cleaned;
}

// ---------------------------------------------------------------- contracts

util::Status checkLandingPath(std::string_view path) {
  if (path.starts_with('/') || path.find("..") != std::string_view::npos || holdsNUL(path) ||
      reachesRepoMachinery(path) || namesFolderItself(path) || !walkTo("", path).link.empty())
    return util::Error{"refusing to write outside the repo: " + client::quotedName(path)};
  return {};
}

util::Result<std::vector<std::string>> landingWritePaths(const std::vector<std::string>& named,
                                                         const std::vector<std::string>& written) {
  for (const std::string& path : named) {
    if (auto refused = checkLandingPath(path); !refused) return util::Error{refused.error()};
  }
  auto paths = writablePaths("", written);
  if (!paths) return paths;
  // Which of the two the reply meant is unknown, whether or not one of them
  // has content.
  std::set<std::string> seen;
  for (const std::string& path : named) {
    if (std::string clean = util::cleanPath(path); !seen.insert(clean).second) return namedTwice(clean);
  }
  return paths;
}

util::Result<std::string> historyTurnPath(const std::string& dir, const std::string& path) {
  if (path.empty()) return util::Error{"backend returned a turn with an empty path"};
  if (holdsNUL(path)) return refusedPath("turn", path, "with a NUL byte");
  if (path.front() == '/') {
    return util::Error{"backend returned an absolute turn path " + client::quotedName(path) +
                       "; refusing to write outside --out-dir"};
  }
  std::string rel = util::cleanPath(path);
  // A turn on the directory itself would replace it, or the link to it.
  if (rel == ".." || rel.starts_with("../") || namesFolderItself(rel)) {
    return refusedPath("turn", path, "that escapes --out-dir");
  }
  if (reachesRepoMachinery(path)) return refusedPath("turn", path, "that names .git or .brixvale");
  // Cleaned, "s/a.md/" would be the file "s/a.md": landing refuses such a name too.
  if (namesAFolder(path)) return refusedPath("turn", path, "that names a folder");
  if (rel == kHistoryIndex) return refusedPath("turn", path, "that names " + std::string(kHistoryIndex));
  // A link can only be there if someone else put it there.
  if (std::string link = walkTo(dir, rel).link; !link.empty()) {
    return util::Error{"turn path " + client::quotedName(path) + " leads through the symbolic link " +
                       client::quotedName(link) + "; refusing to follow it"};
  }
  return rel;
}

util::Result<std::vector<std::string>> historyWritePaths(const std::string& dir,
                                                         const std::vector<std::string>& turns) {
  std::vector<std::string> given = {std::string(kHistoryIndex)};
  for (const std::string& turn : turns) {
    auto path = historyTurnPath(dir, turn);
    if (!path) return util::Error{path.error()};
    given.push_back(std::move(*path));
  }
  return writablePaths(dir, given);
}

util::Status checkDownloadDestination(std::string_view dest, std::optional<std::string_view> namedBy) {
  if (namedBy && holdsNUL(dest)) return refusedPath("file", *namedBy, "with a NUL byte");
  // A ".git" file would point git at another repository.
  if (namedBy && reachesRepoMachinery(dest)) return refusedPath("file", *namedBy, "that names .git or .brixvale");
  if (namesAFolder(dest)) return util::Error{cannotWrite(dest, EISDIR)};
  return {};
}

// ---------------------------------------------------------------- names

std::string defaultOutPath(std::string_view path) {
  while (path.ends_with('/')) path.remove_suffix(1);
  std::string_view name = path.substr(path.rfind('/') + 1);
  if (name.empty() || name == ".") return "download";
  return std::string(name);
}

std::string batchFileName(size_t i, std::string_view url) {
  constexpr size_t kMaxHostChars = 40;
  if (size_t scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  if (size_t at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  std::string host;
  for (char ch : url) {
    bool keep =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' || ch == '-';
    if (keep) host += ch;
  }
  size_t from = host.find_first_not_of(".-");
  host = from == std::string::npos ? std::string() : host.substr(from, host.find_last_not_of(".-") - from + 1);
  if (host.size() > kMaxHostChars) host.resize(kMaxHostChars);
  if (host.empty()) host = "page";
  return text::sprintf("%02zu-%s.md", i + 1, host.c_str());
}

std::string_view unusableCloneFolder(std::string_view dir) {
  if (reachesRepoMachinery(dir)) return "the repository's name gives .git or .brixvale";
  if (dir == "." || dir == "..") return "the repository's name gives no folder of its own";
  if (text::escapeControls(dir) != dir)
    return "the repository's name holds characters that cannot be shown as they are";
  return {};
}

}  // namespace cmd
