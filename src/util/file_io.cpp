/*
 * Wraps POSIX file calls into whole-file reads and writes, with error text built by osError.
 * readFile and readOwnFile open a descriptor and hand it to readAll, which reads through readRest
 * and closes it. readOwnFile opens through openOwnFile, which checks the file type before anything
 * can block on it. writeAll and readRest return errno values rather than Error, so their callers
 * keep the code.
 */
#include "util/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "util/room.h"

namespace util {

Error osError(std::string_view op, const std::string& path, int code) {
  return {std::string(op) + " " + path + ": " + std::strerror(code)};
}

Result<struct stat> lookUp(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return osError("stat", path);
  return st;
}

int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes with bytes left would loop forever; it is reported as EIO.
    if (n <= 0) return n < 0 ? errno : EIO;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int readRest(int fd, std::string& data, size_t max) {
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    off_t at = ::lseek(fd, 0, SEEK_CUR);
    // Room is the bytes left plus one, capped at max; e.g. a 100-byte file at offset 0 into empty
    // data reserves 101, so the final zero-length read needs no growth.
    if (at >= 0 && st.st_size > at) {
      reserveRoom(data, std::min(data.size() + static_cast<size_t>(st.st_size - at) + 1, max));
    }
  }
  char buf[65536];
  while (data.size() < max) {
    // Each read is capped so that data never exceeds max.
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, max - data.size()));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Grown by doubling, as append would, but in room of our own making.
    if (!growRoom(data, data.size() + static_cast<size_t>(n), max)) return ENOMEM;
    data.append(buf, static_cast<size_t>(n));
  }
  return 0;
}

namespace {

Result<std::string> readAll(int fd, const std::string& path, int* code, size_t max) {
  std::string data;
  int e = readRest(fd, data, max);
  ::close(fd);
  if (e != 0) {
    if (code) *code = e;
    return osError("read", path, e);
  }
  return data;
}

}  // namespace

Result<std::string> readFile(const std::string& path, int* code, size_t max) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    if (code) *code = e;
    return osError("open", path, e);
  }
  return readAll(fd, path, code, max);
}

Result<int> openOwnFile(int dirFd, const char* name, const std::string& shown, int flags, mode_t mode, int* code) {
  auto failed = [&](int e) -> Result<int> {
    if (code) *code = e;
    // ENXIO is produced below for non-regular files, so it gets its own text.
    if (e == ENXIO) return Error{"open " + shown + ": not a regular file"};
    return osError("open", shown, e);
  };
  // Non-blocking, so that a FIFO is not waited on before it can be refused.
  int fd = ::openat(dirFd, name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) return failed(errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return failed(e);
  }
  // Directories pass so that the caller's later read or write fails with its own error.
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    ::close(fd);
    return failed(ENXIO);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

Result<std::string> readOwnFile(const std::string& path, int* code, size_t max) {
  auto fd = openOwnFile(AT_FDCWD, path.c_str(), path, O_RDONLY, 0, code);
  if (!fd) return Error{fd.error()};
  return readAll(*fd, path, code, max);
}

Result<std::string> homeDir() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset.
  if (home == nullptr || *home == '\0') return Error{"$HOME is not defined"};
  return std::string(home);
}

}  // namespace util
