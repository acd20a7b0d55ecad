// A head's field lines (the input's lines, up to one that libcurl takes for
// the head's end) read by the head reader and their length taken, against
// libcurl's own reading: it takes a length from every line that begins
// with "Content-Length:" in any case (blanks, an optional "+", digits) and
// cuts the body at the last one. A length taken here must be that of every
// such line, and no length here means no such line: neither a fold nor a
// line that looks like a status line shows libcurl a length not seen here.
#include <cstdint>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = fuzz::asText(data, size);
  http::HeadReader head;
  head.read("HTTP/1.1 200 OK\r\n");
  std::vector<uint64_t> theirs;
  bool theyRefuse = false;
  for (const std::string& line : text::split(input, "\n")) {
    if (line.empty() || line.front() == '\r') break;  // the end of the head, to libcurl
    fuzz::check(!head.read(line + "\r\n"), "a head ended by a line that is not empty", input);
    if (line.size() < kName.size() || !text::iequals(std::string_view(line).substr(0, kName.size()), kName)) continue;
    std::optional<uint64_t> n = libcurlLength(std::string_view(line).substr(kName.size()));
    theyRefuse = theyRefuse || !n;
    if (n) theirs.push_back(*n);
  }
  fuzz::check(head.read("\r\n"), "a head not ended by an empty line", input);
  auto length = http::announcedLength(head.fields());
  if (!length || theyRefuse) return 0;
  fuzz::check(length->has_value() || theirs.empty(), "libcurl reads a length not seen", input);
  for (uint64_t n : theirs) fuzz::check(n == **length, "libcurl reads another length", input);
  return 0;
}
