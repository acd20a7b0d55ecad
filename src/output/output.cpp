#include "output/output.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "json/json.h"
#include "util/file_io.h"

namespace output {

namespace {

// A failure is dropped: there is nowhere left to report it.
void writeAll(int fd, std::string_view bytes) { (void)util::writeAll(fd, bytes); }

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

void PrintNotice(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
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
