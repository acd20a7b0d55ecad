#pragma once
// Shared between the parts of the command-line framework; not for users.
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"

namespace cli {

void writeOut(std::string_view s);
void writeErr(std::string_view s);
/// A mistake of the program that uses the framework: says what and aborts.
[[noreturn]] void bug(const std::string& what);

/// The framework's access to the private parts of a command.
class Runner {
 public:
  /// The command chosen for a command line, the words left for it, and the
  /// error when the root cannot take them.
  struct Found {
    Command* cmd = nullptr;
    Args rest;
    std::optional<std::string> error;
  };
  static Found find(Command& root, const Args& args);
  /// Words that are neither flags nor flag values, up to "--".
  static Args nonFlagWords(Command& c, const Args& args);
  /// True when `word` is a flag that takes the next word as its value.
  static bool takesNextWord(Command& c, std::string_view word);

  /// Adds the help switch (and, with a version, the version switch).
  static void addHelpFlags(Command& c);
  static std::vector<Flag*> localFlags(Command& c);
  static std::vector<Flag*> inheritedFlags(Command& c);
  static std::vector<Flag*> allFlags(Command& c);

  static bool isHelpCommand(const Command& c) { return c.builtin_ && c.name() == "help"; }
  /// Shown in help listings and completions: available, or the help command.
  static bool isListed(const Command& c) { return c.isAvailable() || (isHelpCommand(c) && !c.hidden_); }
  static bool isBuiltin(const Command& c) { return c.builtin_; }
  static Command& root(Command& c);
  /// Adds a framework command below `parent`; it owns its long text.
  static Command& addBuiltin(Command& parent, const CommandSpec& spec, std::string longText = {});
  /// Makes `c` lazy, as `Command::addLazy` does.
  static void setFill(Command& c, Fill fill) { c.fill_ = fill; }
  static void setHidden(Command& c, bool rawArgs) {
    c.hidden_ = true;
    c.rawArgs_ = rawArgs;
  }

  /// Runs the found command (help, version, argument rule, hook, handler).
  static int run(Command& c, const Args& rest);
  /// Finds the command and checks its flags and arguments without running it.
  static Resolution resolve(Command& root, const Args& args, bool argRule);
};

/// The completion command group and the hidden completion request.
void addCompletionCommand(Command& root);
void addCompletionRequest(Command& root);
/// Names of the hidden completion request command.
inline constexpr std::string_view kCompleteCmd = "__complete";
inline constexpr std::string_view kCompleteNoDescCmd = "__completeNoDesc";

}  // namespace cli
