// token create | list | revoke: personal access tokens for CI and headless agents.
#include <cstdint>
#include <span>

#include "client/client.h"
#include "client/reply.h"
#include "client/shown.h"
#include "cmd/cmd.h"
#include "cmd/groups.h"
#include "cmd/token.h"
#include "config/config.h"
#include "output/output.h"
#include "text/text.h"

namespace cmd {

namespace {

constexpr uint64_t kMaxDuration = uint64_t{1} << 63;  // nanoseconds; the largest magnitude

// A run of decimal digits; fails on overflow.
std::optional<uint64_t> leadingInt(std::string_view& s) {
  uint64_t x = 0;
  size_t i = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++) {
    if (x > kMaxDuration / 10) return std::nullopt;
    x = x * 10 + static_cast<uint64_t>(s[i] - '0');
    if (x > kMaxDuration) return std::nullopt;
  }
  s.remove_prefix(i);
  return x;
}

// The digits after a decimal point, as a value and its scale; digits beyond
// what fits are dropped.
void leadingFraction(std::string_view& s, uint64_t& x, double& scale) {
  bool overflow = false;
  size_t i = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++) {
    if (overflow) continue;
    if (x > (kMaxDuration - 1) / 10) {
      overflow = true;
      continue;
    }
    uint64_t y = x * 10 + static_cast<uint64_t>(s[i] - '0');
    if (y > kMaxDuration) {
      overflow = true;
      continue;
    }
    x = y;
    scale *= 10;
  }
  s.remove_prefix(i);
}

uint64_t unitNanos(std::string_view u) {
  if (u == "ns") return 1;
  if (u == "us" || u == "µs") return 1'000;
  if (u == "ms") return 1'000'000;
  if (u == "s") return 1'000'000'000;
  if (u == "m") return 60'000'000'000;
  if (u == "h") return 3'600'000'000'000;
  return 0;
}

// A duration such as 720h, 1h30m or 1.5h, in nanoseconds; none when the text
// is not one or its magnitude does not fit in 64 bits.
std::optional<int64_t> parseDuration(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return 0;
  if (s.empty()) return std::nullopt;
  uint64_t total = 0;
  while (!s.empty()) {
    if (s[0] != '.' && (s[0] < '0' || s[0] > '9')) return std::nullopt;
    size_t before = s.size();
    std::optional<uint64_t> v = leadingInt(s);
    if (!v) return std::nullopt;
    bool pre = s.size() != before;
    uint64_t f = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t at = s.size();
      leadingFraction(s, f, scale);
      post = s.size() != at;
    }
    if (!pre && !post) return std::nullopt;
    size_t i = 0;
    while (i < s.size() && s[i] != '.' && (s[i] < '0' || s[i] > '9')) i++;
    uint64_t unit = unitNanos(s.substr(0, i));
    if (unit == 0) return std::nullopt;
    s.remove_prefix(i);
    if (*v > kMaxDuration / unit) return std::nullopt;
    uint64_t part = *v * unit;
    if (f > 0) {
      part += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (part > kMaxDuration) return std::nullopt;
    }
    total += part;
    if (total > kMaxDuration) return std::nullopt;
  }
  if (neg) return static_cast<int64_t>(0 - total);  // -2^63 included
  if (total > kMaxDuration - 1) return std::nullopt;
  return static_cast<int64_t>(total);
}

// A decimal integer with an optional sign that fits in 64 bits.
std::optional<int64_t> parseInteger(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  uint64_t limit = neg ? kMaxDuration : kMaxDuration - 1, x = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    if (x > limit / 10 || x * 10 + static_cast<uint64_t>(ch - '0') > limit) return std::nullopt;
    x = x * 10 + static_cast<uint64_t>(ch - '0');
  }
  return neg ? static_cast<int64_t>(0 - x) : static_cast<int64_t>(x);
}

