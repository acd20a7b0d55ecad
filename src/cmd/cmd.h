#pragma once
// What the command groups share: the tool runner, the table row of a tool
// command, the builder toolkit, and the small helpers every handler uses.
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "client/client.h"
#include "git/repo.h"
#include "json/json.h"
#include "util/atomic_file.h"

namespace cmd {

using cli::Args;

// ---------------------------------------------------------------- globals

/// Root flag values (copied into the client settings by the pre-run hook).
extern bool flagJSON;

// ---------------------------------------------------------------- builders

/// A builder's refusal; its text is shown to the user unchanged.
struct BuildError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
[[noreturn]] void fail(const std::string& message);

/// Turns a command's flags and positional arguments into the tool's
/// arguments object. Returning a null value sends the empty object.
using Builder = json::Value (*)(cli::Command&, const Args&);

/// How one flag or positional argument becomes one argument key.
enum class Send {
  NonEmpty,  // text/list flag or positional: its value when not empty
  Given,     // any flag: its value when given on the command line (even empty or 0)
  Always,    // its value in every case (positional: when present)
  True,      // switch: true when set
  False,     // switch: false when set (turns off a backend default)
};

/// One entry of a declared field map. `flag` names a flag; with an empty
/// `flag`, `pos` names a positional argument.
struct Field {
  std::string_view key;
  std::string_view flag = {};
  Send send = Send::NonEmpty;
  int pos = -1;
};

/// Applies a field map to `obj` (an object), in order.
void applyFields(json::Value& obj, cli::Command& c, const Args& args, std::span<const Field> fields);

/// One tool command: its row in a group's table.
struct ToolRow {
  cli::CommandSpec spec;
  std::string_view tool;
  std::vector<cli::FlagSpec> flags = {};
  std::vector<Field> fields = {};  // the arguments, when they are a plain field map
  Builder build = nullptr;         // the arguments, when there are rules
};

/// Adds the rows as sub-commands of `parent`, each running its tool.
void addToolCommands(cli::Command& parent, std::span<const ToolRow> rows);

/// Makes `c` a group: run bare it shows its help, and a word that names
/// none of its sub-commands is an error.
cli::Command& asGroup(cli::Command& c);
/// Adds a group below `parent`.
cli::Command& addGroup(cli::Command& parent, const cli::CommandSpec& spec);

/// Gives `c` its handler and flags.
cli::Command& defineCommand(cli::Command& c, cli::Handler h, std::initializer_list<cli::FlagSpec> flags = {});
/// A command with its own handler.
cli::Command& addCommand(cli::Command& parent, const cli::CommandSpec& spec, cli::Handler h,
                         std::initializer_list<cli::FlagSpec> flags = {});

// Toolkit for builders with rules (all throw BuildError on a failed rule).

/// The flag's value when not empty, else the positional argument `pos` when present.
std::string flagOrArg(cli::Command& c, const Args& args, std::string_view flag, size_t pos);
/// The flag's text without surrounding white space.
std::string trimmedFlag(cli::Command& c, std::string_view flag);
/// Fails with `message` when `value` is empty; returns it otherwise.
const std::string& require(const std::string& value, std::string_view message);
/// The flag's text, or standard input when it is empty (see readStdinIfEmpty).
std::string flagOrStdin(cli::Command& c, std::string_view flag);
/// The --prompt flag as given, else standard input trimmed.
std::string promptFlagOrStdin(cli::Command& c);
/// The positional argument `pos`, or standard input when it is absent or empty.
std::string argOrStdin(const Args& args, size_t pos);
/// The items of a list cut at any of `seps` (a comma by default), each
/// trimmed, empty ones dropped.
std::vector<std::string> splitList(std::string_view text, std::string_view seps = ",");
/// Parses a JSON value supplied by the user; numbers keep their exact text.
/// Fails with `prefix` + the decoder's message.
json::Value parseUserJSON(std::string_view text, std::string_view prefix);
/// The same for a value that must be an object; any other kind fails with
/// `prefix` + "got an array" (or null, a string, ...), and so does a number
/// anywhere in it beyond the range of a 64-bit float ("number 1e400 is out
/// of range"), which the backend could not read.
json::Value parseUserJSONObject(std::string_view text, std::string_view prefix);

// ---------------------------------------------------------------- runner

/// The generic tool runner: client, builder, one tool call, the body printed
/// unchanged, exit 1 when the body reports failure.
cli::Handler runTool(std::string tool, Builder build, std::vector<Field> fields = {});

/// A client for the resolved credential and company; ends the run when
/// there is no credential.
client::Client clientOrExit();
/// The git on the search path; ends the run when there is none.
std::string gitOrExit();
/// A previous origin the wiring kept, as a result document gives it:
/// "upstream" its address and "upstream_remote" the remote that holds it;
/// nothing when none was kept.
void setPreviousRemote(json::Value& doc, const git::WireResult& wired);
/// The body of a successful tool call; ends the run on any other outcome.
/// Null arguments are sent as {}.
std::string callToolOrExit(client::Client& cl, std::string_view tool, const json::Value& args,
                           http::BodyWatcher* watcher = nullptr);
/// Calls a tool and prints its reply unchanged; exit status 1 when it
/// reports failure.
void printToolReplyOrExit(client::Client& cl, std::string_view tool, const json::Value& args);

/// True exactly when the body is JSON whose "success" member is false.
bool toolCallFailed(std::string_view body);

/// The text itself when non-empty; else all of standard input when it is
/// not a terminal or character device; else "". Input that cannot be read
/// counts as none, but input too large for memory ends the run ("failed to
/// read standard input: out of memory"): sending a part of it would be
/// worse.
std::string readStdinIfEmpty(std::string value);

/// The value, or the fallback when the value is empty (a member shown in a
/// table or a block).
std::string orElse(std::string value, std::string_view fallback);

/// Writes `content` to `path` through a temporary file in the same directory
/// and a rename. Returns an error text, or "" on success.
std::string writeFileAtomic(const std::string& path, std::string_view content);
/// The error text of a failed atomic write of `path`; a failed write of the
/// content reads "failed to write <what>: ...".
std::string atomicWriteError(const util::AtomicError& e, const std::string& path, std::string_view what);

// ---------------------------------------------------------------- tree

/// Builds the command tree: the root and its top-level commands, each
/// filled in when a command line first reaches it.
std::unique_ptr<cli::Command> buildRoot();
/// Runs the program; returns the exit status of framework errors.
int Execute(int argc, char** argv);

}  // namespace cmd
