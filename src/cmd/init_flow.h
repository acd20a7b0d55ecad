#pragma once
// `init`: birth a company from a directory or connect an existing one.
// The pieces are exposed for the unit tests of the validation rules, the
// project link and the provisioning wait.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "client/client.h"
#include "json/json.h"
#include "util/result.h"

namespace cmd {

struct projectLink {
  std::string Handle;
  std::string CompanyID;
  std::string Env;
};

struct companyResp {
  std::string id, name, handle, status;
  double harnessVersion = 0;
  std::string websiteURL, dashboardURL;
};

struct resourcesResp {
  struct resource {
    std::string type, status;
  };
  std::vector<resource> resources;
  bool ok = false;  // from a successful poll
  std::string byType(std::string_view type) const;
  bool allActive() const;
  bool allTerminal() const;
};

struct birthOutcome {
  std::string sessionID, turnID, status, skipped, error;
  json::Value toJSON() const;
};

util::Status validateNameFlag(std::string_view name);
util::Status validateHandleFlag(std::string_view handle);
/// "A" empty or unlistable, "B" has entries, "C" a git repository.
std::string classifyCreateDir(const std::string& dir);
std::string projectLinkPath(const std::string& dir);
/// A missing file gives no link and no error.
util::Result<std::optional<projectLink>> readProjectLink(const std::string& dir);
util::Status writeProjectLink(const std::string& dir, const projectLink& link);
util::Status guardExistingLink(const std::string& dir, const std::string& companyID);
util::Result<std::string> resolveConglomerateID(client::Client& c);

/// The wait's clock, replaceable by tests.
struct waitClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
};
waitClock& provisioningClock();

using repoActiveFn = std::function<util::Status(const resourcesResp&)>;
/// Polls the company's resources until all settle or 180 seconds pass.
util::Result<resourcesResp> waitForProvisioning(client::Client& c, const std::string& companyID,
                                                const repoActiveFn& onRepoActive);

}  // namespace cmd
