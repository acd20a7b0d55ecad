#pragma once
// The top-level commands, one or more per command-group file.
#include "cli/cli.h"

namespace cmd {

/// A top-level command: its description, which listings of the root use
/// as it is, and what gives it its flags, handler and sub-commands once a
/// command line reaches it. Each command-group file defines its own.
struct TopLevel {
  const cli::CommandSpec& spec;
  cli::Fill fill;
};

extern const TopLevel adsCommand, analyticsCommand, appAuthCommand, connectionsCommand, databaseCommand,
    docsCommand, emailsCommand, externalServicesCommand, feedbackCommand, filesCommand, foundingCommand,
    historyCommand, imageCommand, infoCommand, initCommand, landingCommand, litellmCommand, loginCommand,
    signupCommand, logoutCommand, whoamiCommand, paymentsCommand, productsCommand, prospectsCommand,
    repoCommand, siteCommand, skillsCommand, svgCommand, tasksCommand, tokenCommand, toolCommand, webCommand;

/// The automatic skills installation of the pre-run hook (skills.cpp).
void installSkillsOnce(cli::Command& c);

}  // namespace cmd
