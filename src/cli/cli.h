#pragma once
// A small, generic command-line framework: a tree of commands with inherited
// (persistent) flags, argument-count rules, generated help and usage text,
// suggestions for mistyped names, `help` and `completion` commands, and the
// hidden completion request the generated shell scripts call.
// It knows nothing about the program that uses it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

enum class FlagKind { String, Int, Bool, StringList, StringArray };

/// A flag as declared; its texts must outlive the command (literals). Usage
/// text may hold a `placeholder` in back-quotes. For list kinds, `def` holds
/// the default items joined by ",".
struct FlagSpec {
  std::string_view name;
  char shorthand = 0;
  FlagKind kind = FlagKind::String;
  std::string_view def = {};
  std::string_view usage = {};
};

/// A flag with its parsed value.
struct Flag {
  FlagSpec spec;
  bool changed = false;           // set at least once on the command line
  std::string str;                // String
  int64_t num = 0;                // Int
  bool on = false;                // Bool
  std::vector<std::string> list;  // StringList, StringArray
};

class Command;
using Args = std::vector<std::string>;
/// A command's handler: it reports its own failures and ends the process.
using Handler = std::function<void(Command&, const Args&)>;
/// A custom argument check, used instead of the command's rule: an error
/// message, or nothing.
using ArgsCheck = std::function<std::optional<std::string>(Command&, const Args&)>;
/// Gives a command added with `addLazy` its flags, handler and sub-commands.
using Fill = void (*)(Command&);

/// Argument-count rule. Unset accepts anything, except on a root with
/// sub-commands, where a word that names none of them is an error; the
/// handler leaves the words it does not read unused. A declared rule that
/// admits any number of words (Any, AtLeast) says the command uses them all.
struct ArgRule {
  enum Kind { Unset, Any, None, Exact, AtMost, AtLeast, Range } kind = Unset;
  int min = 0;
  int max = 0;
};
inline constexpr ArgRule anyArgs() { return {ArgRule::Any}; }
inline constexpr ArgRule noArgs() { return {ArgRule::None}; }
inline constexpr ArgRule exactArgs(int n) { return {ArgRule::Exact, n, n}; }
inline constexpr ArgRule maxArgs(int n) { return {ArgRule::AtMost, 0, n}; }
inline constexpr ArgRule minArgs(int n) { return {ArgRule::AtLeast, n, 0}; }
inline constexpr ArgRule rangeArgs(int lo, int hi) { return {ArgRule::Range, lo, hi}; }

/// The declared, static part of a command (texts must outlive it).
struct CommandSpec {
  std::string_view use;           // "create <title>"
  std::string_view aliases = {};  // comma-separated: "delete,rm"
  std::string_view shortText = {};
  std::string_view longText = {};
  std::string_view example = {};  // each line begins with two blanks
  ArgRule args = {};
};

class Command {
 public:
  explicit Command(const CommandSpec& spec);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // --- building the tree
  /// Adds a sub-command and returns it.
  Command& add(const CommandSpec& spec);
  Command& add(std::unique_ptr<Command> child);
  /// Adds a sub-command whose flags, handler and sub-commands `fill` adds
  /// only when something first asks for them, so a command line pays only
  /// for the commands it reaches. Until then the command counts as
  /// available: `fill` must give it a handler or available sub-commands.
  Command& addLazy(const CommandSpec& spec, Fill fill);
  void addFlag(const FlagSpec& f);
  void addFlags(std::initializer_list<FlagSpec> fs) {
    for (auto& f : fs) addFlag(f);
  }
  void addPersistentFlag(const FlagSpec& f);
  void setHandler(Handler h) { handler_ = std::move(h); }
  void setArgsCheck(ArgsCheck c) { argsCheck_ = std::move(c); }
  /// Runs before the handler of this command, or of any command below it
  /// that has no hook of its own, after flags and arguments are checked.
  void setPersistentPreRun(Handler h) { preRun_ = std::move(h); }
  void setVersion(std::string v) { version_ = std::move(v); }

