// docs: the company's internal documents, addressed by a type slug.
#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {
namespace {

// The arguments of create and update: they differ only in whether the
// title is required. Standard input is read before any check, so a piped
// document is consumed even when a flag turns out to be missing.
json::Value documentArgs(cli::Command& c, bool titleRequired, std::string_view missing) {
  // type and title are read as given, with no trimming, unlike content, which comes from
  // flagOrStdin.
  const std::string& type = c.getString("type");
  const std::string& title = c.getString("title");
  std::string content = flagOrStdin(c, "content");
  // A single check covers every case, so any missing value yields the caller's whole message
  // listing all the required flags.
  if (type.empty() || content.empty() || (titleRequired && title.empty())) fail(std::string(missing));
  json::Value obj = json::Value::object();
  obj.set("document_type", type);
  obj.set("content", std::move(content));
  // An empty title adds no key, so update sends a title only when --title is given.
  if (!title.empty()) obj.set("title", title);
  return obj;
}

// Create needs a title as well as a type and content.
json::Value buildDocsCreate(cli::Command& c, const Args&) {
  return documentArgs(c, true, "--type, --title, and --content (or stdin) are required");
}

// Update leaves the title optional.
json::Value buildDocsUpdate(cli::Command& c, const Args&) {
  return documentArgs(c, false, "--type and --content (or stdin) are required");
}

// Both FlagSpecs are shared by the create and update rows, so the two commands describe --type and
// --content the same way.
constexpr cli::FlagSpec kTypeFlag{.name = "type", .usage = "Document type slug (required)"};
constexpr cli::FlagSpec kContentFlag{.name = "content", .usage = "Document content in markdown (or pipe via stdin)"};

constexpr cli::CommandSpec kDocsGroup{.use = "docs", .shortText = "Manage company documents"};

void fillDocs(cli::Command& group) {
  // Only create and update need builders; read maps its single positional to document_type through
  // fields, and list sends nothing extra.
  const ToolRow rows[] = {
      {.spec = {.use = "list", .shortText = "List all documents for this company"}, .tool = "list_documents"},
      {.spec = {.use = "read <document-type>",
                .shortText = "Read a document by type slug",
                .example = "  brixvale docs read mission\n"
                           "  brixvale docs read market_research",
                .args = cli::exactArgs(1)},
       .tool = "read_document",
       .fields = {{.key = "document_type", .send = Send::Always, .pos = 0}}},
      {.spec = {.use = "create",
                .shortText = "Create a document",
                .example = "  brixvale docs create --type mission --title \"Mission\" --content \"Help "
                           "independent bakeries sell online.\"\n"
                           "  cat architecture.md | brixvale docs create --type technical_arch --title "
                           "\"Technical architecture\""},
       .tool = "create_document",
       .flags = {kTypeFlag, {.name = "title", .usage = "Document title (required)"}, kContentFlag},
       .build = buildDocsCreate},
      {.spec = {.use = "update",
                .shortText = "Update a document",
                .example = "  brixvale docs update --type mission --content \"Help independent bakeries "
                           "and cafes sell online.\"\n"
                           "  brixvale docs update --type mission --title \"Our mission\" --content "
                           "\"Help independent bakeries sell online.\"\n"
                           "  cat mission.md | brixvale docs update --type mission\n"
                           "  brixvale docs read market_research | jq -j .result.content | brixvale docs "
                           "update --type competitors"},
       .tool = "update_document",
       .flags = {kTypeFlag, {.name = "title", .usage = "Document title (optional)"}, kContentFlag},
       .build = buildDocsUpdate},
  };
  // The rows array is local, which works because addToolCommands consumes it within this call.
  addToolCommands(asGroup(group), rows);
}

}  // namespace

const TopLevel kDocsCommand{kDocsGroup, fillDocs};

}  // namespace cmd
