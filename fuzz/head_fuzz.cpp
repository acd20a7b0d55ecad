// A head read by the head reader against libcurl's own reading of it.
//
// The input's first line, as a status line: one the reader takes gives the
// status libcurl reads from it (libcurl takes many a line the reader
// refuses, "http/1.1 500" for a 200 among them).
//
// The input's lines, up to one that libcurl takes for the head's end, as
// the field lines of a head: libcurl takes a length from every line that
// begins with "Content-Length:" in any case (blanks, an optional "+",
// digits) and cuts the body at the last one; one above 2^63 - 1 it takes
// for none, and reads to the close. A length taken here must be that of
// every such line, and no length here means no such line: neither a fold
// nor a line that looks like a status line shows libcurl a length not seen
// here. libcurl reads a body as chunked when an element of a line that
// begins with "Transfer-Encoding:" is "chunked", and passes it through
// untouched when one names another coding: a head taken here shows libcurl
// chunked alone where it has a Transfer-Encoding, and no coding where it
// has none.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz.h"
#include "http/content_length.h"
#include "http/head.h"
#include "text/text.h"

namespace {

constexpr std::string_view kName = "Content-Length:";

constexpr std::string_view kCoding = "Transfer-Encoding:";

// What libcurl reads from a Content-Length line: a length, none (a number
// it cannot hold), or a refusal of the reply.
struct LibcurlLength {
  bool refused = false;
  std::optional<uint64_t> n;
};

LibcurlLength libcurlLength(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  uint64_t n = 0;
  size_t digits = 0;
  for (; digits < value.size() && value[digits] >= '0' && value[digits] <= '9'; ++digits) {
    const auto d = static_cast<uint64_t>(value[digits] - '0');
    if (n > (static_cast<uint64_t>(INT64_MAX) - d) / 10) return {};
    n = n * 10 + d;
  }
  if (digits == 0) return {.refused = true};
  return {.n = n};
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The codings libcurl 7.88 reads from a Transfer-Encoding line's value, up
// to a NUL: each element begins after blanks, tabs and commas and runs to
// the next comma, the white space at its end aside.
struct LibcurlCodings {
  bool chunked = false, other = false;
};

void libcurlCodings(std::string_view value, LibcurlCodings& codings) {
  value = value.substr(0, value.find('\0'));
  for (size_t i = 0; i < value.size();) {
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t' || value[i] == ',')) ++i;
    const size_t start = i;
    size_t length = 0;
    for (; i < value.size() && value[i] != ','; ++i) {
      if (!isSpace(value[i])) length = i - start + 1;
    }
    if (length == 7 && text::iequals(value.substr(start, 7), "chunked")) {
      codings.chunked = true;
    } else if (length > 0) {
      codings.other = true;
    }
  }
}

bool startsWithName(std::string_view line, std::string_view name) {
  return line.size() >= name.size() && text::iequals(line.substr(0, name.size()), name);
}

// The status libcurl 7.88 reads from a status line, its line end included;
// none when it refuses it.
std::optional<long> libcurlStatus(const std::string& line) {
  // Any other line is HTTP/0.9's, which libcurl refuses.
  if (line.size() < 5 || !text::iequals(std::string_view(line).substr(0, 5), "HTTP/")) return std::nullopt;
  int major = 0, minor = 0, code = 0;
  char separator = 0, digit4 = 0;
  char twoOrThree[2];
  // libcurl's own reading, sscanf's quirks and all.
  const int n = std::sscanf(line.c_str(), " HTTP/%1d.%1d%c%3d%c", &major, &minor, &separator, &code, &digit4);
  if (n == 1 && major >= 2 && std::sscanf(line.c_str(), " HTTP/%1[23] %d", twoOrThree, &code) == 2) {
    return major == 2 ? std::optional<long>(code) : std::nullopt;  // no HTTP/3 in this build
  }
  if ((n == 5 && digit4 >= '0' && digit4 <= '9') || (n >= 4 && code < 100)) return std::nullopt;
  if (n >= 4 && separator == ' ') {
    const int version = major * 10 + minor;
    return version == 10 || version == 11 || version == 20 ? std::optional<long>(code) : std::nullopt;
  }
  return n == 0 ? std::optional<long>(200) : std::nullopt;  // "http/1.1 500", say, is a 200
}

void checkStatusLine(const std::string& line, std::string_view input) {
  http::HeadReader head;
  util::Result<bool> ended = head.read(line);
  if (!ended || *ended) return;
  const std::optional<long> theirs = libcurlStatus(line);
  fuzz::check(theirs.has_value(), "a status line libcurl refuses is taken", input);
  fuzz::check(*theirs == head.status(), "libcurl reads another status", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = fuzz::asText(data, size);
  const std::vector<std::string> lines = text::split(input, "\n");
  if (!lines.empty()) checkStatusLine(lines.front() + "\r\n", input);

  http::HeadReader head;
  (void)head.read("HTTP/1.1 200 OK\r\n");
  std::vector<uint64_t> theirs;
  bool theyRefuse = false, theyTakeNone = false;
  LibcurlCodings codings;
  for (const std::string& line : lines) {
    if (line.empty() || line.front() == '\r') break;  // the end of the head, to libcurl
    util::Result<bool> ended = head.read(line + "\r\n");
    if (!ended) return 0;  // refused: what libcurl reads of it is never taken
    fuzz::check(!*ended, "a head ended by a line that is not empty", input);
    if (startsWithName(line, kCoding)) libcurlCodings(std::string_view(line).substr(kCoding.size()), codings);
    if (!startsWithName(line, kName)) continue;
    LibcurlLength n = libcurlLength(std::string_view(line).substr(kName.size()));
    theyRefuse = theyRefuse || n.refused;
    theyTakeNone = theyTakeNone || (!n.refused && !n.n);
    if (n.n) theirs.push_back(*n.n);
  }
  util::Result<bool> ended = head.read("\r\n");
  if (!ended) return 0;  // refused as a whole
  fuzz::check(*ended, "a head not ended by an empty line", input);
  const bool coded = std::any_of(head.fields().begin(), head.fields().end(),
                                 [](const auto& field) { return text::iequals(field.first, "Transfer-Encoding"); });
  fuzz::check(!codings.other, "libcurl passes a coding through", input);
  fuzz::check(codings.chunked == coded, "libcurl reads the framing another way", input);
  auto length = http::announcedLength(head.fields());
  if (!length || theyRefuse) return 0;
  fuzz::check(!theyTakeNone, "libcurl takes no length from a length taken", input);
  fuzz::check(length->has_value() || theirs.empty(), "libcurl reads a length not seen", input);
  for (uint64_t n : theirs) fuzz::check(n == **length, "libcurl reads another length", input);
  return 0;
}
