// docs: what the commands send and what they refuse.
#include <gtest/gtest.h>

#include <string>

#include "support/harness.h"
#include "support/tool_cases.h"

namespace {

using namespace bvtest;

// Checks the tool and JSON that each docs command sends, and the refusals when a required flag is
// missing. Content comes from --content or, when that flag is absent, from standard input, and is
// sent byte for byte. An extra argument to list is ignored, and update leaves the title out when
// --title is empty.
TEST(Docs, Sends) {
  expectToolCalls({
      {{"docs", "list", "extra"}, "list_documents", "{}"},
      {{"docs", "read", "market_research"}, "read_document", R"({"document_type":"market_research"})"},
      {{"docs", "create", "--type", "mission", "--title", "Mission", "--content", "Bake."},
       "create_document",
       R"({"content":"Bake.","document_type":"mission","title":"Mission"})"},
      // Piped content is sent whole, final newline included.
      {{"docs", "create", "--type", "technical_arch", "--title", "Architecture"},
       "create_document",
       R"({"content":"# Stack\nNext.js\n","document_type":"technical_arch","title":"Architecture"})",
       "# Stack\nNext.js\n"},
      // Standard input is not read when --content holds something.
      {{"docs", "create", "--type", "a", "--title", "b", "--content", "flag"},
       "create_document",
       R"({"content":"flag","document_type":"a","title":"b"})",
       "piped"},
      {{"docs", "update", "--type", "mission", "--title", "", "--content", "v2"},
       "update_document",
       R"({"content":"v2","document_type":"mission"})"},
      {{"docs", "update", "--type", "competitors", "--title", "Competitors"},
       "update_document",
       R"({"content":"A, B","document_type":"competitors","title":"Competitors"})",
       "A, B"},
  });
}

// create needs type, title and content; update needs only type and content, because its title is
// optional.
TEST(Docs, Refusals) {
  const std::string create = errorLine("--type, --title, and --content (or stdin) are required");
  const std::string update = errorLine("--type and --content (or stdin) are required");
  // An empty pipe counts as no content, and piped content does not make up for a missing --type.
  expectRefusals({
      {{"docs", "create", "--type", "mission", "--content", "Bake."}, create},
      // Nothing piped (standard input is the null device): no waiting, the same message.
      {{"docs", "create", "--type", "mission", "--title", "Mission"}, create},
      {{"docs", "create", "--title", "Mission"}, create, "piped content"},
      {{"docs", "create", "--type", "mission", "--title", "Mission"}, create, ""},
      {{"docs", "update", "--title", "New", "--content", "v2"}, update},
      {{"docs", "update", "--type", "mission", "--title", "New"}, update},
      {{"docs", "read"}, "Error: accepts 1 arg(s), received 0\nUsage:\n", {}, true},
  });
}

}  // namespace
