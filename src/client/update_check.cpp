#include "client/update_check.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "client/client.h"
#include "output/output.h"
#include "text/text.h"

namespace client {
namespace {

bool semverLess(const uint64_t a[3], const uint64_t b[3]) {
  for (int i = 0; i < 3; ++i) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return false;
}

void warnOutdated(std::string_view current, std::string_view latest) {
  std::string msg = "warning: a new version of the BrixVale CLI is available (";
  msg.append(current).append(" -> ").append(latest).append(").\n");
  msg += "         update with: npm install -g brixvale\n";
  output::PrintNotice(msg);
}

}  // namespace

bool parseSemver(std::string_view s, uint64_t out[3]) {
  std::vector<std::string> parts = text::split(s, ".");
  if (parts.size() != 3) return false;
  for (int i = 0; i < 3; ++i) {
    std::string_view p = parts[i];
    bool negative = false;
    if (!p.empty() && (p.front() == '+' || p.front() == '-')) {
      negative = p.front() == '-';
      p.remove_prefix(1);
    }
    if (p.empty()) return false;
    uint64_t v = 0;
    for (char c : p) {
      if (c < '0' || c > '9') return false;
      auto d = static_cast<uint64_t>(c - '0');
      if (v > (static_cast<uint64_t>(INT64_MAX) - d) / 10) return false;  // before it can wrap
      v = v * 10 + d;
    }
    if (negative && v != 0) return false;
    out[i] = v;
  }
  return true;
}

bool shouldWarnOutdated(std::string_view current, std::string_view latest, bool disabled) {
  if (disabled) return false;
  uint64_t cur[3], lat[3];
  if (!parseSemver(current, cur) || !parseSemver(latest, lat)) return false;
  return semverLess(cur, lat);
}

void noteUpdate(const http::Response& resp) {
  static bool warned = false;
  if (warned) return;
  std::string latest = resp.header("X-Brixvale-Cli-Latest");
  const char* off = std::getenv("BRIXVALE_NO_UPDATE_CHECK");
  if (!shouldWarnOutdated(Version, latest, off && *off)) return;
  warned = true;
  warnOutdated(Version, latest);
}

}  // namespace client
