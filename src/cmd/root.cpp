// The root command: its global flags, its pre-run hook, and its top-level
// commands (the list in groups.h) added unfilled.

#include <new>
#include <string>

#include "client/client.h"
#include "cmd/cmd.h"
#include "cmd/groups.h"
#include "output/output.h"
#include "text/text.h"
#include "util/random.h"

namespace cmd {

bool flagJSON = false;

namespace {

constexpr cli::CommandSpec kRoot{
    .use = "brixvale",
    .shortText = "BrixVale CLI — interact with your company's tools",
};

std::string newInvocationID() {
  unsigned char raw[16];
  if (!util::randomBytes(raw, sizeof raw)) return {};  // no invocation header then
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : raw) {
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

void setTelemetryContext(cli::Command& c) {
  std::string path = c.path();
  constexpr std::string_view kPrefix = "brixvale ";
  if (text::startsWith(path, kPrefix)) path.erase(0, kPrefix.size());
  client::CommandName = path;
  if (client::InvocationID.empty()) client::InvocationID = newInvocationID();
}

void rootPreRun(cli::Command& c, const Args&) {
  cli::Command* root = &c;
  while (root->parent() != nullptr) root = root->parent();
  client::Debug = root->getBool("debug");
  client::TokenOverride = root->getString("token");
  client::CompanyOverride = root->getString("company");
  flagJSON = root->getBool("json");
  setTelemetryContext(c);
  installSkillsOnce(c);
}

}  // namespace

std::unique_ptr<cli::Command> buildRoot() {
  auto root = std::make_unique<cli::Command>(kRoot);
  root->setVersion(std::string(client::Version));
  root->addPersistentFlag(
      {.name = "debug", .kind = cli::FlagKind::Bool, .usage = "Log HTTP request/response details to stderr"});
  root->addPersistentFlag(
      {.name = "token", .usage = "BrixVale API token (overrides BRIXVALE_TOKEN and the stored login)"});
  root->addPersistentFlag({.name = "company", .usage = "Target company (id or handle) for company-scoped commands"});
  root->addPersistentFlag({.name = "json",
                           .kind = cli::FlagKind::Bool,
                           .usage = "Emit machine-readable JSON where supported (e.g. whoami, token list, init)"});
  root->setPersistentPreRun(rootPreRun);

  // Each is filled in only when a command line reaches it: a run pays for
  // the commands it uses, not for all of them.
  for (const TopLevel* t : kTopLevel) root->addLazy(t->spec, t->fill);
  return root;
}

int Execute(int argc, char** argv) {
  // Memory that runs out where a step has no words of its own for it still
  // ends the run with an error, never with an abort.
  try {
    // The tree lives until the process ends: taking it down first would be
    // work for nothing on every run.
    static cli::Command* const root = buildRoot().release();
    std::vector<std::string> args(argv + 1, argv + argc);
    return cli::execute(*root, args);
  } catch (const std::bad_alloc&) {
    output::PrintError("out of memory");
  }
}

}  // namespace cmd
