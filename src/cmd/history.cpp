// history: rendered transcripts of past session turns, written to local
// files for searching with ordinary text tools.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/client.h"
#include "cmd/backend_paths.h"
#include "cmd/cmd.h"
#include "cmd/groups.h"
#include "cmd/tool_result.h"
#include "output/output.h"
#include "text/text.h"
#include "util/atomic_file.h"
#include "util/file_io.h"
#include "util/result.h"

namespace cmd {

namespace {

// Pulls past session turns from the backend and writes them to local files. runHistoryPull builds
// the request arguments from the session, since and max-turns flags, calls the "history_pull" tool
// and decodes the reply envelope into a HistoryPullResult. It then resolves --out-dir, with a
// leading ~ expanded, and passes both to writeHistoryPull. writeHistoryPull checks every path,
// writes INDEX.md and then each turn's content, and returns the summary record that is printed.
struct HistoryTurn {
  std::string sessionID;
  std::string runID;
  std::string path;
  std::string content;
};

// The decoded reply: the INDEX.md text, the turns in reply order, and the two counts exactly as
// the backend reports them.
struct HistoryPullResult {
  std::string index;
  std::vector<HistoryTurn> turns;
  int64_t turnCount = 0;
  int64_t elidedTurns = 0;
};

void readTurn(client::ReplyReader& r, const json::Value* obj, HistoryTurn& t) {
  t.sessionID = r.text(obj, "session_id");
  t.runID = r.text(obj, "run_id");
  t.path = r.text(obj, "path");
  t.content = r.text(obj, "content");
}

void readHistoryPull(client::ReplyReader& r, const json::Value* obj, HistoryPullResult& h) {
  h.index = r.text(obj, "index");
  // Each record is appended as an empty turn and filled in place, so turns keep the reply's order,
  // which writeHistoryPull relies on to pair turn i with path i + 1.
  for (const json::Value* turn : r.records(obj, "turns")) readTurn(r, turn, h.turns.emplace_back());
  h.turnCount = r.integer(obj, "turn_count");
  h.elidedTurns = r.integer(obj, "elided_turns");
}

DecodedReply<HistoryPullResult> decodeHistoryPullEnvelope(std::string_view body) {
  return decodeEnvelope(body, readHistoryPull);
}

json::Value buildHistoryPullArgs(cli::Command& c) {
  // Send::Given sends max_turns only when --max-turns is set on the command line, so its default
  // of 0 never reaches the server and the server's own default applies.
  static constexpr Field kFields[] = {
      {.key = "session_id", .flag = "session"},
      {.key = "since", .flag = "since"},
      {.key = "max_turns", .flag = "max-turns", .send = Send::Given},
  };
  json::Value obj = json::Value::object();
  applyFields(obj, c, {}, kFields);
  return obj;
}

// Only "~" and "~/..." are expanded; "~name/..." and every other path pass through unchanged. With
// home "/home/a", "~/files/history" becomes cleanJoin("/home/a", "/files/history"); a bare "~"
// joins an empty tail.
util::Result<std::string> expandHomeDir(const std::string& p) {
  if (p != "~" && !p.starts_with("~/")) return p;
  auto home = util::homeDir();
  if (!home) return util::Error{"cannot expand ~ in " + text::quote(p) + ": " + home.error()};
  return util::cleanJoin(*home, p.substr(1));
}

// Every turn path is checked before the first write; then INDEX.md, then
// each turn in order. A write that fails stops there and keeps what was
// written before it.
util::Result<json::Value> writeHistoryPull(const HistoryPullResult& res, const std::string& dir) {
  std::vector<std::string> turns;
  for (const HistoryTurn& turn : res.turns) turns.push_back(turn.path);
  // The returned list holds the index path first, then one path per turn in the same order as
  // `turns`, which is why turn i is written to element i + 1.
  auto paths = historyWritePaths(dir, turns);
  if (!paths) return util::Error{paths.error()};
  const std::string& index = paths->front();
  if (std::string err = writeFileAtomic(index, res.index); !err.empty()) return util::Error{err};
  for (size_t i = 0; i < res.turns.size(); i++) {
    if (std::string err = writeFileAtomic((*paths)[i + 1], res.turns[i].content); !err.empty()) return util::Error{err};
  }
  json::Value summary = json::Value::record();
  summary.set("out_dir", dir);
  summary.set("index", index);
  // Reaching this line means every turn was written, so the count is simply the number of turns
  // received.
  summary.set("turns_written", static_cast<int64_t>(res.turns.size()));
  summary.set("elided_turns", res.elidedTurns);
  return summary;
}

void runHistoryPull(cli::Command& c, const Args&) {
  client::Client cl = clientOrExit();
  std::string body = callToolOrExit(cl, "history_pull", buildHistoryPullArgs(c));
  HistoryPullResult res = recordOrExit(decodeHistoryPullEnvelope(body));

  // The directory is resolved only after a successful decode, so a failed backend call leaves the
  // filesystem untouched; out-dir is not one of the request fields and is never sent.
  auto dir = expandHomeDir(c.getString("out-dir"));
  if (!dir) output::PrintError(dir.error());
  auto summary = writeHistoryPull(res, *dir);
  if (!summary) output::PrintError(summary.error());
  output::PrintResult(json::encode(*summary));
}

constexpr cli::CommandSpec kHistoryGroup{
    .use = "history",
    .shortText = "Pull rendered session transcripts for local grepping",
};

constexpr cli::CommandSpec kHistoryPull{
    .use = "pull",
    .shortText = "Dump rendered turn transcripts to local files (INDEX.md + one file per turn)",
    .longText =
        "Write the rendered transcripts of past session turns to local files: an INDEX.md overview plus one\n"
        "markdown file per turn, in a folder named after the session id with the run id as the file name.\n"
        "The files are meant to be searched (grep, rg), not read from start to end.\n\n"
        "Prints a one-line JSON summary on stdout. When the backend reports a failure, its JSON envelope is\n"
        "printed unchanged and the exit status is 1.",
    .example =
        "  brixvale history pull\n"
        "  brixvale history pull --session 7c9e6679-7425-40de-944b-e07fc1f90ae7 --max-turns 50\n"
        "  brixvale history pull --since 2026-08-01 --out-dir ./history",
    .args = cli::noArgs(),
};

void fillHistory(cli::Command& history) {
  asGroup(history);
  addCommand(history, kHistoryPull, runHistoryPull,
             {
                 {.name = "session", .usage = "Only pull turns from this session id"},
                 {.name = "since", .usage = "Only pull turns since this ISO date (e.g. 2026-08-01)"},
                 {.name = "max-turns",
                  .kind = cli::FlagKind::Int,
                  .def = "0",
                  .usage = "Max turns to pull (server default applies when unset; server caps at 200)"},
                 {.name = "out-dir",
                  .def = "~/files/history",
                  .usage = "Directory to write INDEX.md and the per-turn files into (never sent to the backend)"},
             });
}

}  // namespace

// The history group, listed in kTopLevel through its declaration in groups.h; fillHistory adds the
// pull sub-command and its flags once the command line reaches the group.
const TopLevel kHistoryCommand{kHistoryGroup, fillHistory};

}  // namespace cmd