  // --- reading
  std::string_view name() const;
  std::string_view use() const { return spec_.use; }
  const CommandSpec& spec() const { return spec_; }
  std::vector<std::string_view> aliases() const;
  /// Names from the root to this command joined by blanks ("brixvale site dns").
  std::string path() const;
  Command* parent() const { return parent_; }
  const std::vector<std::unique_ptr<Command>>& children() const {
    filled();
    return children_;
  }
  /// Children sorted by name.
  std::vector<Command*> sortedChildren() const;
  Command* child(std::string_view nameOrAlias) const;
  bool hasHandler() const {
    filled();
    return static_cast<bool>(handler_);
  }
  bool hasArgsCheck() const {
    filled();
    return static_cast<bool>(argsCheck_);
  }
  /// Runnable or holding available sub-commands.
  bool isAvailable() const;
  bool hasAvailableChildren() const;

  // --- flags, for handlers and argument builders (own flags first, then
  // inherited persistent ones). Asking for an undeclared flag is a bug and aborts.
  const Flag& flag(std::string_view name) const;
  const std::string& getString(std::string_view name) const { return flag(name).str; }
  int64_t getInt(std::string_view name) const { return flag(name).num; }
  bool getBool(std::string_view name) const { return flag(name).on; }
  const std::vector<std::string>& getStrings(std::string_view name) const { return flag(name).list; }
  bool changed(std::string_view name) const { return flag(name).changed; }
  Flag* findFlag(std::string_view name);
  Flag* findShorthand(char c);

  // --- help
  std::string helpText();
  std::string usageText();

 private:
  friend class Runner;
  /// Runs a pending fill; every reader of the command's contents calls it.
  void filled() const {
    if (fill_) runFill();
  }
  void runFill() const;

  CommandSpec spec_;
  mutable Fill fill_ = nullptr;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  std::vector<Flag> flags_;            // own flags
  std::vector<Flag> persistentFlags_;  // own persistent flags (inherited below)
  Handler handler_;
  ArgsCheck argsCheck_;
  Handler preRun_;
  std::string version_;
  bool helpAdded_ = false;
  bool builtin_ = false;  // added by the framework (help, completion ...)
  bool hidden_ = false;   // never listed, suggested or completed
  bool rawArgs_ = false;  // words reach the handler unparsed
  // Texts made at run time for the framework's own commands and flags.
  std::vector<std::unique_ptr<std::string>> owned_;
  std::string_view keep(std::string s);
};

/// Parses the command line (without the program name), resolves the command,
/// and runs it. Adds `help` and `completion` to a root with sub-commands first,
/// and, when the first word asks for it, the hidden completion request
/// (`__complete` / `__completeNoDesc`, see completion.cpp). Framework errors are
/// printed on standard error; returns 0 on success and 1 after a framework error.
int execute(Command& root, const std::vector<std::string>& args);

/// What a command line resolves to, found and checked as `execute` would
/// (framework commands added, flags parsed, and with `argRule` the argument
/// rule applied) without running any hook or handler: the command and its
/// positional words, or the framework's error text. Parsed flag values stay
/// set in the tree.
struct Resolution {
  Command* cmd = nullptr;
  Args args;
  std::optional<std::string> error;
};
Resolution resolve(Command& root, const std::vector<std::string>& args, bool argRule = true);

/// Prints a command's help text on standard output, e.g. for a group's
/// "show my help" handler.
void printHelp(Command& cmd);

/// Suggestions among a command's available children for a typed word: names
/// within `maxDistance` edits or starting with the word, both lower-cased; the
/// program's commands in name order, then the framework's.
std::vector<std::string> suggestionsFor(const Command& cmd, std::string_view typed, int maxDistance = 2);
/// Those suggestions as the block an error message ends with ("\n\nDid you
/// mean this?\n\t<name>\n..."), or "" when there is none.
std::string suggestionBlock(const Command& cmd, std::string_view typed);

}  // namespace cli
