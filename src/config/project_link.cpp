#include "config/project_link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

  json::Value v = json::Value::record();
  v.set("handle", link.handle);
  v.set("companyId", link.companyID);
  v.set("env", link.env);
  std::string content = json::encode(v, {.indent = 2}) + "\n";

  int openCode = 0;
  auto opened =
      util::openOwnFile(AT_FDCWD, path.c_str(), path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644, &openCode);
  if (!opened) {
    if (openCode == ELOOP) return util::Error{"refusing to write " + path + ": it is a symbolic link"};
    if (openCode == ENXIO) return util::Error{"refusing to write " + path + ": it is not a regular file"};
    return util::Error{opened.error()};
  }
  int fd = *opened;
  if (int code = util::writeAll(fd, content)) {
    close(fd);
    return util::osError("write", path, code);
  }
  if (close(fd) != 0) return util::osError("close", path);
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
