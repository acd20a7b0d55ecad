/*
 * Turns command-line words and declared defaults into flag values. makeFlag applies a flag's
 * default when the flag is made, and setValue applies each later command-line word; both dispatch
 * on the flag kind to parseInt, parseBool or parseCSVRecord. Each parser writes its output
 * parameter and returns an error text, or nullopt on success. A bad default aborts through bug,
 * while a bad command-line value comes back as a message naming the value and the flag.
 * Flag::changed is state shared across calls: setValue sets it and reads it to tell a list's first
 * value from later ones.
 */
#include "cli/values.h"

#include "cli/internal.h"
#include "text/text.h"

namespace cli {

namespace {

// Gives "-v, --verbose" with a shorthand and "--verbose" without one; it is used only in
// setValue's error text.
std::string flagDisplayName(const Flag& f) {
  std::string name = "--" + std::string(f.spec.name);
  if (f.spec.shorthand) return std::string("-") + f.spec.shorthand + ", " + name;
  return name;
}

}  // namespace

Flag makeFlag(const FlagSpec& spec) {
  Flag f{spec};
  std::optional<std::string> err;
  // An empty default leaves the value members as Flag{spec} made them.
  if (!spec.def.empty()) {
    switch (spec.kind) {
      case FlagKind::String: f.str = spec.def; break;
      case FlagKind::Int: err = parseInt(spec.def, f.num); break;
      case FlagKind::Bool: err = parseBool(spec.def, f.on); break;
      case FlagKind::StringList: err = parseCSVRecord(spec.def, f.list); break;
      // A StringArray default is split at every comma without quoting, while a StringList default
      // is read as a CSV record, where a quoted field may hold commas.
      case FlagKind::StringArray: f.list = text::split(spec.def, ","); break;
    }
  }
  if (err) bug("bad default of --" + std::string(spec.name) + ": " + *err);
  return f;
}

std::optional<std::string> setValue(Flag& f, std::string_view value) {
  std::optional<std::string> err;
  switch (f.spec.kind) {
    case FlagKind::String: f.str = value; break;
    case FlagKind::Int: {
      int64_t n = 0;
      // Parsing into a temporary means a rejected value leaves the previous value in place.
      if (!(err = parseInt(value, n))) f.num = n;
      break;
    }
    case FlagKind::Bool: {
      bool b = false;
      if (!(err = parseBool(value, b))) f.on = b;
      break;
    }
    case FlagKind::StringList: {
      std::vector<std::string> items;
      // On a parse error the loop breaks before the list is cleared, so the old list survives.
      if ((err = parseCSVRecord(value, items))) break;
      // For example, with default [x], --f=a,b and then --f=c give [a,b,c].
      if (!f.changed) f.list.clear();
      f.list.insert(f.list.end(), items.begin(), items.end());
      break;
    }
    case FlagKind::StringArray:
      if (!f.changed) f.list.clear();
      f.list.emplace_back(value);
      break;
  }
  if (err)
    return "invalid argument " + text::quote(value) + " for " + text::quote(flagDisplayName(f)) + " flag: " + *err;
  // changed is set only on success, so a failed first value still lets the next value replace the
  // default.
  f.changed = true;
  return std::nullopt;
}

std::optional<std::string> parseInt(std::string_view s, int64_t& out) {
  auto syntax = [&] { return "parsing " + text::quote(s) + ": invalid syntax"; };
  auto range = [&] { return "parsing " + text::quote(s) + ": value out of range"; };
  // ORing 0x20 lowercases ASCII letters, so prefixes and digits are matched regardless of case.
  auto lowerByte = [](char c) { return static_cast<char>(c | 0x20); };

  std::string_view u = s;  // unsigned part
  bool neg = false;
  if (!u.empty() && (u[0] == '+' || u[0] == '-')) {
    neg = u[0] == '-';
    u.remove_prefix(1);
  }
  // A bare sign or an empty string is a syntax error.
  if (u.empty()) return syntax();

  unsigned base = 10;
  std::string_view digits = u;
  if (u[0] == '0') {
    // The prefix letter is looked at only when a digit could follow it. So "0x" is read as octal
    // digits "x" and fails, and "0" is octal zero.
    char p = u.size() >= 3 ? lowerByte(u[1]) : '\0';
    base = p == 'b' ? 2 : p == 'o' ? 8 : p == 'x' ? 16 : 8;
    digits.remove_prefix(p == 'b' || p == 'o' || p == 'x' ? 2 : 1);
  }

  uint64_t n = 0;
  bool underscores = false;
  for (char c : digits) {
    unsigned d;
    if (c == '_') {
      underscores = true;
      continue;
    }
    // Letters map to 10 through 35, and the check against base rejects those too large, for
    // example '9' in "0b19".
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (lowerByte(c) >= 'a' && lowerByte(c) <= 'z') d = static_cast<unsigned>(lowerByte(c) - 'a' + 10);
    else return syntax();
    if (d >= base) return syntax();
    // n*base+d fits in uint64 exactly when n is at most (UINT64_MAX-d)/base. Accumulating unsigned
    // lets the magnitude 2^63 through for the negative limit.
    if (n > (UINT64_MAX - d) / base) return range();
    n = n * base + d;
  }

  // Underscores were skipped while reading digits, so their placement is checked in this second
  // pass. "_1", "1__0" and "1_" fail, while "0x_ff" passes.
  if (underscores) {
    // Single underscores only, each between digits or after the base prefix.
    char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! other
    size_t i = 0;
    bool hex = false;
    if (u.size() >= 2 && u[0] == '0' && (lowerByte(u[1]) == 'b' || lowerByte(u[1]) == 'o' || lowerByte(u[1]) == 'x')) {
      i = 2;
      saw = '0';
      hex = lowerByte(u[1]) == 'x';
    }
    for (; i < u.size(); i++) {
      char c = u[i];
      if ((c >= '0' && c <= '9') || (hex && lowerByte(c) >= 'a' && lowerByte(c) <= 'f')) {
        saw = '0';
      } else if (c == '_') {
        if (saw != '0') return syntax();
        saw = '_';
      } else {
        if (saw == '_') return syntax();
        saw = '!';
      }
    }
    if (saw == '_') return syntax();
  }

  constexpr uint64_t kLimit = uint64_t{1} << 63;
  // A positive value must stay below 2^63, but a negative value may equal it.
  // "-9223372036854775808" becomes INT64_MIN through the unsigned 0 - n.
  if (neg ? n > kLimit : n >= kLimit) return range();
  out = neg ? static_cast<int64_t>(0 - n) : static_cast<int64_t>(n);
  return std::nullopt;
}

std::optional<std::string> parseBool(std::string_view s, bool& out) {
  // Matching is exact and case-sensitive, so "yes" and "TrUe" are rejected.
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (s == t) {
      out = true;
      return std::nullopt;
    }
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (s == f) {
      out = false;
      return std::nullopt;
    }
  }
  return "parsing " + text::quote(s) + ": invalid syntax";
}

