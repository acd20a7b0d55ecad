#pragma once
// A new company's first pass (the birth turn): started, followed until it
// ends, and the company activated after it.
#include <string>
#include <string_view>

#include "client/client.h"
#include "json/json.h"

namespace birth {

/// How the start of the first pass went, as --json shows it.
struct BirthOutcome {
  std::string sessionID, turnID, status, skipped, error;
  json::Value toJSON() const;
};

/// Starts the first pass; a failure is told on standard error and kept in
/// the outcome's error.
BirthOutcome startBirthTurn(client::Client& c, const std::string& companyID);
/// Turns the company's scheduled runs on; false (told on standard error)
/// when it stays paused.
bool activateCompany(client::Client& c, const std::string& companyID);
/// Whether a turn in this status has ended.
bool turnEnded(std::string_view status);
/// Shows the first pass's status changes until it ends; Ctrl-C detaches.
void followBirthTurn(client::Client& c, BirthOutcome& outcome);

}  // namespace birth
