#include "output/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "json/json.h"

namespace output {

namespace {

// Writes all of the bytes, retrying short and interrupted writes; a failure
// is dropped, since there is nowhere left to report it.
void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void PrintResult(std::string_view bytes) {
  std::fflush(stdout);  // keep order with anything printed through stdio
  writeAll(STDOUT_FILENO, bytes);
  writeAll(STDOUT_FILENO, "\n");
}

void PrintRaw(std::string_view bytes) {
  std::fflush(stdout);
  writeAll(STDOUT_FILENO, bytes);
}

std::string errorLine(std::string_view message) {
  std::string line = "{\"error\":";
  json::appendQuoted(line, message);
  line += '}';
  return line;
}

void PrintError(std::string_view message) {
  std::fflush(nullptr);
  writeAll(STDERR_FILENO, errorLine(message) + "\n");
  // No destructors or exit handlers: other threads may still be running.
  ::_exit(1);
}

}  // namespace output