std::optional<std::string> parseCSVRecord(std::string_view s, std::vector<std::string>& out) {
  // out is cleared first; an empty value succeeds with no fields.
  out.clear();
  if (s.empty()) return std::nullopt;

  size_t pos = 0;
  std::string line;
  // The next line with its "\n" ("\r\n" read as "\n"); false at the end.
  auto readLine = [&]() {
    line.clear();
    if (pos >= s.size()) return false;
    size_t nl = s.find('\n', pos);
    size_t end = nl == std::string_view::npos ? s.size() : nl + 1;
    line.assign(s.substr(pos, end - pos));
    pos = end;
    // A final line without "\n" loses a trailing "\r"; the next line turns "\r\n" into "\n".
    if (nl == std::string_view::npos && !line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() >= 2 && line[line.size() - 2] == '\r' && line.back() == '\n') line.erase(line.size() - 2, 1);
    return true;
  };
  auto onlyBreak = [](std::string_view l) { return l.empty() || l == "\n"; };
  const std::string bareQuote = "bare \" in non-quoted field";
  const std::string badQuote = "extraneous or missing \" in quoted field";

  do {  // empty lines before the record are skipped
    // A value made only of line breaks has no record and fails.
    if (!readLine()) return "no record in the value";
  } while (onlyBreak(line));

  std::string_view rest = line;
  for (;;) {
    if (rest.empty() || rest[0] != '"') {
      size_t comma = rest.find(',');
      std::string_view field = rest.substr(0, comma);
      // The last field drops its line's "\n", so "a,\n" gives the fields "a" and "".
      if (comma == std::string_view::npos && !field.empty() && field.back() == '\n') field.remove_suffix(1);
      if (field.find('"') != std::string_view::npos) return bareQuote;
      out.emplace_back(field);
      if (comma == std::string_view::npos) return std::nullopt;
      rest.remove_prefix(comma + 1);
      continue;
    }
    rest.remove_prefix(1);
    std::string field;
    for (;;) {
      size_t q = rest.find('"');
      if (q != std::string_view::npos) {
        field.append(rest.substr(0, q));
        rest.remove_prefix(q + 1);
        if (!rest.empty() && rest[0] == '"') {  // "" stands for "
          field += '"';
          rest.remove_prefix(1);
          continue;
        }
        out.push_back(std::move(field));
        if (!rest.empty() && rest[0] == ',') {
          rest.remove_prefix(1);
          break;
        }
        // After a closing quote only a comma or the end of the line may follow, so `"a"b` fails.
        if (onlyBreak(rest)) return std::nullopt;
        return badQuote;
      }
      if (rest.empty()) return badQuote;  // the value ends inside quotes
      field.append(rest);                 // a quoted field may span lines
      // At the end of the value readLine leaves the line empty, so the next pass reports the open
      // quote.
      readLine();
      rest = line;
    }
  }
}

}  // namespace cli
