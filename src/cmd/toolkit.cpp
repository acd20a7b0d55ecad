// The generic tool runner and the toolkit the command tables are built with.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "client/client.h"
#include "client/shown.h"
#include "cmd/cmd.h"
#include "git/repo.h"
#include "http/http.h"
#include "json/follow.h"
#include "output/output.h"
#include "text/text.h"
#include "util/file_io.h"

namespace cmd {

// Throwing lets builders, require and parseUserJSON stop argument building from any depth; runTool
// catches BuildError and reports its message.
void fail(const std::string& message) { throw BuildError(message); }

namespace {

// A negative or too-large position gives an empty view instead of an error, so an omitted optional
// argument reads as empty.
std::string_view optionalPositional(const Args& args, int pos) {
  return pos >= 0 && static_cast<size_t>(pos) < args.size() ? std::string_view(args[pos]) : std::string_view();
}

// The JSON value of a flag as its kind dictates.
json::Value flagValue(const cli::Flag& f) {
  // Both list kinds become a JSON array of strings; the return after the switch gives a default
  // Value for a kind the switch does not name.
  switch (f.spec.kind) {
    case cli::FlagKind::String: return json::Value(f.str);
    case cli::FlagKind::Int: return json::Value(f.num);
    case cli::FlagKind::Bool: return json::Value(f.on);
    case cli::FlagKind::StringList:
    case cli::FlagKind::StringArray: {
      json::Value list = json::Value::array();
      for (const auto& item : f.list) list.push(json::Value(item));
      return list;
    }
  }
  return {};
}

// An Int counts as empty only when it was not given, so an explicit 0 is still sent; a Bool counts
// as empty when it is off.
bool flagEmpty(const cli::Flag& f) {
  switch (f.spec.kind) {
    case cli::FlagKind::String: return f.str.empty();
    case cli::FlagKind::StringList:
    case cli::FlagKind::StringArray: return f.list.empty();
    case cli::FlagKind::Int: return !f.changed;
    case cli::FlagKind::Bool: return !f.on;
  }
  return true;
}

}  // namespace

// A field with no flag name takes a positional argument, and a missing position is skipped rather
// than refused: a field at position 1 with only one argument adds nothing.
void applyFields(json::Value& obj, cli::Command& c, const Args& args, std::span<const Field> fields) {
  for (const Field& field : fields) {
    std::string key(field.key);
    if (field.flag.empty()) {  // a positional argument
      if (field.pos < 0 || static_cast<size_t>(field.pos) >= args.size()) continue;
      const std::string& v = args[field.pos];
      if (field.send == Send::NonEmpty && v.empty()) continue;
      obj.set(std::move(key), json::Value(v));
      continue;
    }
    const cli::Flag& f = c.flag(field.flag);
    // Given sends what the user set even when it is empty; Always sends the default too; True and
    // False send a fixed boolean, and only when the flag is on.
    switch (field.send) {
      case Send::NonEmpty:
        if (!flagEmpty(f)) obj.set(std::move(key), flagValue(f));
        break;
      case Send::Given:
        if (f.changed) obj.set(std::move(key), flagValue(f));
        break;
      case Send::Always: obj.set(std::move(key), flagValue(f)); break;
      case Send::True:
        if (f.on) obj.set(std::move(key), json::Value(true));
        break;
      case Send::False:
        if (f.on) obj.set(std::move(key), json::Value(false));
        break;
    }
  }
}

// A non-empty flag wins over the positional argument; an empty flag falls back to it, and a
// missing argument gives empty text.
std::string flagOrArg(cli::Command& c, const Args& args, std::string_view flag, size_t pos) {
  const std::string& v = c.getString(flag);
  if (!v.empty()) return v;
  return std::string(optionalPositional(args, static_cast<int>(pos)));
}

std::string trimmedFlag(cli::Command& c, std::string_view flag) { return text::trimSpace(c.getString(flag)); }

const std::string& require(const std::string& value, std::string_view message) {
  if (value.empty()) fail(std::string(message));
  return value;
}

std::string flagOrStdin(cli::Command& c, std::string_view flag) { return readStdinIfEmpty(c.getString(flag)); }

// Only text read from standard input is trimmed; the flag's text is returned as given.
std::string promptFlagOrStdin(cli::Command& c) {
  const std::string& flag = c.getString("prompt");
  if (!flag.empty()) return flag;
  return text::trimSpace(readStdinIfEmpty({}));
}

std::string argOrStdin(const Args& args, size_t pos) {
  return readStdinIfEmpty(std::string(optionalPositional(args, static_cast<int>(pos))));
}

// Each piece is trimmed and blank pieces are dropped: " a, ,b " split on "," gives {"a", "b"}. The
// loop ends after the piece that follows the last separator.
std::vector<std::string> splitList(std::string_view text, std::string_view seps) {
  std::vector<std::string> items;
  for (;;) {
    size_t cut = text.find_first_of(seps);
    if (std::string item = text::trimSpace(text.substr(0, cut)); !item.empty()) items.push_back(std::move(item));
    if (cut == std::string_view::npos) return items;
    text.remove_prefix(cut + 1);
  }
}

json::Value parseUserJSON(std::string_view text, std::string_view prefix) {
  json::Decoded d = json::decode(text);
  if (!d) fail(std::string(prefix) + d.error);
  return std::move(*d.value);
}

namespace {

/// A number the backend could not read back as a 64-bit float, if any.
const json::Value* numberOutOfRange(const json::Value& v) {
  switch (v.type()) {
    case json::Value::Type::Number: return std::isfinite(v.asDouble()) ? nullptr : &v;
    case json::Value::Type::Array:
      for (const json::Value& item : v.asArray()) {
        if (const json::Value* bad = numberOutOfRange(item)) return bad;
      }
      return nullptr;
    case json::Value::Type::Object:
      for (const auto& [key, member] : v.asObject().members) {
        if (const json::Value* bad = numberOutOfRange(member)) return bad;
      }
      return nullptr;
    default: return nullptr;
  }
}

}  // namespace

// Only an object passes; any other kind fails with a message naming it, such as "got an array",
// and fail throws, so control never leaves the function through its end.
json::Value parseUserJSONObject(std::string_view text, std::string_view prefix) {
  json::Value v = parseUserJSON(text, prefix);
  std::string_view kind;
  switch (v.type()) {
    case json::Value::Type::Object:
      // Every number inside the object is checked, at any depth, and the first one whose double
      // value is not finite is reported in its own text.
      if (const json::Value* bad = numberOutOfRange(v))
        fail(std::string(prefix) + "number " + bad->numberText() + " is out of range");
      return v;
    case json::Value::Type::Null: kind = "null"; break;
    case json::Value::Type::Bool: kind = "a boolean"; break;
    case json::Value::Type::Number: kind = "a number"; break;
    case json::Value::Type::String: kind = "a string"; break;
    case json::Value::Type::Array: kind = "an array"; break;
  }
  fail(std::string(prefix) + "got " + std::string(kind));
}

namespace {

// Only the top-level "success" counts, and only when the whole body is JSON:
// null, another type or an invalid body is not the envelope we know.
bool reportsFailure(const json::Located& success) { return success.valid && success.value == "false"; }

// The verdict from a read that checked only the way to "success"
// (json::Check::Path): in a valid body it finds the same "success", so
// only a "false", or a body it found broken, needs the whole body checked.
bool failedAfterQuickRead(const json::Located& quick, std::string_view body) {
  // A quick read that found a valid "success" other than false settles the verdict. Otherwise the
  // body is located again with the full check, so "false" counts only when the whole body is valid
  // JSON.
  if (quick.valid && quick.value != std::string_view("false")) return false;
  return reportsFailure(json::locate(body, {"success"}));
}

// Reads the top-level "success" of a large reply on a thread of its own
// while the reply arrives, so that it is known soon after the last byte.
// A small reply is read afterwards: a thread would cost more than it saves.
class SuccessWatch final : public http::BodyWatcher {
 public:
  // 4 << 20 is 4 MiB of buffer capacity; below it begin returns false and the follower is never
  // started.
  static constexpr size_t kFollowFrom = size_t(4) << 20;
  bool begin(const char* data, size_t capacity) override { return capacity >= kFollowFrom && follower_.start(data); }
  void grew(size_t size) override { follower_.publish(size); }
  void end(bool whole) override { follower_.finish(whole); }
  /// The reply's verdict: the follower's when it read the whole of it.
  bool failed(std::string_view body) const {
    // The follower gives no result when it did not read the whole reply, and then the finished
    // body is read the usual way.
    std::optional<json::Located> success = follower_.result(body);
    return success ? failedAfterQuickRead(*success, body) : toolCallFailed(body);
  }

