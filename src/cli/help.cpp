// Help and usage texts.
#include <algorithm>

#include "cli/cli.h"
#include "cli/internal.h"
#include "cli/values.h"
#include "text/text.h"

namespace cli {

namespace {

// A default counts as zero when it is empty, or when an int default parses to 0 or a bool default
// parses to false. For example, "0x0" is zero and is not shown. Other kinds are zero only when
// empty.
bool isZeroDefault(const Flag& f) {
  std::string_view d = f.spec.def;
  switch (f.spec.kind) {
    case FlagKind::Int: {
      int64_t n = 0;
      return d.empty() || (!parseInt(d, n) && n == 0);
    }
    case FlagKind::Bool: {
      bool b = false;
      return d.empty() || (!parseBool(d, b) && !b);
    }
    default: return d.empty();
  }
}

// flagTable calls this only for non-zero defaults, and makeFlag aborts on a default that does not
// parse, so a bool default here always reads true. An int default is reprinted in base 10, so
// "0x10" shows as 16. A list default is shown raw in brackets, so "a,b" shows as [a,b].
std::string defaultText(const Flag& f) {
  std::string_view d = f.spec.def;
  switch (f.spec.kind) {
    case FlagKind::String: return text::quote(d);
    case FlagKind::Int: {
      int64_t n = 0;
      parseInt(d, n);
      return std::to_string(n);
    }
    case FlagKind::Bool: return "true";
    default: {
      std::string list = "[";  // built up: g++ 12 warns falsely on "[" + ... at -O3
      list += d;
      list += ']';
      return list;
    }
  }
}

// The value placeholder and the usage text: a `name` in back-quotes names the
// placeholder (and loses its quotes), else the kind's word.
std::pair<std::string, std::string> placeholderAndUsage(const Flag& f) {
  // Only the first pair of back-quotes counts, and a lone back-quote falls through to the kind's
  // word. For example, usage "read `file` now" gives placeholder "file" and usage "read file now".
  // Bool flags get no placeholder, so nothing follows their name.
  std::string_view u = f.spec.usage;
  size_t open = u.find('`');
  if (open != std::string_view::npos) {
    size_t close = u.find('`', open + 1);
    if (close != std::string_view::npos) {
      std::string name(u.substr(open + 1, close - open - 1));
      return {name, std::string(u.substr(0, open)) + name + std::string(u.substr(close + 1))};
    }
  }
  switch (f.spec.kind) {
    case FlagKind::String: return {"string", std::string(u)};
    case FlagKind::Int: return {"int", std::string(u)};
    case FlagKind::Bool: return {"", std::string(u)};
    case FlagKind::StringList: return {"strings", std::string(u)};
    case FlagKind::StringArray: return {"stringArray", std::string(u)};
  }
  return {};
}

// One line per flag; usage texts start in one column, three blanks after the
// longest flag part. Continuation lines of a usage text are indented to it.
std::string flagTable(const std::vector<Flag*>& flags) {
  struct Row {
    std::string head, tail;
  };
  std::vector<Row> rows;
  size_t width = 0;
  for (const Flag* f : flags) {
    // Both prefixes are eight characters, so long names line up whether or not a flag has a
    // shorthand.
    std::string head = f->spec.shorthand ? std::string("  -") + f->spec.shorthand + ", --" : "      --";
    head += f->spec.name;
    auto [placeholder, usage] = placeholderAndUsage(*f);
    if (!placeholder.empty()) head += " " + placeholder;
    // The default is appended to the usage text, so it also counts toward continuation handling
    // below.
    if (!isZeroDefault(*f)) usage += " (default " + defaultText(*f) + ")";
    width = std::max(width, head.size());
    rows.push_back({std::move(head), std::move(usage)});
  }
  // The usage column: the widest head plus three blanks. With a widest head of 20, every usage
  // text starts at column 23.
  std::string indent(width + 3, ' ');
  std::string out;
  for (auto& r : rows) {
    out += r.head;
    out.append(width + 3 - r.head.size(), ' ');
    for (char c : r.tail) {
      out += c;
      // Each newline in a usage text is followed by the indent, so its later lines stay under the
      // usage column.
      if (c == '\n') out += indent;
    }
    out += '\n';
  }
  return out;
}

// Pads by counted runes rather than bytes, so names with multibyte characters still line up; a
// longer string is never cut.
std::string padRight(std::string_view s, size_t width) {
  std::string out(s);
  size_t n = text::runeCount(s);
  if (n < width) out.append(width - n, ' ');
  return out;
}

}  // namespace

std::string Command::helpText() {
  filled();
  std::string out;
  // The long text is preferred over the short one, and trailing Unicode space is trimmed so
  // exactly one blank line separates it from the usage.
  std::string_view about = text::trimUnicodeSpaceRight(spec_.longText.empty() ? spec_.shortText : spec_.longText);
  if (!about.empty()) {
    out += about;
    out += "\n\n";
  }
  // A command with neither a handler nor children gets only its description.
  if (hasHandler() || !children_.empty()) out += usageText();
  return out;
}

std::string Command::usageText() {
  filled();
  std::vector<Flag*> local = Runner::localFlags(*this);
  std::vector<Flag*> inherited = Runner::inheritedFlags(*this);
  bool listsChildren = hasAvailableChildren();

  std::string out = "Usage:";
  if (hasHandler()) {
    // The root has no parent, so its line is its own use text; a child's line is prefixed with the
    // parent's path.
    std::string line = parent_ ? parent_->path() + " " + std::string(spec_.use) : std::string(spec_.use);
    // " [flags]" is added only when the command has flags of either kind and its use text does not
    // already mention them.
    if ((!local.empty() || !inherited.empty()) && line.find("[flags]") == std::string::npos) line += " [flags]";
    out += "\n  " + line;
  }
  if (listsChildren) out += "\n  " + path() + " [command]";

  auto names = aliases();
  if (!names.empty()) {
    out += "\n\nAliases:\n  ";
    out += name();
    for (auto a : names) out += ", " + std::string(a);
  }
  if (!spec_.example.empty()) {
    out += "\n\nExamples:\n";
    out += spec_.example;
  }
  if (listsChildren) {
    // The name column is at least 11 wide. It is measured over all children, including ones not
    // listed below.
    size_t width = 11;
    for (const auto& c : children_) width = std::max(width, c->name().size());
    out += "\n\nAvailable Commands:";
    for (Command* c : sortedChildren()) {
      if (!Runner::isListed(*c)) continue;
      out += "\n  " + padRight(c->name(), width) + " " + std::string(c->spec_.shortText);
    }
  }
  if (!local.empty()) {
    out += "\n\nFlags:\n";
    // The table's trailing newline is trimmed so that each section can begin with "\n\n".
    out += text::trimUnicodeSpaceRight(flagTable(local));
  }
  if (!inherited.empty()) {
    out += "\n\nGlobal Flags:\n";
    out += text::trimUnicodeSpaceRight(flagTable(inherited));
  }
  if (listsChildren) out += "\n\nUse \"" + path() + " [command] --help\" for more information about a command.";
  // The text always ends with exactly one newline.
  out += "\n";
  return out;
}

}  // namespace cli
