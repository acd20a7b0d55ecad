#pragma once
// One registration function per command-group file; each attaches its
// top-level command(s) to the root.
#include "cli/cli.h"

namespace cmd {

void registerTool(cli::Command& root);
void registerAnalytics(cli::Command& root);
void registerDocs(cli::Command& root);
void registerTasks(cli::Command& root);
void registerInfo(cli::Command& root);
void registerDatabase(cli::Command& root);
void registerLitellm(cli::Command& root);
void registerPayments(cli::Command& root);
void registerFeedback(cli::Command& root);
void registerAppAuth(cli::Command& root);
void registerAds(cli::Command& root);
void registerProspects(cli::Command& root);
void registerConnections(cli::Command& root);
void registerExternalServices(cli::Command& root);
void registerFounding(cli::Command& root);
void registerProducts(cli::Command& root);
void registerEmails(cli::Command& root);
void registerSite(cli::Command& root);
void registerImage(cli::Command& root);
void registerSvg(cli::Command& root);
void registerLanding(cli::Command& root);
void registerWeb(cli::Command& root);
void registerFiles(cli::Command& root);
void registerHistory(cli::Command& root);
void registerLogin(cli::Command& root);   // login, signup, logout, whoami
void registerToken(cli::Command& root);
void registerRepo(cli::Command& root);
void registerInit(cli::Command& root);
void registerSkills(cli::Command& root);

/// The automatic skills installation of the pre-run hook (skills.cpp).
void installSkillsOnce(cli::Command& c);

}  // namespace cmd
