// `repo`: git access to the company's repository with its deploy key.
#include "client/client.h"
#include "client/shown.h"
#include "cmd/backend_paths.h"
#include "cmd/cmd.h"
#include "cmd/groups.h"
#include "git/address.h"
#include "git/process.h"
#include "git/repo.h"
#include "output/output.h"
#include "text/text.h"

namespace cmd {

namespace {

constexpr cli::CommandSpec kRepoGroup{
    .use = "repo",
    .shortText = "Clone and connect to your company's GitHub repo, then use normal git",
    .longText =
        "Git access to your company's GitHub repo using its dedicated deploy key. After a one-time "
        "'clone' or 'setup', it's just ordinary git (pull/commit/push). The key is stored under "
        "~/.brixvale (never your ~/.ssh) and wired in per-repo.",
};

constexpr cli::CommandSpec kRepoClone{
    .use = "clone [dir]",
    .shortText = "Clone your company's repo and wire up git auth (never touches ~/.ssh)",
    .longText =
        "Clone the company repo using its deploy key. The directory defaults to the repo name. After "
        "cloning it's just git: cd in and run pull/commit/push normally.",
    .example = "  brixvale repo clone\n  brixvale repo clone ./my-company",
    .args = cli::maxArgs(1),
};

constexpr cli::CommandSpec kRepoSetup{
    .use = "setup [dir]",
    .shortText = "Wire up git auth in an existing folder (runs git init if needed)",
    .longText =
        "Configure a local folder to use the company deploy key. Runs 'git init' when the folder isn't a "
        "git repo yet, points origin at the company repo (over SSH), and sets the repo-local "
        "core.sshCommand. Defaults to the current directory.",
    .example = "  brixvale repo setup\n  brixvale repo setup ./my-company --no-fetch",
    .args = cli::maxArgs(1),
};

// Prints the summary object as the command's JSON result.
void printRepoSummary(const json::Value& summary) { output::PrintResult(json::encode(summary)); }

// Steps shared by clone and setup: git on the PATH, a client, the key.
struct RepoContext {
  std::string git;
  git::RepoSSHKeyResult key;
};

// Each step ends the run through PrintError on failure, which is why *key is dereferenced without
// a further check.
RepoContext prepareOrExit() {
  RepoContext ctx;
  ctx.git = gitOrExit();
  client::Client cl = clientOrExit();
  auto key = git::fetchRepoSSHKey(cl);
  if (!key) output::PrintError(key.error());
  ctx.key = std::move(*key);
  return ctx;
}

void runRepoClone(cli::Command&, const Args& args) {
  RepoContext ctx = prepareOrExit();
  // An empty first argument counts as not given, so "" falls back to the folder derived from the
  // key's repository.
  const bool given = !args.empty() && !args[0].empty();
  std::string dir = given ? args[0] : git::defaultCloneDir(ctx.key.fullName, ctx.key.sshURL);
  // The derived name can come out empty, e.g. when neither the full name nor the SSH URL yields
  // one; the user must then name the folder.
  if (dir.empty())
    output::PrintError("could not determine a target directory; pass one explicitly: brixvale repo clone <dir>");
  // The folder the user named, or the repository's name from the backend.
  const std::string shownDir = client::quotedName(dir);
  // Only a derived folder is vetted by unusableCloneFolder; a folder the user named is taken as
  // given. A non-empty reason ends the run, quoting it in parentheses.
  if (std::string_view why = given ? "" : unusableCloneFolder(dir); !why.empty())
    output::PrintError("refusing to clone into " + shownDir + " (" + std::string(why) +
                       "); pass a directory explicitly: brixvale repo clone <dir>");
  // Checked before git runs, so a folder with entries ends the run instead of being cloned into.
  if (git::dirHasEntries(dir)) output::PrintError("target directory " + shownDir + " already exists and is not empty");
  // On success this holds the path of the key written for the new clone, reported as key_path.
  auto keyPath = git::cloneWithDeployKey(ctx.git, ctx.key, dir);
  if (!keyPath) output::PrintError(keyPath.error());

  json::Value summary = json::Value::object();
  summary.set("action", "clone");
  summary.set("directory", dir);
  summary.set("full_name", ctx.key.fullName);
  summary.set("key_path", *keyPath);
  summary.set("ssh_url", ctx.key.sshURL);
  printRepoSummary(summary);
}

void runRepoSetup(cli::Command& c, const Args& args) {
  RepoContext ctx = prepareOrExit();
  // An empty or missing argument wires the current directory.
  std::string dir = !args.empty() && !args[0].empty() ? args[0] : ".";
  git::WireResult wired;
  // wireDeployKey fills wired with the init flag, origin action, key path and SSH command that the
  // summary and the fetch below use.
  if (auto s = git::wireDeployKey(ctx.git, ctx.key, dir, wired); !s) output::PrintError(s.error());

  bool fetched = false;
  // The fetch only verifies access: its failure prints a warning, and the summary still prints
  // with fetched false.
  if (!c.getBool("no-fetch")) {
    output::PrintNotice("Verifying access with git fetch ...\n");
    // Runs with wired.sshCommand so the fetch authenticates with the deploy key just wired.
    if (auto s = git::runGitSSH(ctx.git, dir, wired.sshCommand, {"fetch", "origin"}); !s) {
      output::PrintNotice(
          "warning: git fetch origin failed (auth or network). The repo is configured; retry 'git fetch' later. "
          "Details: " +
          s.error() + "\n");
    } else {
      fetched = true;
    }
  }

  json::Value summary = json::Value::object();
  summary.set("action", "setup");
  summary.set("directory", dir);
  summary.set("fetched", fetched);
  summary.set("full_name", ctx.key.fullName);
  summary.set("git_init", wired.initialized);
  summary.set("key_path", wired.keyPath);
  summary.set("origin", wired.originAction);
  summary.set("ssh_url", ctx.key.sshURL);
  setPreviousRemote(summary, wired);
  printRepoSummary(summary);
}

// clone and setup run locally with their own handlers, while info and ssh-key are rows mapped
// straight to backend tools.
void fillRepo(cli::Command& group) {
  asGroup(group);
  addCommand(group, kRepoClone, runRepoClone);
  addCommand(group, kRepoSetup, runRepoSetup,
             {{.name = "no-fetch",
               .kind = cli::FlagKind::Bool,
               .usage = "Skip the git fetch that verifies access after wiring auth"}});
  const ToolRow rows[] = {
      {.spec = {.use = "info",
                .shortText = "Show the repo's full name and HTTPS + SSH URLs (no secrets)",
                .example = "  brixvale repo info"},
       .tool = "get_repo_info"},
      {.spec = {.use = "ssh-key",
                .shortText = "Print the repo's private deploy key (clone/setup use this for you)",
                .example = "  brixvale repo ssh-key"},
       .tool = "get_repo_ssh_key"},
  };
  addToolCommands(group, rows);
}

}  // namespace

// Pairs the group's spec with fillRepo, which the root runs only when a command line reaches repo.
const TopLevel kRepoCommand{kRepoGroup, fillRepo};

}  // namespace cmd
