#include "skills/skills.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "skills/embedded.h"
#include "text/text.h"
#include "util/atomic_file.h"
#include "util/file_io.h"

namespace skills {

namespace {

constexpr std::string_view kMarkerDir = ".brixvale";
constexpr std::string_view kMarkerFile = "skills-build";
constexpr std::string_view kDocFile = "SKILL.md";

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Something planted where one of our folders belongs is removed: a symbolic
// link, so the documents land where they belong instead of wherever the link
// points; a FIFO, a socket or a device, which opening could wait on forever.
// (A document takes its place by a rename, whatever stood there.)
bool removePlanted(int dirFd, const char* name) {
  struct stat st;
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
  bool planted = S_ISLNK(st.st_mode) || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode));
  if (!planted) return true;
  return unlinkat(dirFd, name, 0) == 0 || errno == ENOENT;
}

std::string render(std::string_view doc) {
  std::string out;
  out.reserve(doc.size());
  for (size_t at = 0;;) {
    size_t hit = doc.find(kVersionPlaceholder, at);
    if (hit == std::string_view::npos) {
      out.append(doc.substr(at));
      return out;
    }
    out.append(doc.substr(at, hit - at));
    out.append(client::Version);
    at = hit + kVersionPlaceholder.size();
  }
}

util::Status writeDoc(int skillsFd, const std::string& skillsDir, const EmbeddedDoc& doc) {
  std::string name(doc.name);
  std::string dirPath = skillsDir + "/" + name;
  if (!removePlanted(skillsFd, name.c_str())) return util::osError("remove", dirPath);
  if (mkdirat(skillsFd, name.c_str(), 0755) != 0 && errno != EEXIST) return util::osError("mkdir", dirPath);
  Fd dir(openat(skillsFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) return util::osError("open", dirPath);

  // The document is replaced whole, by its name: an agent never reads one
  // cut short (a full disk), and a file hard-linked to it elsewhere, or
  // what a planted link points to, keeps its content. It keeps the
  // permission bits of the file it replaces; a new one is 0644.
  util::AtomicOptions opts;
  opts.tempPrefix = ".SKILL-";
  opts.tempSuffix = ".tmp";
  opts.mode = 0644;
  struct stat st;
  if (fstatat(dir.get(), kDocFile.data(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
    opts.mode = st.st_mode & 0777;
  if (auto err = util::writeFileAtomic(dirPath + "/" + std::string(kDocFile), render(doc.content), std::move(opts)))
    return util::Error{err->detail()};
  return {};
}

std::string unquote(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

bool disabledByEnv() {
  const char* v = std::getenv("BRIXVALE_NO_AGENT_SKILLS");
  return v != nullptr && *v != '\0';
}

bool NeedsInstall(const std::string& home, std::string_view version) {
  std::string path = util::cleanJoin(util::cleanJoin(home, kMarkerDir), kMarkerFile);
  auto content = util::readOwnFile(path);
  return !content || text::trimSpace(*content) != version;
}

util::Status MarkInstalled(const std::string& home, std::string_view version) {
  std::string dir = util::cleanJoin(home, kMarkerDir);
  if (auto err = util::makeDirs(dir, 0700)) return util::Error{err->detail()};
  // Replaced, as the stored login is: whatever stands there (a link to
  // another file of the user's, a FIFO) is never opened, only replaced.
  util::AtomicOptions opts;
  opts.tempPrefix = ".skills-build-";
  opts.tempSuffix = ".tmp";
  opts.mode = 0644;
  if (auto err = util::writeFileAtomic(util::cleanJoin(dir, kMarkerFile), std::string(version) + "\n", std::move(opts)))
    return util::Error{err->detail()};
  return {};
}

namespace {

// Writes every document into `root`/skills; stops at the first error, and
// what was written before it stays.
util::Status writeSkills(const std::string& root) {
  std::string skillsDir = util::cleanJoin(root, "skills");
  if (auto err = util::makeDirs(skillsDir, 0755)) return util::Error{err->detail()};
  // The skills folder itself may be the user's own link elsewhere; it is followed.
  Fd skillsFd(open(skillsDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (skillsFd.get() < 0) return util::osError("open", skillsDir);
  for (const EmbeddedDoc& doc : embeddedDocs()) {
    if (auto st = writeDoc(skillsFd.get(), skillsDir, doc); !st) return st;
  }
  return {};
}

}  // namespace

std::vector<Result> Install(const std::string& home) {
  std::vector<Result> results;
  if (disabledByEnv() || embeddedDocs().empty()) return results;
  std::vector<std::string> names;
  for (const EmbeddedDoc& doc : embeddedDocs()) names.emplace_back(doc.name);
  for (std::string_view agent : AgentDirs) {
    std::string root = util::cleanJoin(home, agent);
    struct stat st;
    if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;  // never created here
    if (auto written = writeSkills(root); !written)
      results.push_back({.root = std::move(root), .error = written.error()});
    else results.push_back({.root = std::move(root), .skills = names});
  }
  return results;
}

std::pair<std::string, std::string> parseFrontmatter(std::string_view text) {
  std::string name, description;
  bool inBlock = false;
  for (const std::string& raw : text::split(text, "\n")) {
    std::string line = text::trimSpace(raw);
    if (line == "---") {
      if (inBlock) break;
      inBlock = true;
      continue;
    }
    if (!inBlock) continue;
    if (text::startsWith(line, "name:")) name = unquote(text::trimSpace(std::string_view(line).substr(5)));
    else if (text::startsWith(line, "description:"))
      description = unquote(text::trimSpace(std::string_view(line).substr(12)));
  }
  return {name, description};
}

std::vector<Skill> List() {
  std::vector<Skill> out;
  for (const EmbeddedDoc& doc : embeddedDocs()) {
    auto [name, description] = parseFrontmatter(doc.content);
    if (name.empty()) name = doc.name;
    out.push_back({std::move(name), std::move(description)});
  }
  return out;
}

}  // namespace skills