constexpr std::string_view kTokenColumns[] = {"ID", "NAME", "KIND", "PREFIX", "LAST USED", "EXPIRES", "CREATED"};
constexpr size_t kPrefixColumn = 3;

// Left-aligned columns, each as wide as its widest cell plus two blanks; the
// last column is not padded.
std::string alignColumns(const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> widths;
  for (const auto& row : rows)
    for (size_t i = 0; i < row.size(); i++) {
      if (widths.size() <= i) widths.push_back(0);
      widths[i] = std::max(widths[i], text::runeCount(row[i]));
    }
  std::string out;
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); i++) {
      out += row[i];
      if (i + 1 < row.size()) out.append(widths[i] + 2 - text::runeCount(row[i]), ' ');
    }
    out += '\n';
  }
  return out;
}

constexpr std::string_view kMayHaveBeenCreated =
    "; the token may have been created anyway: find it with `brixvale token list` and remove it with `brixvale token "
    "revoke`";

void printJSON(const json::Value& v) { output::PrintResult(json::encode(v, {.indent = 2})); }

// The members of a token record in their --json order; the nullable ones
// are a text or null, the others a text.
struct TokenMember {
  std::string_view key;
  bool nullable = false;
};
constexpr TokenMember kCreatedToken[] = {
    {"id"}, {"token"}, {"name", true}, {"key_prefix"}, {"kind"}, {"expires_at", true}, {"created_at"}};
constexpr TokenMember kListedToken[] = {
    {"id"}, {"name", true}, {"key_prefix"}, {"kind"}, {"last_used_at", true}, {"expires_at", true}, {"created_at"}};

// A token record as read from a reply, shown as it is under --json.
json::Value readToken(json::RecordReader& r, const json::Value* token, std::span<const TokenMember> members) {
  json::Value rec = json::Value::record();
  for (const TokenMember& m : members)
    rec.set(std::string(m.key), m.nullable ? r.textOrNull(token, m.key) : json::Value(r.text(token, m.key)));
  return rec;
}

void runTokenCreate(cli::Command& cmd, const Args&) {
  client::Client c = clientOrExit();
  auto expires = parseExpiresToSeconds(cmd.getString("expires"));
  if (!expires) output::PrintError(expires.error());

  json::Value body = json::Value::record();
  if (const std::string& name = cmd.getString("name"); !name.empty()) body.set("name", name);
  if (expires->has_value()) body.set("expires_in_seconds", **expires);
  json::Value created;
  client::JSONResult r =
      client::callForRecord(c, "POST", "/auth/tokens", &body, [&](json::RecordReader& rd, const json::Value& reply) {
        created = readToken(rd, rd.record(reply), kCreatedToken);
      });
  // A success status whose reply gives no token, or one that no request
  // could carry, may still have minted one.
  bool accepted = r.status >= 200 && r.status <= 299;
  if (accepted && r) {
    const std::string token = created.str("token");
    if (token.empty()) {
      r.error = "the backend's reply holds no token";
    } else if (std::string_view fault = config::tokenFault(token); !fault.empty()) {
      r.error = "the backend's reply holds an unusable token: " + std::string(fault);
    }
  }
  if (!r) output::PrintError(accepted ? r.error + std::string(kMayHaveBeenCreated) : r.error);

  if (flagJSON) {
    printJSON(created);
    return;
  }
  std::string name = created.str("name");
  std::string label = name.empty() ? "personal access token" : "token " + client::quotedName(name);
  // The token is visible ASCII by now: it is shown as it is.
  output::PrintRaw("✓ Created " + label + "\n\n  " + created.str("token") + "\n\n");
  output::PrintNotice("Store it now — the raw token is shown only once.\n");
}