 private:
  // It looks for the same top-level "success" with the same path-only check as toolCallFailed, so
  // both routes reach one verdict.
  json::LocateFollower follower_{{"success"}, json::Check::Path};
};

}  // namespace

bool toolCallFailed(std::string_view body) {
  return failedAfterQuickRead(json::locate(body, {"success"}, json::Check::Path), body);
}

// A given value is returned untouched. A character device, such as a terminal, gives empty text,
// so the command does not wait for typed input. Any read error gives empty text; out of memory
// ends the run instead.
std::string readStdinIfEmpty(std::string value) {
  if (!value.empty()) return value;
  struct stat st;
  if (fstat(STDIN_FILENO, &st) != 0) return {};
  if (S_ISCHR(st.st_mode)) return {};  // a terminal or a device such as /dev/null
  std::string all;
  if (int e = util::readRest(STDIN_FILENO, all); e != 0) {
    if (e == ENOMEM) output::PrintError("failed to read standard input: out of memory");
    return {};
  }
  return all;
}

std::string orElse(std::string value, std::string_view fallback) {
  return value.empty() ? std::string(fallback) : std::move(value);
}

// The lambda captures the tool, builder and fields by value, so each command keeps its own. A
// builder wins over fields; with neither, the arguments stay null.
cli::Handler runTool(std::string tool, Builder build, std::vector<Field> fields) {
  return [tool = std::move(tool), build, fields = std::move(fields)](cli::Command& c, const Args& args) {
    client::Client cl = clientOrExit();
    json::Value arguments;  // null: no arguments
    try {
      if (build != nullptr) {
        arguments = build(c, args);
      } else if (!fields.empty()) {
        // The object is made even when no field is set, so a command whose flags are all empty
        // sends {} rather than null.
        arguments = json::Value::object();
        applyFields(arguments, c, args, fields);
      }
    } catch (const BuildError& e) {
      output::PrintError(e.what());
    }
    printToolReplyOrExit(cl, tool, arguments);
  };
}

// The value is dereferenced only after PrintError has ended the run on failure, so it is never
// read when the client could not be made.
client::Client clientOrExit() {
  auto cl = client::Client::New();
  if (!cl) output::PrintError(cl.error());
  return std::move(*cl);
}

std::string gitOrExit() {
  auto git = git::findGit();
  if (!git) output::PrintError(git.error());
  return std::move(*git);
}

// Nothing is set when there is no upstream URL; otherwise the URL and its remote name are set
// together.
void setPreviousRemote(json::Value& doc, const git::WireResult& wired) {
  if (wired.upstreamURL.empty()) return;
  doc.set("upstream", wired.upstreamURL);
  doc.set("upstream_remote", wired.upstreamRemote);
}

std::string callToolOrExit(client::Client& cl, std::string_view tool, const json::Value& args,
                           http::BodyWatcher* watcher) {
  auto body = cl.ExecuteTool(tool, args, watcher);
  if (!body) output::PrintError(body.error());
  return std::move(*body);
}

// The watcher reads "success" while a large reply arrives; the body is printed first, and the exit
// status 1 comes after it.
void printToolReplyOrExit(client::Client& cl, std::string_view tool, const json::Value& args) {
  SuccessWatch watch;
  std::string body = callToolOrExit(cl, tool, args, &watch);
  output::PrintResult(body);
  if (watch.failed(body)) output::Exit(1);
}

// Gives empty text on success, or a masked message; missing directories are made with mode 0755,
// and the temp file goes in the target's directory.
std::string writeFileAtomic(const std::string& path, std::string_view content) {
  util::AtomicOptions opts;
  opts.tempPrefix = ".brixvale-img-";
  opts.mkdirMode = 0755;
  auto err = util::writeFileAtomic(path, content, std::move(opts));
  return err ? atomicWriteError(*err, path, "image data") : "";
}

namespace {

// What failed, and on what.
std::string atomicWriteStep(const util::AtomicError& e, const std::string& path, std::string_view what) {
  // Each step names what it touched: a directory for mkdir and temp creation, the content kind for
  // the write, the target path for the final rename.
  switch (e.step) {
    case util::AtomicStep::Mkdir:
      return "failed to create directory " + text::quote(util::dirOf(path)) + ": " + e.detail();
    case util::AtomicStep::CreateTemp:
      return "failed to create temp file in " + text::quote(util::dirOf(path)) + ": " + e.detail();
    case util::AtomicStep::Write: return "failed to write " + std::string(what) + ": " + e.detail();
    case util::AtomicStep::Close: return "failed to finalize temp file: " + e.detail();
    default:  // the rename; no mode or sync is asked for
      return "failed to write " + text::quote(path) + ": " + e.detail();
  }
}

}  // namespace

// The path may have been named by backend text, or given by the user: the
// message, the system's operands included, names files and is masked as a
// name is.
std::string atomicWriteError(const util::AtomicError& e, const std::string& path, std::string_view what) {
  // The whole message is masked, the system's error text included, since it may name files.
  return client::maskedName(atomicWriteStep(e, path, what));
}

namespace {

std::vector<std::string> availableSubcommandNames(const cli::Command& c) {
  std::vector<std::string> names;
  for (cli::Command* child : c.sortedChildren())
    if (child->isAvailable()) names.emplace_back(child->name());
  return names;
}

// With no arguments the group's help handler runs. Otherwise the message names the unknown word
// and offers close suggestions, or failing those, the group's available subcommands.
std::optional<std::string> unknownSubcommandError(cli::Command& c, const Args& args) {
  if (args.empty()) return std::nullopt;
  std::string msg = "unknown command " + text::quote(args[0]) + " for " + text::quote(c.path());
  if (std::string block = cli::suggestionBlock(c, args[0]); !block.empty()) {
    msg += block;
  } else if (auto names = availableSubcommandNames(c); !names.empty()) {
    msg += "\n\nAvailable subcommands: " + text::join(names, ", ");
  }
  return msg;
}

}  // namespace

// A group rejects unknown subcommands through its argument check and prints its help when it is
// run on its own.
cli::Command& asGroup(cli::Command& c) {
  c.setArgsCheck(unknownSubcommandError);
  c.setHandler([](cli::Command& self, const Args&) { cli::printHelp(self); });
  return c;
}

cli::Command& addGroup(cli::Command& parent, const cli::CommandSpec& spec) { return asGroup(parent.add(spec)); }

cli::Command& defineCommand(cli::Command& c, cli::Handler h, std::initializer_list<cli::FlagSpec> flags) {
  c.setHandler(std::move(h));
  c.addFlags(flags);
  return c;
}

cli::Command& addCommand(cli::Command& parent, const cli::CommandSpec& spec, cli::Handler h,
                         std::initializer_list<cli::FlagSpec> flags) {
  return defineCommand(parent.add(spec), std::move(h), flags);
}

// Each row becomes one child command whose handler calls the row's tool through runTool with the
// row's builder and fields, after its flags are added one by one.
void addToolCommands(cli::Command& parent, std::span<const ToolRow> rows) {
  for (const ToolRow& row : rows) {
    cli::Command& c = parent.add(row.spec);
    for (const cli::FlagSpec& f : row.flags) c.addFlag(f);
    c.setHandler(runTool(std::string(row.tool), row.build, row.fields));
  }
}

}  // namespace cmd
