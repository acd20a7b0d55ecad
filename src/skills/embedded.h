#pragma once
#include <span>
#include <string_view>

namespace skills {

/// One skill document compiled into the executable.
struct EmbeddedDoc {
  std::string_view name;     // the skill's folder name, e.g. "brixvale-ads"
  std::string_view content;  // SKILL.md, "{{CLI_VERSION}}" not yet replaced
};

/// All documents, in byte order of their names.
std::span<const EmbeddedDoc> embeddedDocs();

}  // namespace skills
