#pragma once
// The skill documents for coding agents: installing them into the agents'
// skill folders with the CLI version filled in, the per-user marker of the
// version that last installed them, and their listing.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace skills {

/// Coding-agent folders, relative to the home directory, in installation order.
inline constexpr std::array<std::string_view, 6> AgentDirs = {".claude", ".codex",   ".cursor",
                                                              ".gemini", ".copilot", ".agents"};

/// The placeholder of a document's version line.
inline constexpr std::string_view kVersionPlaceholder = "{{CLI_VERSION}}";

/// One listed document.
struct Skill {
  std::string name;
  std::string description;
};

/// One agent folder found: its path, and the skills written there or why
/// writing them failed.
struct Result {
  std::string root;
  std::vector<std::string> skills;
  std::string error;  // "" when every skill was written
};

/// True when the marker is missing or unreadable, or holds (trimmed) another version.
bool NeedsInstall(const std::string& home, std::string_view version);

/// Records `version` as the installed one in ~/.brixvale/skills-build, by
/// replacing the file atomically (mode 0644): a link planted there is
/// replaced, never written through.
util::Status MarkInstalled(const std::string& home, std::string_view version);

/// Writes the documents into every agent folder that exists under `home`
/// (agent folders are never created), each replaced whole and keeping the
/// permission bits of the one it replaces. A folder that fails has its
/// error, and the others are still written. Nothing is written when
/// BRIXVALE_NO_AGENT_SKILLS is set.
std::vector<Result> Install(const std::string& home);

/// The embedded documents with their front-matter names and descriptions.
std::vector<Skill> List();

/// The name and description of a document's front matter (either may be empty).
std::pair<std::string, std::string> parseFrontmatter(std::string_view text);

/// True when the variable is set to a non-empty value.
bool disabledByEnv();

}  // namespace skills
