// A head read by the head reader against libcurl's own reading of it.
//
// The input's first line, as a status line: one the reader takes gives the
// status libcurl reads from it (libcurl takes many a line the reader
// refuses, "http/1.1 500" for a 200 among them).
//
// The input's lines, up to one that libcurl takes for the head's end, as
// the field lines of a head: libcurl takes a length from every line that
// begins with "Content-Length:" in any case (blanks, an optional "+",
// digits) and cuts the body at the last one. A length taken here must be
// that of every such line, and no length here means no such line: neither
// a fold nor a line that looks like a status line shows libcurl a length
// not seen here.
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

// The number libcurl reads from such a line; none when it refuses it.
std::optional<uint64_t> libcurlLength(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  uint64_t n = 0;
  size_t digits = 0;
  for (; digits < value.size() && value[digits] >= '0' && value[digits] <= '9'; ++digits) {
    const auto d = static_cast<uint64_t>(value[digits] - '0');
    if (n > (static_cast<uint64_t>(INT64_MAX) - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  if (digits == 0) return std::nullopt;
  return n;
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
  bool theyRefuse = false;
  for (const std::string& line : lines) {
    if (line.empty() || line.front() == '\r') break;  // the end of the head, to libcurl
    util::Result<bool> ended = head.read(line + "\r\n");
    if (!ended) return 0;  // refused: what libcurl reads of it is never taken
    fuzz::check(!*ended, "a head ended by a line that is not empty", input);
    if (line.size() < kName.size() || !text::iequals(std::string_view(line).substr(0, kName.size()), kName)) continue;
    std::optional<uint64_t> n = libcurlLength(std::string_view(line).substr(kName.size()));
    theyRefuse = theyRefuse || !n;
    if (n) theirs.push_back(*n);
  }
  util::Result<bool> ended = head.read("\r\n");
  fuzz::check(ended && *ended, "a head not ended by an empty line", input);
  auto length = http::announcedLength(head.fields());
  if (!length || theyRefuse) return 0;
  fuzz::check(length->has_value() || theirs.empty(), "libcurl reads a length not seen", input);
  for (uint64_t n : theirs) fuzz::check(n == **length, "libcurl reads another length", input);
  return 0;
}
