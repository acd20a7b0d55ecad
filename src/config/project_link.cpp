#include "config/project_link.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "json/json.h"
#include "json/record.h"
#include "text/text.h"
#include "util/atomic_file.h"
#include "util/file_io.h"

namespace config {

namespace {

// `name` in `dir` as messages show it: the name alone in the current folder.
std::string shownPathIn(const std::string& dir, std::string_view name) {
  if (dir.empty() || dir == ".") return std::string(name);
  return dir.back() == '/' ? dir + std::string(name) : dir + "/" + std::string(name);
}

}  // namespace

std::string projectLinkPath(const std::string& dir) {
  std::string path = shownPathIn(dir, ".brixvale/project.json");
  std::string clean;
  for (char c : path) {
    if (c == '/' && !clean.empty() && clean.back() == '/') continue;
    clean += c;
  }
  while (text::startsWith(clean, "./")) clean.erase(0, 2);
  return clean;
}

util::Result<std::optional<ProjectLink>> readProjectLink(const std::string& dir) {
  std::string path = projectLinkPath(dir);
  int code = 0;
  auto content = util::readOwnFile(path, &code);
  if (!content) {
    if (code == ENOENT) return std::optional<ProjectLink>();
    return util::Error{content.error()};
  }
  json::Decoded d = json::decode(*content);
  if (!d) return util::Error{"parse " + path + ": " + d.error};
  // JSON null is a link with no members.
  json::RecordReader r;
  const json::Value* rec = r.record(*d.value);
  ProjectLink link{r.text(rec, "handle"), r.text(rec, "companyId"), r.text(rec, "env")};
  if (!r.ok()) return util::Error{"parse " + path + ": " + r.error()};
  return std::optional<ProjectLink>(std::move(link));
}

util::Status writeProjectLink(const std::string& dir, const ProjectLink& link) {
  // A cloned repository may carry a .brixvale symlink pointing anywhere:
  // never write through one.
  std::string linkDir = shownPathIn(dir, ".brixvale");
  std::string path = projectLinkPath(dir);
  struct stat st;
  if (lstat(linkDir.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return util::Error{"refusing to write " + path + ": " + linkDir + " is a symbolic link"};
  if (auto e = util::makeDirs(linkDir, 0755)) return util::Error{e->detail()};

  // What stands there is replaced, never opened, but a link or something
  // that is no file is not the link file this folder had: left as it is.
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return util::Error{"refusing to write " + path + ": it is a symbolic link"};
    if (!S_ISREG(st.st_mode)) return util::Error{"refusing to write " + path + ": it is not a regular file"};
  }

  json::Value v = json::Value::record();
  v.set("handle", link.handle);
  v.set("companyId", link.companyID);
  v.set("env", link.env);
  // Whole or not at all: a link cut short (a full disk) would stop every
  // later `init` in this folder at its parse.
  util::AtomicOptions opts;
  opts.tempPrefix = ".project-";
  opts.tempSuffix = ".tmp";
  opts.mode = 0644;
  if (auto err = util::writeFileAtomic(path, json::encode(v, {.indent = 2}) + "\n", std::move(opts)))
    return util::Error{err->detail()};
  return {};
}

util::Status guardExistingLink(const std::string& dir, const std::string& companyID) {
  auto link = readProjectLink(dir);
  if (!link) return util::Error{link.error()};
  if (!link->has_value() || (*link)->companyID.empty() || companyID.empty()) return {};
  if ((*link)->companyID != companyID)
    return util::Error{".brixvale/project.json already links this directory to @" + (*link)->handle +
                       "; refusing to overwrite"};
  return {};
}

}  // namespace config
