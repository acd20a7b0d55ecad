#include "util/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace util {

Error osError(std::string_view op, const std::string& path, int code) {
  return {std::string(op) + " " + path + ": " + std::strerror(code)};
}

int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

Result<std::string> readFile(const std::string& path, int* code, size_t max) {
  auto failed = [&](std::string_view op) {
    int e = errno;
    if (code) *code = e;
    return osError(op, path, e);
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failed("open");
  std::string data;
  char buf[65536];
  while (data.size() < max) {
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, max - data.size()));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      Error err = failed("read");
      ::close(fd);
      return err;
    }
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

Result<std::string> homeDir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return Error{"$HOME is not defined"};
  return std::string(home);
}

}  // namespace util
