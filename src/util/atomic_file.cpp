#include "util/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>
#include <vector>

#include "util/file_io.h"
#include "util/signal_cleanup.h"

namespace util {

namespace {

constexpr int kCreateTries = 10000;

std::string randomDigits() {
  std::random_device rd;
  return std::to_string(rd());
}

const char* opName(AtomicStep step) {
  switch (step) {
    case AtomicStep::Mkdir: return "mkdir";
    case AtomicStep::CreateTemp: return "open";
    case AtomicStep::Chmod: return "chmod";
    case AtomicStep::Write: return "write";
    case AtomicStep::Sync: return "sync";
    case AtomicStep::Close: return "close";
    case AtomicStep::Rename: return "rename";
  }
  return "";
}

// The name through which an unnamed file is linked in.
std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Moves the temporary file to the target unless something is there already.
int renameNoReplace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  // The file system cannot rename exclusively; a hard link is exclusive too.
  if (::link(from, to) == 0) {
    ::unlink(from);
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return errno;
  // Neither works there (no hard links either): check, then rename.
  struct stat st;
  if (::lstat(to, &st) == 0) return EEXIST;
  return ::rename(from, to) == 0 ? 0 : errno;
}

}  // namespace

std::string AtomicError::cause() const { return std::system_category().message(code); }

std::string AtomicError::detail() const {
  std::string s = opName(step);
  s += ' ';
  switch (step) {
    case AtomicStep::Mkdir: s += path; break;
    case AtomicStep::CreateTemp: s += tempPath.empty() ? path : tempPath; break;
    case AtomicStep::Rename: s += tempPath + " " + path; break;
    default: s += tempPath;
  }
  return s + ": " + cause();
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  removeTemp();
}

void AtomicFile::removeTemp() {
  if (!named_) return;
  SignalsHeld held;
  ::unlink(temp_.c_str());
  forgetOnSignal(signalEntry_);
  signalEntry_ = -1;
  named_ = false;
}

std::optional<AtomicError> AtomicFile::fail(AtomicStep step, const std::string& path, int code) {
  AtomicError e{step, path, temp_, code};
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  removeTemp();
  temp_.clear();
  return e;
}

std::string AtomicFile::freshTempName() const {
  std::string dir = dirOf(target_);
  if (dir.back() != '/') dir += '/';
  return dir + opts_.tempPrefix + randomDigits() + opts_.tempSuffix;
}

bool AtomicFile::openUnnamed([[maybe_unused]] const std::string& dir) {
#ifdef O_TMPFILE
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // Not on this file system: a named file, which also tells any other failure.
  if (fd < 0) return false;
  // It is linked in through /proc; without /proc, a named file instead.
  struct stat st;
  if (::stat(procPath(fd).c_str(), &st) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
#else
  return false;
#endif
}

int AtomicFile::linkUnnamed(const std::string& path) const {
  return ::linkat(AT_FDCWD, procPath(fd_).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

std::optional<AtomicError> AtomicFile::openNamed(const std::string& dir) {
  for (int tries = 0;; tries++) {
    std::string name = freshTempName();
    // Created and remembered for removal as one step.
    SignalsHeld held;
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      fd_ = fd;
      temp_ = std::move(name);
      named_ = true;
      signalEntry_ = removeOnSignal(temp_);
      return std::nullopt;
    }
    int code = errno;
    if (code == EINTR || (code == EEXIST && tries < kCreateTries)) continue;
    return AtomicError{AtomicStep::CreateTemp, dir, name, code};
  }
}

std::optional<AtomicError> AtomicFile::open(std::string target, AtomicOptions opts) {
  target_ = std::move(target);
  opts_ = std::move(opts);
  std::string dir = dirOf(target_);
  if (opts_.mkdirMode) {
    if (auto err = makeDirs(dir, *opts_.mkdirMode)) return err;
  }
  if (opts_.unnamed && openUnnamed(dir)) {
    temp_ = freshTempName();  // the name it takes if it is to replace the target
  } else if (auto err = openNamed(dir)) {
    return err;
  }
  if (opts_.mode && ::fchmod(fd_, *opts_.mode) != 0) return fail(AtomicStep::Chmod, temp_, errno);
  return std::nullopt;
}

std::optional<AtomicError> AtomicFile::write(std::string_view bytes) {
  if (int code = writeAll(fd_, bytes)) return fail(AtomicStep::Write, temp_, code);
  return std::nullopt;
}

std::optional<AtomicError> AtomicFile::commit() {
  if (fd_ < 0) return fail(AtomicStep::Close, temp_, EBADF);
  if (opts_.sync && ::fsync(fd_) != 0) return fail(AtomicStep::Sync, temp_, errno);
  // From the first name in the target's directory to the last, the signals
  // wait: the temporary name is never left behind.
  SignalsHeld held;
  if (!named_ && opts_.noReplace) {
    // Linking in never replaces anything, and leaves no other name.
    if (int code = linkUnnamed(target_)) return fail(AtomicStep::Rename, target_, code);
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
      int code = errno;
      ::unlink(target_.c_str());
      return fail(AtomicStep::Close, temp_, code);
    }
    return std::nullopt;
  }
  if (!named_) {
    // Replacing: a name of its own first, renamed over the target at once.
    for (int tries = 0;; tries++) {
      int code = linkUnnamed(temp_);
      if (code == 0) break;
      if (code != EEXIST || tries >= kCreateTries) return fail(AtomicStep::Rename, target_, code);
      temp_ = freshTempName();
    }
    named_ = true;
    signalEntry_ = removeOnSignal(temp_);
  }
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail(AtomicStep::Close, temp_, errno);
  int code = 0;
  if (opts_.noReplace) {
    code = renameNoReplace(temp_.c_str(), target_.c_str());
  } else if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    code = errno;
  }
  if (code != 0) return fail(AtomicStep::Rename, target_, code);
  // The name now belongs to the target; nothing is left to remove.
  forgetOnSignal(signalEntry_);
  signalEntry_ = -1;
  named_ = false;
  temp_.clear();
  return std::nullopt;
}

std::optional<AtomicError> writeFileAtomic(std::string target, std::string_view content, AtomicOptions opts) {
  AtomicFile f;
  if (auto err = f.open(std::move(target), std::move(opts))) return err;
  if (auto err = f.write(content)) return err;
  return f.commit();
}

std::optional<AtomicError> makeDirs(const std::string& dir, mode_t mode) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    return AtomicError{AtomicStep::Mkdir, dir, "", ENOTDIR};
  }
  // Make the parent first, then this one.
  size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (auto err = makeDirs(dir.substr(0, slash), mode)) return err;
  }
  if (::mkdir(dir.c_str(), mode) != 0) {
    int code = errno;
    // Someone else may have made it meanwhile.
    if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::nullopt;
    return AtomicError{AtomicStep::Mkdir, dir, "", code};
  }
  return std::nullopt;
}

std::string cleanPath(std::string_view path) {
  bool rooted = !path.empty() && path[0] == '/';
  std::vector<std::string_view> elems;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view e = path.substr(i, j - i);
    i = j + 1;
    if (e.empty() || e == ".") continue;
    if (e == "..") {
      if (!elems.empty() && elems.back() != "..") {
        elems.pop_back();
        continue;
      }
      if (rooted) continue;  // "/.." is "/"
    }
    elems.push_back(e);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < elems.size(); k++) {
    if (k > 0) out += '/';
    out += elems[k];
  }
  return out.empty() ? "." : out;
}

std::string cleanJoin(std::string_view base, std::string_view path) {
  if (base.empty()) return cleanPath(path);
  std::string joined(base);
  joined += '/';
  joined += path;
  return cleanPath(joined);
}

std::string dirOf(std::string_view path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  return cleanPath(path.substr(0, slash + 1));
}

}  // namespace util
