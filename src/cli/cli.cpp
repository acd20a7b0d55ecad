/*
 * Implements a small command framework: a tree of Commands, each owning its children, flags and
 * any strings it keeps, plus a Runner that turns words into a call. execute adds the built-in help
 * and completion commands, walks down the tree by the non-flag words, parses flags, handles --help
 * and --version, checks the positional count, runs the nearest pre-run hook and then the handler.
 * resolve runs the same steps up to the count check without calling anything. A persistent flag on
 * an ancestor is found from every descendant, and a lazy command runs its fill before its flags or
 * children are read.
 */
#include "cli/cli.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "cli/internal.h"
#include "cli/values.h"
#include "text/text.h"

namespace cli {

// stdout is flushed after each write, so output shows up in order even when the program stops
// right after.
void writeOut(std::string_view s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fflush(stdout);
}

void writeErr(std::string_view s) { std::fwrite(s.data(), 1, s.size(), stderr); }

// Reserved for misuse by program code, such as asking for a flag that was never declared. It
// aborts instead of returning.
void bug(const std::string& what) {
  std::fprintf(stderr, "cli: %s\n", what.c_str());
  std::abort();
}

namespace {

// Only Bool flags are switches. They never take the next word as their value.
bool isSwitch(const Flag& f) { return f.spec.kind == FlagKind::Bool; }

Flag* findIn(std::vector<Flag>& flags, std::string_view name) {
  for (auto& f : flags)
    if (f.spec.name == name) return &f;
  return nullptr;
}

Flag* findShortIn(std::vector<Flag>& flags, char c) {
  for (auto& f : flags)
    if (f.spec.shorthand == c) return &f;
  return nullptr;
}

// Reads the words for `c`, left to right: flags set, other words positional.
std::optional<std::string> parseFlags(Command& c, const Args& words, Args& positional) {
  // Returns the first error message, or nullopt on success. A lone "-" or an empty word is shorter
  // than 2 characters, so it is positional.
  for (size_t i = 0; i < words.size(); i++) {
    const std::string& s = words[i];
    if (s.size() < 2 || s[0] != '-') {
      positional.push_back(s);
      continue;
    }
    if (s[1] == '-') {
      if (s.size() == 2) {  // "--": everything after is positional
        positional.insert(positional.end(), words.begin() + static_cast<ptrdiff_t>(i) + 1, words.end());
        return std::nullopt;
      }
      std::string_view body = std::string_view(s).substr(2);
      // Rejects "---x" and "--=x". body is not empty here, because the bare "--" case has already
      // returned.
      if (body[0] == '-' || body[0] == '=') return "bad flag syntax: " + s;
      size_t eq = body.find('=');
      std::string_view name = body.substr(0, eq);
      Flag* f = c.findFlag(name);
      if (!f) return "unknown flag: --" + std::string(name);
      std::string_view value;
      // "--name=" gives an empty value. A non-switch without "=" takes the next word even when it
      // starts with '-', so "--out -x" sets out to "-x".
      if (eq != std::string_view::npos) value = body.substr(eq + 1);
      else if (isSwitch(*f)) value = "true";
      else if (i + 1 < words.size()) value = words[++i];
      else return "flag needs an argument: " + s;
      if (auto err = setValue(*f, value)) return err;
      continue;
    }
    // A group of one-letter shorthands.
    std::string_view group = std::string_view(s).substr(1);
    // Letters are read left to right. With v a switch and o a value flag, "-vo file" sets v to
    // true and gives o the next word, while "-ofile" and "-o=file" both give o "file".
    for (size_t k = 0; k < group.size();) {
      auto letter = static_cast<unsigned char>(group[k]);
      Flag* f = c.findShorthand(group[k]);
      // decodeRune starts at k, so a multi-byte character is quoted whole in the message.
      if (!f) {
        // Shorthands are ASCII; anything else is shown as the whole character.
        size_t at = k;
        return "unknown shorthand flag: " + text::quoteRune(text::decodeRune(group, at)) + " in -" + std::string(group);
      }
      std::string_view here = group.substr(k);
      std::string_view value;
      // A switch uses an "=" value only when something follows the '='. "-v=false" passes "false",
      // but in "-v=" the v becomes true and the '=' is then read as the next shorthand letter.
      if (isSwitch(*f) && !(here.size() > 2 && here[1] == '=')) {
        value = "true";
        k++;
      } else if (here.size() > 1) {  // the rest of the word, without an "=" right after the letter
        // A value flag takes the rest of the word, which ends the group.
        value = here.substr(here[1] == '=' ? 2 : 1);
        k = group.size();
      } else if (i + 1 < words.size()) {
        value = words[++i];
        k = group.size();
      } else {
        return "flag needs an argument: " + text::quoteRune(letter) + " in -" + std::string(group);
      }
      if (auto err = setValue(*f, value)) return err;
    }
  }
  return std::nullopt;
}

// Unset and Any accept any count. None names the first word as an unknown command, and Exact
// compares the count against min.
std::optional<std::string> checkArgs(Command& c, const Args& args) {
  const ArgRule& r = c.spec().args;
  int n = static_cast<int>(args.size());
  switch (r.kind) {
    case ArgRule::Unset:
    case ArgRule::Any: break;
    case ArgRule::None:
      if (n > 0) return "unknown command " + text::quote(args[0]) + " for " + text::quote(c.path());
      break;
    case ArgRule::Exact:
      if (n != r.min) return text::sprintf("accepts %d arg(s), received %d", r.min, n);
      break;
    case ArgRule::AtMost:
      if (n > r.max) return text::sprintf("accepts at most %d arg(s), received %d", r.max, n);
      break;
    case ArgRule::AtLeast:
      if (n < r.min) return text::sprintf("requires at least %d arg(s), only received %d", r.min, n);
      break;
    case ArgRule::Range:
      if (n < r.min || n > r.max)
        return text::sprintf("accepts between %d and %d arg(s), received %d", r.min, r.max, n);
      break;
  }
  return std::nullopt;
}

// A framework error on a found command: the message and the command's usage.
int fail(Command& c, const std::string& message) {
  // Prints the command's usage after the message and returns exit status 1.
  writeErr("Error: " + message + "\n" + c.usageText() + "\n");
  return 1;
}

// With no words, find returns the root itself, so bare "help" shows the root's help. Help flags
// are added first so the printed help lists --help.
void runHelpCommand(Command& helpCmd, const Args& words) {
  Command& root = Runner::root(helpCmd);
  auto found = Runner::find(root, words);
  if (found.error) {
    std::string topics;
    for (const auto& w : words) {
      if (!topics.empty()) topics += ' ';
      topics += text::backquote(w);
    }
    writeErr("Unknown help topic [" + topics + "]\n" + root.usageText());
    return;
  }
  Runner::addHelpFlags(*found.cmd);
  printHelp(*found.cmd);
}

// Registered as a builtin, so suggestions list it after the program's own commands.
void addHelpCommand(Command& root) {
  std::string name(root.name());
  Command& help = Runner::addBuiltin(root, {.use = "help [command]", .shortText = "Help about any command"},
                                     "Help provides help for any command in the application.\nSimply type " + name +
                                         " help [path to command] for full details.");
  help.setHandler(runHelpCommand);
}

// Matches by name only, unlike child(), which also checks aliases. A program command aliased
// "help" therefore does not stop the built-in help from being added.
bool hasChildNamed(const Command& c, std::string_view name) {
  for (const auto& ch : c.children())
    if (ch->name() == name) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------- command

Command::Command(const CommandSpec& spec) : spec_(spec) {}

Command& Command::add(const CommandSpec& spec) { return add(std::make_unique<Command>(spec)); }

// The returned reference stays valid as more children are added, because each child lives behind
// its own unique_ptr.
Command& Command::add(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

// The fill is stored here and run later, on the first lookup that needs the command's contents.
Command& Command::addLazy(const CommandSpec& spec, Fill fill) {
  Command& c = add(spec);
  c.fill_ = fill;
  return c;
}

// After the exchange fill_ is null, so the fill runs at most once. const_cast lets const accessors
// trigger it.
void Command::runFill() const {
  // Cleared first: what the fill adds reads the command too.
  Fill fill = std::exchange(fill_, nullptr);
  fill(const_cast<Command&>(*this));
}

void Command::addFlag(const FlagSpec& f) { flags_.push_back(makeFlag(f)); }

void Command::addPersistentFlag(const FlagSpec& f) { persistentFlags_.push_back(makeFlag(f)); }

// The name is use up to its first space: "help [command]" gives "help", and a use with no space is
// the whole name.
std::string_view Command::name() const { return spec_.use.substr(0, spec_.use.find(' ')); }

// Aliases are split on commas, trimmed of spaces, and empty ones are dropped: " a, ,b" gives "a"
// and "b".
std::vector<std::string_view> Command::aliases() const {
  std::vector<std::string_view> out;
  std::string_view rest = spec_.aliases;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view a = rest.substr(0, comma);
    while (!a.empty() && a.front() == ' ') a.remove_prefix(1);
    while (!a.empty() && a.back() == ' ') a.remove_suffix(1);
    if (!a.empty()) out.push_back(a);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

// Joins names from the root down, for example "app companies create".
std::string Command::path() const {
  std::string out(name());
  for (const Command* p = parent_; p; p = p->parent_) out = std::string(p->name()) + " " + out;
  return out;
}

// The sort is stable, so children with equal names keep the order they were added in.
std::vector<Command*> Command::sortedChildren() const {
  filled();
  std::vector<Command*> out;
  out.reserve(children_.size());
  for (const auto& c : children_) out.push_back(c.get());
  std::stable_sort(out.begin(), out.end(), [](Command* a, Command* b) { return a->name() < b->name(); });
  return out;
}

// Children are checked in the order they were added, name first and then aliases. An earlier
// child's alias therefore beats a later child's exact name.
Command* Command::child(std::string_view nameOrAlias) const {
  filled();
  for (const auto& c : children_) {
    if (c->name() == nameOrAlias) return c.get();
    for (auto a : c->aliases())
      if (a == nameOrAlias) return c.get();
  }
  return nullptr;
}

// Hidden commands and the help command are never listed. A lazy command counts as available
// without running its fill.
bool Command::isAvailable() const {
  if (hidden_ || Runner::isHelpCommand(*this)) return false;
  if (fill_) return true;  // answered without filling: listings stay cheap
  return hasHandler() || hasAvailableChildren();
}

bool Command::hasAvailableChildren() const {
  const auto& all = children();
  return std::any_of(all.begin(), all.end(), [](const auto& ch) { return ch->isAvailable(); });
}

// Asking for an undeclared flag is a program bug and aborts, so callers can rely on the returned
// reference.
const Flag& Command::flag(std::string_view name) const {
  const Flag* f = const_cast<Command*>(this)->findFlag(name);
  if (!f) bug("no flag --" + std::string(name) + " on \"" + path() + "\"");
  return *f;
}

// Own flags come first, then persistent flags from this command up through each ancestor, nearest
// first. A closer flag shadows a farther one with the same name.
Flag* Command::findFlag(std::string_view name) {
  filled();
  if (Flag* f = findIn(flags_, name)) return f;
  for (Command* c = this; c; c = c->parent_)
    if (Flag* f = findIn(c->persistentFlags_, name)) return f;
  return nullptr;
}

// A zero shorthand means "none", and is never looked up. This keeps it from matching every flag
// declared without a shorthand.
Flag* Command::findShorthand(char ch) {
  if (ch == 0) return nullptr;
  filled();
  if (Flag* f = findShortIn(flags_, ch)) return f;
  for (Command* c = this; c; c = c->parent_)
    if (Flag* f = findShortIn(c->persistentFlags_, ch)) return f;
  return nullptr;
}

// Stores strings whose views go into specs and flag usages. The unique_ptr keeps each string in
// place as owned_ grows, so the views stay valid for the command's lifetime.
std::string_view Command::keep(std::string s) {
  owned_.push_back(std::make_unique<std::string>(std::move(s)));
  return *owned_.back();
}

// ---------------------------------------------------------------- runner

Command& Runner::root(Command& c) {
  Command* r = &c;
  while (r->parent_) r = r->parent_;
  return *r;
}

// The builtin mark makes suggestions list these last. The long text is kept by the command itself,
// so its view stays valid.
Command& Runner::addBuiltin(Command& parent, const CommandSpec& spec, std::string longText) {
  auto cmd = std::make_unique<Command>(spec);
  cmd->builtin_ = true;
  if (!longText.empty()) cmd->spec_.longText = cmd->keep(std::move(longText));
  return parent.add(std::move(cmd));
}

// Runs once per command. It adds --help, plus --version when a version is set, with shorthand h or
// v only when no reachable flag already uses that letter.
void Runner::addHelpFlags(Command& c) {
  c.filled();
  if (c.helpAdded_) return;
  c.helpAdded_ = true;
  std::string name(c.name());
  if (!c.findFlag("help")) {
    char sh = c.findShorthand('h') ? 0 : 'h';
    c.addFlag({.name = "help",
               .shorthand = sh,
               .kind = FlagKind::Bool,
               .usage = c.keep("help for " + (name.empty() ? "this command" : name))});
  }
  if (!c.version_.empty() && !c.findFlag("version")) {
    char sh = c.findShorthand('v') ? 0 : 'v';
    c.addFlag({.name = "version",
               .shorthand = sh,
               .kind = FlagKind::Bool,
               .usage = c.keep("version for " + (name.empty() ? "this command" : name))});
  }
}

// Decides whether a flag word consumes the word after it while commands are being found. An
// unknown long flag or shorthand is assumed to take a value. Words containing '=' carry their own
// value, and grouped letters such as "-vo" take nothing.
bool Runner::takesNextWord(Command& c, std::string_view s) {
  if (s == "--" || s.find('=') != std::string_view::npos) return false;
  if (s.substr(0, 2) == "--") {
    Flag* f = c.findFlag(s.substr(2));
    return !(f && isSwitch(*f));
  }
  if (s.size() == 2 && s[0] == '-') {
    Flag* f = c.findShorthand(s[1]);
    return !(f && isSwitch(*f));
  }
  return false;
}

namespace {

// Index of the first word that is neither a flag nor a flag's value, before
// any "--"; `from` lets the caller go on after an earlier one.
size_t nextWord(Command& c, const Args& args, size_t from) {
  // A value-taking flag skips its value along with itself, so "--out create" does not treat
  // "create" as a command name.
  for (size_t i = from; i < args.size(); i++) {
    const std::string& s = args[i];
    if (s == "--") break;
    if (Runner::takesNextWord(c, s)) {
      i++;
      continue;
    }
    if (s.empty() || s[0] != '-') return i;  // an empty word is a word too
  }
  return std::string::npos;
}

}  // namespace

Args Runner::nonFlagWords(Command& c, const Args& args) {
  Args out;
  // Each search resumes just past the previous word found.
  for (size_t i = nextWord(c, args, 0); i != std::string::npos; i = nextWord(c, args, i + 1)) out.push_back(args[i]);
  return out;
}

// Walks down while the first non-flag word names a child, removing each matched word from rest.
// Flags stay where they are, so they are parsed later against the final command.
Runner::Found Runner::find(Command& root, const Args& args) {
  Found found{&root, args, std::nullopt};
  for (;;) {
    Command& c = *found.cmd;
    size_t i = nextWord(c, found.rest, 0);
    if (i == std::string::npos) break;
    Command* next = c.child(found.rest[i]);
    if (!next) break;
    found.rest.erase(found.rest.begin() + static_cast<ptrdiff_t>(i));
    found.cmd = next;
  }
  // A root without an argument rule takes no words of its own.
  Command& c = *found.cmd;
  // Only a root that has children, no argument rule and no custom check turns a leftover word into
  // an unknown-command error, with suggestions. Any other command receives leftover words as
  // positional arguments.
  if (!c.parent_ && c.spec_.args.kind == ArgRule::Unset && !c.hasArgsCheck() && !c.children().empty()) {
    size_t i = nextWord(c, found.rest, 0);
    if (i != std::string::npos) {
      const std::string& w = found.rest[i];
      found.error = "unknown command " + text::quote(w) + " for " + text::quote(c.path()) + suggestionBlock(c, w);
    }
  }
  return found;
}

// Own flags come before persistent ones, and the first flag with a given name is kept. The result
// is sorted by name for help output.
std::vector<Flag*> Runner::localFlags(Command& c) {
  c.filled();
  std::vector<Flag*> out;
  for (auto* list : {&c.flags_, &c.persistentFlags_})
    for (auto& f : *list)
      if (std::none_of(out.begin(), out.end(), [&](Flag* g) { return g->spec.name == f.spec.name; })) out.push_back(&f);
  std::stable_sort(out.begin(), out.end(), [](Flag* a, Flag* b) { return a->spec.name < b->spec.name; });
  return out;
}

// Collects ancestors' persistent flags that are not shadowed locally or by a nearer ancestor,
// sorted by name.
std::vector<Flag*> Runner::inheritedFlags(Command& c) {
  std::vector<Flag*> local = localFlags(c);
  std::vector<Flag*> out;
  auto known = [&](std::string_view name) {
    auto same = [&](Flag* g) { return g->spec.name == name; };
    return std::any_of(local.begin(), local.end(), same) || std::any_of(out.begin(), out.end(), same);
  };
  for (Command* p = c.parent_; p; p = p->parent_)
    for (auto& f : p->persistentFlags_)
      if (!known(f.spec.name)) out.push_back(&f);
  std::stable_sort(out.begin(), out.end(), [](Flag* a, Flag* b) { return a->spec.name < b->spec.name; });
  return out;
}

std::vector<Flag*> Runner::allFlags(Command& c) {
  std::vector<Flag*> out = localFlags(c);
  for (Flag* f : inheritedFlags(c)) out.push_back(f);
  return out;
}

int Runner::run(Command& c, const Args& rest) {
  addHelpFlags(c);  // fills a lazy command first
  Args positional;
  // Raw commands get their words untouched, so --help and --version are not interpreted for them.
  if (c.rawArgs_) {
    positional = rest;
  } else {
    if (auto err = parseFlags(c, rest, positional)) return fail(c, *err);
    if (c.getBool("help")) {
      printHelp(c);
      return 0;
    }
    if (!c.version_.empty() && c.getBool("version")) {
      writeOut(std::string(c.name()) + " version " + c.version_ + "\n");
      return 0;
    }
  }
  // A command without a handler prints its help and exits 0, even when words were given.
  if (!c.handler_) {
    printHelp(c);
    return 0;
  }
  auto err = c.argsCheck_ ? c.argsCheck_(c, positional) : checkArgs(c, positional);
  if (err) return fail(c, *err);
  // The framework's hidden request is no command of the program's own.
  if (!c.hidden_) {
    // Only the nearest pre-run hook runs. Hooks on ancestors above it are skipped.
    for (Command* p = &c; p; p = p->parent_) {
      if (p->preRun_) {
        p->preRun_(c, positional);
        break;
      }
    }
  }
  c.handler_(c, positional);
  return 0;
}

// ---------------------------------------------------------------- entry points

namespace {

// Adds nothing to a root without children. The completion request command is added only when the
// first word asks for it.
void addFrameworkCommands(Command& root, const std::vector<std::string>& args) {
  if (root.children().empty()) return;
  if (!hasChildNamed(root, "help")) addHelpCommand(root);
  if (!root.child("completion")) addCompletionCommand(root);
  if (!args.empty() && (args[0] == kCompleteCmd || args[0] == kCompleteNoDescCmd) && !root.child(kCompleteCmd))
    addCompletionRequest(root);
}

}  // namespace

// Mirrors run without calling anything. The argument check is skipped when argRule is false, or
// when run would print help or a version instead of calling the handler.
Resolution Runner::resolve(Command& root, const Args& args, bool argRule) {
  addFrameworkCommands(root, args);
  auto found = Runner::find(root, args);
  Resolution r{found.cmd, {}, std::move(found.error)};
  if (r.error) return r;
  Command& c = *found.cmd;
  addHelpFlags(c);
  if (c.rawArgs_) {
    r.args = std::move(found.rest);
    return r;
  }
  if ((r.error = parseFlags(c, found.rest, r.args))) return r;
  bool version = !c.version_.empty() && c.getBool("version");
  if (!argRule || c.getBool("help") || version || !c.handler_) return r;
  r.error = c.argsCheck_ ? c.argsCheck_(c, r.args) : checkArgs(c, r.args);
  return r;
}

Resolution resolve(Command& root, const std::vector<std::string>& args, bool argRule) {
  return Runner::resolve(root, args, argRule);
}

// An unknown command is reported together with a pointer to the root's --help, and returns exit
// status 1.
int execute(Command& root, const std::vector<std::string>& args) {
  addFrameworkCommands(root, args);
  auto found = Runner::find(root, args);
  if (found.error) {
    writeErr("Error: " + *found.error + "\nRun '" + root.path() + " --help' for usage.\n");
    return 1;
  }
  return Runner::run(*found.cmd, found.rest);
}

void printHelp(Command& cmd) { writeOut(cmd.helpText()); }

// A maxDistance of zero or less means 2. Matching ignores case and accepts a prefix or a near
// spelling: "stat" suggests "status" as a prefix and "start" at distance 1. Commands that are not
// available are never suggested.
std::vector<std::string> suggestionsFor(const Command& cmd, std::string_view typed, int maxDistance) {
  if (maxDistance <= 0) maxDistance = 2;
  // The program's commands in name order, then the framework's own.
  std::vector<Command*> order;
  for (Command* c : cmd.sortedChildren())
    if (!Runner::isBuiltin(*c)) order.push_back(c);
  for (const auto& c : cmd.children())
    if (Runner::isBuiltin(*c)) order.push_back(c.get());

  std::string word = text::lower(typed);
  std::vector<std::string> out;
  for (Command* c : order) {
    if (!c->isAvailable()) continue;
    std::string name = text::lower(c->name());
    if (text::editDistance(word, name) <= maxDistance || text::startsWith(name, word)) out.emplace_back(c->name());
  }
  return out;
}

// Returns an empty string when nothing matches, so the error message stays on its one line.
std::string suggestionBlock(const Command& cmd, std::string_view typed) {
  auto names = suggestionsFor(cmd, typed);
  if (names.empty()) return {};
  std::string out = "\n\nDid you mean this?\n";
  for (const auto& n : names) out += "\t" + n + "\n";
  return out;
}

}  // namespace cli
