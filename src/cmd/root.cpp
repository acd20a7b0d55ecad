// The root command, its global flags and pre-run hook, and the handling of
// unrecognised sub-commands under nested groups.

#include <string>

#include "client/client.h"
#include "cmd/cmd.h"
#include "cmd/groups.h"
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
  static constexpr char hex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : raw) {
    id += hex[b >> 4];
    id += hex[b & 15];
  }
  return id;
}

void setTelemetryContext(cli::Command& c) {
  std::string path = c.path();
  constexpr std::string_view prefix = "brixvale ";
  if (text::startsWith(path, prefix)) path.erase(0, prefix.size());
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

std::vector<std::string> availableSubcommandNames(const cli::Command& c) {
  std::vector<std::string> names;
  for (cli::Command* child : c.sortedChildren())
    if (child->isAvailable()) names.emplace_back(child->name());
  return names;
}

std::optional<std::string> unknownSubcommandError(cli::Command& c, const Args& args) {
  if (args.empty()) return std::nullopt;
  std::string msg = "unknown command " + text::quote(args[0]) + " for " + text::quote(c.path());
  std::vector<std::string> suggestions = cli::suggestionsFor(c, args[0]);
  if (!suggestions.empty()) {
    msg += "\n\nDid you mean this?\n";
    for (const auto& s : suggestions) msg += "\t" + s + "\n";
  } else if (auto names = availableSubcommandNames(c); !names.empty()) {
    msg += "\n\nAvailable subcommands: " + text::join(names, ", ");
  }
  return msg;
}

// Nested groups get a check that rejects unknown words and a handler that
// shows their help, so `brixvale emails` alone is a helpful success.
void rejectUnknownSubcommands(cli::Command& c) {
  for (const auto& child : c.children()) rejectUnknownSubcommands(*child);
  if (c.parent() == nullptr || c.children().empty() || c.hasHandler()) return;
  c.setArgsCheck(unknownSubcommandError);
  c.setHandler([](cli::Command& self, const Args&) { cli::printHelp(self); });
}

}  // namespace

std::unique_ptr<cli::Command> buildRoot() {
  auto root = std::make_unique<cli::Command>(kRoot);
  root->setVersion(std::string(client::Version));
  root->addPersistentFlag({"debug", 0, cli::FlagKind::Bool, {}, "Log HTTP request/response details to stderr"});
  root->addPersistentFlag(
      {"token", 0, cli::FlagKind::String, {}, "BrixVale API token (overrides BRIXVALE_TOKEN and the stored login)"});
  root->addPersistentFlag(
      {"company", 0, cli::FlagKind::String, {}, "Target company (id or handle) for company-scoped commands"});
  root->addPersistentFlag({"json", 0, cli::FlagKind::Bool, {},
                           "Emit machine-readable JSON where supported (e.g. whoami, token list, init)"});
  root->setPersistentPreRun(rootPreRun);

  for (auto* reg : {registerAds, registerAnalytics, registerAppAuth, registerConnections, registerDatabase,
                    registerDocs, registerEmails, registerExternalServices, registerFeedback, registerFiles,
                    registerFounding, registerHistory, registerImage, registerInfo, registerInit,
                    registerLanding, registerLitellm, registerLogin, registerPayments, registerProducts,
                    registerProspects, registerRepo, registerSite, registerSkills, registerSvg, registerTasks,
                    registerToken, registerTool, registerWeb})
    reg(*root);
  return root;
}

std::unique_ptr<cli::Command> buildProgramTree() {
  auto root = buildRoot();
  rejectUnknownSubcommands(*root);
  return root;
}

int Execute(int argc, char** argv) {
  // The tree lives until the process ends: taking it down first would be
  // work for nothing on every run.
  static cli::Command* const root = buildProgramTree().release();
  std::vector<std::string> args(argv + 1, argv + argc);
  return cli::execute(*root, args);
}

}  // namespace cmd
