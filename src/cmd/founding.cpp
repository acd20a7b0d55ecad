/*
 * Builds the two founding subcommands, write and reject, each turning command-line input into the
 * arguments of one backend tool. write checks the document name, reads a JSON object from --file
 * or standard input, and sends it as fields beside the lowercased name. reject sends a required
 * reason.
 */
#include <cstring>

#include "cmd/cmd.h"
#include "cmd/groups.h"
#include "text/text.h"
#include "util/file_io.h"

namespace cmd {

namespace {

// util::readFile reports failure by returning no value and setting an errno value in code, which
// strerror turns into the message.
std::string readDocumentFile(const std::string& path) {
  int code = 0;
  auto content = util::readFile(path, &code);
  if (!content) fail("could not read " + path + ": " + std::strerror(code));
  return std::move(*content);
}

json::Value foundingWriteArgs(cli::Command& c, const Args& args) {
  // The document is checked before anything is read.
  std::string target = text::lower(text::trimSpace(args[0]));
  // The name is trimmed and lowercased first, so " Pitch " is accepted as pitch, while the error
  // quotes the argument as typed.
  if (target != "pitch" && target != "brand" && target != "flow")
    fail("unknown document " + text::quote(args[0]) + ": use pitch, brand or flow");

  const std::string& path = c.getString("file");
  // Without --file, the empty string sends readStdinIfEmpty to standard input; a named file that
  // is empty reaches the same fallback.
  std::string doc = readStdinIfEmpty(path.empty() ? std::string() : readDocumentFile(path));
  // Text made only of spaces, tabs, newlines, vertical tabs, form feeds or carriage returns counts
  // as no document.
  if (doc.find_first_not_of(" \t\n\v\f\r") == std::string::npos) fail("--file <path> (or JSON on stdin) is required");

  // Only the object shape is checked here; which fields it holds is left to the tool's own
  // validation.
  json::Value fields = parseUserJSONObject(doc, "the document must be a JSON object: ");

  json::Value obj = json::Value::object();
  obj.set("target", std::move(target));
  obj.set("fields", std::move(fields));
  return obj;
}

json::Value foundingRejectArgs(cli::Command& c, const Args&) {
  // The reason is trimmed before the check, so blanks alone count as missing.
  std::string reason = require(trimmedFlag(c, "reason"), "--reason is required");
  json::Value obj = json::Value::object();
  obj.set("reason", std::move(reason));
  return obj;
}

constexpr cli::CommandSpec kFoundingGroup{
    .use = "founding",
    .shortText = "Write the founding documents of the business being interviewed",
    .longText =
        "Commands for the founding interviewer, the agent that interviews a founder while a\n"
        "business is being founded. They work only while a business is being founded.\n"
        "\n"
        "The three founding documents:\n"
        "  pitch   what the company is\n"
        "  brand   how it sounds and looks\n"
        "  flow    how the product works for a user",
};

void fillFounding(cli::Command& founding) {
  asGroup(founding);
  const ToolRow rows[] = {
      {.spec = {.use = "write <pitch|brand|flow>",
                .shortText = "Write one founding document from a JSON file",
                .longText = "Write one founding document: pitch, brand or flow. The document is a JSON object\n"
                            "of exactly that document's fields, read from --file or, without it, from\n"
                            "standard input.\n"
                            "\n"
                            "A document that fails validation is not written; the reply lists every problem\n"
                            "at once. A written document is answered with the document that comes next and\n"
                            "how to interview for it.\n"
                            "\n"
                            "Works only while a business is being founded.",
                .example = "  brixvale founding write pitch --file pitch.json\n"
                           "  brixvale founding write brand --file brand.json\n"
                           "  brixvale founding write flow --file flow.json",
                .args = cli::exactArgs(1)},
       .tool = "founding_write",
       .flags = {{.name = "file", .usage = "Path to the document's JSON file"}},
       .build = foundingWriteArgs},
      {.spec = {.use = "reject",
                .shortText = "End the interview because the idea cannot be founded here",
                .longText = "End the interview because the idea cannot be founded on BrixVale. Use it only\n"
                            "for an idea the service refuses to found, not for one that is merely hard. The\n"
                            "reason is shown to the founder, so write it for them.\n"
                            "\n"
                            "Works only while a business is being founded.",
                .example = "  brixvale founding reject --reason \"An online pharmacy needs a dispensing "
                           "licence, which a business on BrixVale cannot hold.\"",
                .args = cli::noArgs()},
       .tool = "founding_reject",
       .flags = {{.name = "reason", .usage = "What cannot be built here and why (shown to the founder)"}},
       .build = foundingRejectArgs},
  };
  // Both rows go to addToolCommands only after asGroup has marked the command as a group.
  addToolCommands(founding, rows);
}

}  // namespace

// Exposes the group spec and its filler as the top-level founding command.
const TopLevel kFoundingCommand{kFoundingGroup, fillFounding};

}  // namespace cmd