void runTokenList(cli::Command&, const Args&) {
  client::Client c = clientOrExit();
  json::Value tokens = json::Value::array();
  if (auto r = client::callForRecord(c, "GET", "/auth/tokens", nullptr,
                                     [&](json::RecordReader& rd, const json::Value& reply) {
                                       for (const json::Value* t : rd.records(reply))
                                         tokens.push(readToken(rd, t, kListedToken));
                                     });
      !r)
    output::PrintError(r.error);
  if (flagJSON) {
    printJSON(tokens);
    return;
  }
  if (tokens.asArray().empty()) {
    output::PrintNotice("No tokens.\n");
    return;
  }
  std::vector<std::vector<std::string>> rows{{std::begin(kTokenColumns), std::end(kTokenColumns)}};
  for (const json::Value& t : tokens.asArray()) {
    rows.push_back({t.str("id"), orElse(t.str("name"), "-"), t.str("kind"), t.str("key_prefix"),
                    orElse(t.str("last_used_at"), "never"), orElse(t.str("expires_at"), "never"),
                    client::maskedName(t.str("created_at")).substr(0, 10)});  // the date, cut once masked
    // Each cell is one field of the reply, masked by value alone; the key
    // prefix is the start of a token that is there to be shown.
    for (size_t i = 0; i < rows.back().size(); ++i) {
      std::string& cell = rows.back()[i];
      cell = i == kPrefixColumn ? text::escapeControls(cell) : client::shownName(cell);
    }
  }
  output::PrintRaw(alignColumns(rows));
}

void runTokenRevoke(cli::Command&, const Args& args) {
  client::Client c = clientOrExit();
  if (auto r = c.DoJSON("DELETE", "/auth/tokens/" + args[0], nullptr, nullptr); !r) output::PrintError(r.error);
  output::PrintNotice("✓ Revoked token " + args[0] + "\n");
}

constexpr cli::CommandSpec kTokenGroup{
    .use = "token",
    .shortText = "Manage personal access tokens (CI / headless agents)",
};
constexpr cli::CommandSpec kTokenCreate{
    .use = "create",
    .shortText = "Mint a personal access token (shown once)",
    .example =
        "  brixvale token create --name ci\n"
        "  brixvale token create --name deploy --expires 90d",
};
constexpr cli::CommandSpec kTokenList{
    .use = "list",
    .shortText = "List your live tokens (never prints secrets)",
};
constexpr cli::CommandSpec kTokenRevoke{
    .use = "revoke <id>",
    .shortText = "Revoke a token (idempotent)",
    .args = cli::exactArgs(1),
};

}  // namespace

util::Result<std::optional<int64_t>> parseExpiresToSeconds(std::string_view value) {
  std::string trimmed = text::trimSpace(value);
  if (trimmed.empty()) return std::optional<int64_t>();
  constexpr int64_t kDay = 86'400;
  std::optional<int64_t> seconds;
  if (text::endsWith(trimmed, "d")) {
    // Whole days only; a count whose seconds would not fit is refused too.
    std::optional<int64_t> days = parseInteger(std::string_view(trimmed).substr(0, trimmed.size() - 1));
    if (days && *days > 0 && *days <= INT64_MAX / kDay) seconds = *days * kDay;
  } else if (std::optional<int64_t> ns = parseDuration(trimmed)) {
    // Whole seconds; less than one is no expiry worth sending.
    seconds = *ns / 1'000'000'000;
  }
  if (!seconds || *seconds < 1)
    return util::Error{"invalid --expires " + text::quote(trimmed) + ": expected e.g. 90d, 720h, 30m"};
  return std::optional<int64_t>(*seconds);
}

namespace {

void fillToken(cli::Command& group) {
  asGroup(group);
  addCommand(group, kTokenCreate, runTokenCreate,
             {{.name = "name", .usage = "A label for the token"},
              {.name = "expires", .usage = "Expiry duration, e.g. 90d, 720h, 30m (default: no expiry)"}});
  addCommand(group, kTokenList, runTokenList);
  addCommand(group, kTokenRevoke, runTokenRevoke);
}

}  // namespace

const TopLevel kTokenCommand{kTokenGroup, fillToken};

}  // namespace cmd
