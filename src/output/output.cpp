#include "output/output.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "json/json.h"
#include "text/text.h"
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
  std::string masked = maskKnownSecrets(text);
  std::fwrite(masked.data(), 1, masked.size(), stderr);
  std::fflush(stderr);
}

std::string errorLine(std::string_view message) {
  // Room for the escapes taken at once: a whole reply may be the message,
  // and a text grown by doubling would hold it twice over.
  size_t room = message.size() + 2;
  for (char c : message)
    room += static_cast<unsigned char>(c) < 0x20 || c == '<' || c == '>' || c == '&' ? 5 : c == '"' || c == '\\';
  std::string quoted;
  quoted.reserve(room);
  json::appendQuoted(quoted, message);
  // What JSON leaves raw but a person's text shows escaped (bidirectional
  // and other format characters, separators, spaces but the blank, DEL)
  // goes as \u escapes too: the line reads back the same and cannot reorder
  // a terminal. JSON's encoding is valid UTF-8, so each rune decodes.
  std::string line = "{\"error\":";
  line.reserve(line.size() + quoted.size() + 2);  // room for "}" and a newline after
  for (size_t i = 0; i < quoted.size();) {
    const size_t start = i;
    const char32_t r = text::decodeRune(quoted, i);
    if (text::isPrint(r)) {
      line.append(quoted, start, i - start);
    } else if (r < 0x10000) {
      line += text::sprintf("\\u%04x", static_cast<unsigned>(r));
    } else {  // as a UTF-16 surrogate pair
      const char32_t v = r - 0x10000;
      line += text::sprintf("\\u%04x\\u%04x", static_cast<unsigned>(0xD800 + (v >> 10)),
                            static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
    }
  }
  line += '}';
  return line;
}

void PrintError(std::string_view message) {
  std::fflush(nullptr);
  // A long message (a whole reply) is held as few times as can be.
  std::vector<Span> known;
  findKnownSecrets(message, Ending::Whole, known);
  std::string line = known.empty() ? errorLine(message) : errorLine(writeMasked(message, known));
  line += '\n';
  writeAll(STDERR_FILENO, line);
  Exit(1);
}

void Exit(int status) {
  std::fflush(nullptr);
  ::_exit(status);
}

}  // namespace output
