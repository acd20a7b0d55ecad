#pragma once
// The wait for a new company's resources (repository, database, site),
// shown as one progress line, with a step run as soon as the repository is
// active.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "client/client.h"
#include "util/result.h"

namespace birth {

/// The resource types every company gets.
inline constexpr std::string_view kRepo = "github_repo", kDatabase = "neon_database", kSite = "vercel_project";

struct ResourcesResp {
  struct Resource {
    std::string type, status;
  };
  std::vector<Resource> resources;
  bool ok = false;  // from a successful poll
  std::string byType(std::string_view type) const;
  bool allActive() const;
  bool allTerminal() const;
};

/// "  repo ✓  database …  site ✗", the line progress is shown with.
std::string resourceLine(const ResourcesResp& r);

/// The wait's clock, replaceable by tests.
struct WaitClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
};
WaitClock& provisioningClock();

using RepoActiveFn = std::function<util::Status(const ResourcesResp&)>;
/// Polls the company's resources until all settle or 180 seconds pass.
util::Result<ResourcesResp> waitForProvisioning(client::Client& c, const std::string& companyID,
                                                const RepoActiveFn& onRepoActive);

}  // namespace birth
