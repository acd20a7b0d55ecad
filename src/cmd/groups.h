#pragma once
// The top-level commands, one or more per command-group file, and their one list.
#include "cli/cli.h"

namespace cmd {

/// A top-level command: its description, which listings of the root use
/// as it is, and what gives it its flags, handler and sub-commands once a
/// command line reaches it. Each command-group file defines its own.
struct TopLevel {
  const cli::CommandSpec& spec;
  cli::Fill fill;
};

// The list of the top-level commands, in the order the root adds them. Each
// is defined by its group file (kAdsCommand in ads.cpp; login, signup, logout
// and whoami in login.cpp). A new one is declared and listed here, and
// nowhere else; it is defined without a constructor to run at start-up.
extern const TopLevel kAdsCommand, kAnalyticsCommand, kAppAuthCommand, kConnectionsCommand, kDatabaseCommand,
    kDocsCommand, kEmailsCommand, kExternalServicesCommand, kFeedbackCommand, kFilesCommand, kFoundingCommand,
    kHistoryCommand, kImageCommand, kInfoCommand, kInitCommand, kLandingCommand, kLitellmCommand, kLoginCommand,
    kSignupCommand, kLogoutCommand, kWhoamiCommand, kPaymentsCommand, kProductsCommand, kProspectsCommand, kRepoCommand,
    kSiteCommand, kSkillsCommand, kSVGCommand, kTasksCommand, kTokenCommand, kToolCommand, kWebCommand;
inline constexpr const TopLevel* kTopLevel[] = {
    &kAdsCommand,      &kAnalyticsCommand, &kAppAuthCommand,  &kConnectionsCommand,
    &kDatabaseCommand, &kDocsCommand,      &kEmailsCommand,   &kExternalServicesCommand,
    &kFeedbackCommand, &kFilesCommand,     &kFoundingCommand, &kHistoryCommand,
    &kImageCommand,    &kInfoCommand,      &kInitCommand,     &kLandingCommand,
    &kLitellmCommand,  &kLoginCommand,     &kSignupCommand,   &kLogoutCommand,
    &kWhoamiCommand,   &kPaymentsCommand,  &kProductsCommand, &kProspectsCommand,
    &kRepoCommand,     &kSiteCommand,      &kSkillsCommand,   &kSVGCommand,
    &kTasksCommand,    &kTokenCommand,     &kToolCommand,     &kWebCommand,
};

/// The automatic skills installation of the pre-run hook (skills.cpp).
void installSkillsOnce(cli::Command& c);

}  // namespace cmd
