// `skills`: the bundled agent skills, installed on demand or automatically
// once per CLI version by the root's pre-run hook.
#include <cstdio>

#include "client/client.h"
#include "cmd/cmd.h"
#include "cmd/groups.h"
#include "output/output.h"
#include "skills/skills.h"
#include "text/text.h"
#include "util/file_io.h"

namespace cmd {

namespace {

// Describes the `skills` group itself; kSkillsCommand at the end of the file pairs it with
// fillSkills, which adds the install and list subcommands beneath it.
constexpr cli::CommandSpec kSkillsGroup{
    .use = "skills",
    .shortText = "Manage BrixVale agent skills for coding agents (Claude Code, ...)",
    .longText =
        "The CLI bundles a set of brixvale-* agent skills that teach a coding agent how to use BrixVale's "
        "primitives (database, email, payments, ...). 'install' writes them into your agent's skill "
        "directories; 'list' shows what's bundled.",
};

constexpr cli::CommandSpec kSkillsInstall{
    .use = "install",
    .shortText = "Install the bundled skills into your coding agents (Claude Code, Codex, Cursor, ...)",
    .longText =
        "Write the bundled brixvale-* skills into the skill directory of every supported coding agent "
        "found in your home directory: Claude Code (~/.claude), Codex (~/.codex), Cursor (~/.cursor), "
        "Gemini CLI (~/.gemini), GitHub Copilot (~/.copilot) and the vendor-neutral ~/.agents.\n\n"
        "Agent folders are never created: an agent that is not installed is skipped. Existing copies are "
        "overwritten, so running this again refreshes them. Set BRIXVALE_NO_AGENT_SKILLS to disable it. "
        "The installer script (install.sh) runs it automatically.",
    .example =
        "  brixvale skills install\n"
        "  BRIXVALE_NO_AGENT_SKILLS=1 brixvale skills install   # disabled: does nothing",
};

constexpr cli::CommandSpec kSkillsList{
    .use = "list",
    .shortText = "List the agent skills bundled in this CLI",
    .example = "  brixvale skills list",
};

// Builds the folder list shown when no agent is found by prefixing each entry of skills::AgentDirs
// with "~/", so entries ".claude" and ".codex" give "~/.claude, ~/.codex".
std::string checkedFolders() {
  std::vector<std::string> dirs;
  for (std::string_view d : skills::AgentDirs) dirs.push_back("~/" + std::string(d));
  return text::join(dirs, ", ");
}

// Writes the skills into each agent folder under home, then records the CLI version in the marker
// that installSkillsOnce reads, so an explicit install also stops the automatic one from repeating
// the work.
void runSkillsInstall(cli::Command& c, const Args&) {
  bool quiet = c.getBool("quiet");
  // The environment switch is checked before the home lookup, so a disabled run touches no files
  // and writes no marker.
  if (skills::disabledByEnv()) {
    if (!quiet) output::PrintNotice("Skipped: BRIXVALE_NO_AGENT_SKILLS is set.\n");
    return;
  }
  auto home = util::homeDir();
  // Without a home directory there is nowhere to install: a quiet run returns silently, any other
  // run reports the error through PrintError.
  if (!home) {
    if (quiet) return;
    output::PrintError("could not determine home directory: " + home.error());
  }
  // One Result per agent folder that exists; an empty vector means none of skills::AgentDirs was
  // found.
  std::vector<skills::Result> results = skills::Install(*home);
  (void)skills::MarkInstalled(*home, client::Version);  // even when no agent was found
  // The marker is written before this check, so the installer's quiet run still stops the pre-run
  // hook from installing again.
  if (quiet) return;
  if (results.empty()) {
    output::PrintNotice("No agent skill directories found (checked " + checkedFolders() +
                        "). Install a supported coding agent (Claude Code, Codex, Cursor, ...), then run: "
                        "brixvale skills install\n");
    return;
  }
  std::string out;
  // Successes are gathered and printed together after the loop, while each failed folder is
  // reported at once as a notice, so failures show before the success lines.
  for (const skills::Result& r : results) {
    if (r.error.empty()) out += text::sprintf("Installed %zu skills -> %s/skills/\n", r.skills.size(), r.root.c_str());
    else output::PrintNotice("Writing skills to " + r.root + "/skills/ failed: " + r.error + "\n");
  }
  output::PrintRaw(out);
}

void runSkillsList(cli::Command&, const Args&) {
  std::string out;
  for (const skills::Skill& s : skills::List())
    out += text::sprintf("%-20s %s\n", s.name.c_str(), s.description.c_str());
  output::PrintRaw(out);
}

// Walks from the command up through its parents, so `skills`, `skills install` and `skills list`
// all match; installSkillsOnce uses this to leave these commands to do their own work.
bool isSkillsCommand(const cli::Command& c) {
  for (const cli::Command* p = &c; p != nullptr; p = p->parent())
    if (p->name() == "skills") return true;
  return false;
}

void fillSkills(cli::Command& group) {
  asGroup(group);
  addCommand(group, kSkillsInstall, runSkillsInstall,
             {{.name = "quiet",
               .kind = cli::FlagKind::Bool,
               .usage = "Suppress output; skips and errors stay silent (used by install.sh)"}});
  addCommand(group, kSkillsList, runSkillsList);
}

}  // namespace

const TopLevel kSkillsCommand{kSkillsGroup, fillSkills};

// Cheap when there is nothing to do: one read of the small marker file.
void installSkillsOnce(cli::Command& c) {
  // Returns early for commands that have children, for any command inside the `skills` group, and
  // when BRIXVALE_NO_AGENT_SKILLS disables skills.
  if (!c.children().empty() || isSkillsCommand(c) || skills::disabledByEnv()) return;
  auto home = util::homeDir();
  // NeedsInstall compares the marker with client::Version; the results of Install are discarded
  // and the marker is written even when a folder failed.
  if (!home || !skills::NeedsInstall(*home, client::Version)) return;
  (void)skills::Install(*home);
  (void)skills::MarkInstalled(*home, client::Version);
}

}  // namespace cmd
