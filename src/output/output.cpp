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

// Longest first, so that a secret holding another is masked whole.
std::vector<std::string>& knownSecrets() {
  static std::vector<std::string> secrets;
  return secrets;
}

void addKnown(std::string text) {
  auto& known = knownSecrets();
  if (std::find(known.begin(), known.end(), text) != known.end()) return;
  auto at = std::find_if(known.begin(), known.end(), [&](const std::string& k) { return k.size() < text.size(); });
  known.insert(at, std::move(text));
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

void PrintNotice(std::string_view text) {
  std::string masked = maskKnownSecrets(text);
  std::fwrite(masked.data(), 1, masked.size(), stderr);
  std::fflush(stderr);
}

std::string errorLine(std::string_view message) {
  std::string quoted;
  json::appendQuoted(quoted, message);
  // What JSON leaves raw but a person's text shows escaped (bidirectional
  // and other format characters, separators, spaces but the blank, DEL)
  // goes as \u escapes too: the line reads back the same and cannot reorder
  // a terminal. JSON's encoding is valid UTF-8, so each rune decodes.
  std::string line = "{\"error\":";
  line.reserve(line.size() + quoted.size() + 1);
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

void AddKnownSecret(std::string_view secret) {
  if (secret.size() < kMinKnownSecret) return;
  // As it was given and percent-decoded (a password in an address goes
  // decoded on the wire), each also percent-encoded (a credential echoed
  // in an address), and all of these as JSON writes them in a string, with
  // or without HTML escapes.
  const std::string decoded = text::percentDecode(secret);
  for (const std::string& base : {std::string(secret), decoded}) {
    for (const std::string& form : {base, text::percentEncode(base, true), text::percentEncode(base, false)}) {
      if (form.size() < kMinKnownSecret) continue;
      addKnown(form);
      for (bool escapeHTML : {false, true}) {
        std::string quoted;
        json::appendQuoted(quoted, form, escapeHTML);
        addKnown(quoted.substr(1, quoted.size() - 2));
      }
    }
  }
}

std::string maskKnownSecrets(std::string_view text) {
  std::string out(text);
  for (const std::string& secret : knownSecrets()) {
    if (out.find(secret) == std::string::npos) continue;
    std::string masked;
    masked.reserve(out.size());
    size_t from = 0;
    for (size_t at; (at = out.find(secret, from)) != std::string::npos; from = at + secret.size()) {
      masked.append(out, from, at - from);
      masked += "<redacted>";
    }
    masked.append(out, from);
    out = std::move(masked);
  }
  return out;
}

void PrintError(std::string_view message) {
  std::fflush(nullptr);
  writeAll(STDERR_FILENO, errorLine(maskKnownSecrets(message)) + "\n");
  Exit(1);
}

void Exit(int status) {
  std::fflush(nullptr);
  ::_exit(status);
}

}  // namespace output
