/*
 * Polls a company's resources through a replaceable clock every 2.5 seconds. It stops once the
 * repository, database and site are each active or failed, or once 180 seconds have passed,
 * printing the progress line only when it changes. An optional callback runs once, on the first
 * poll that shows the repository active, and if it fails the wait ends with its error.
 */
#include "birth/provision.h"

#include <thread>

#include "client/reply.h"
#include "output/output.h"
#include "text/text.h"

namespace birth {

namespace {

// Any status other than "active" or "failed", including "not_provisioned", is shown as pending.
const char* icon(std::string_view status) {
  if (status == "active") return "✓";
  if (status == "failed") return "✗";
  return "…";
}

}  // namespace

// The first resource of the given type wins. A type absent from the reply reads as
// "not_provisioned".
std::string ResourcesResp::byType(std::string_view type) const {
  for (const auto& r : resources)
    if (r.type == type) return r.status;
  return "not_provisioned";
}

// Only the three known types are checked, and extra types in the reply are ignored.
bool ResourcesResp::allActive() const {
  for (auto t : {kRepo, kDatabase, kSite})
    if (byType(t) != "active") return false;
  return true;
}

// Active and failed both count as settled. A missing type reads "not_provisioned", so the wait
// keeps polling.
bool ResourcesResp::allTerminal() const {
  for (auto t : {kRepo, kDatabase, kSite}) {
    std::string s = byType(t);
    if (s != "active" && s != "failed") return false;
  }
  return true;
}

std::string resourceLine(const ResourcesResp& r) {
  return text::sprintf("  repo %s  database %s  site %s", icon(r.byType(kRepo)), icon(r.byType(kDatabase)),
                       icon(r.byType(kSite)));
}

// A function-local static built on first use. Tests can replace its now and sleep to drive the
// wait without real time passing.
WaitClock& provisioningClock() {
  static WaitClock clock{[] { return std::chrono::steady_clock::now(); },
                         [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
  return clock;
}

util::Result<ResourcesResp> waitForProvisioning(client::Client& c, const std::string& companyID,
                                                const RepoActiveFn& onRepoActive) {
  WaitClock& clock = provisioningClock();
  // The deadline is taken from the clock's own now, so a replaced clock controls the timeout as
  // well.
  const auto deadline = clock.now() + std::chrono::seconds(180);
  // Holds the latest successful poll, which is returned on timeout. If no poll ever succeeded it
  // stays default, with ok false and no resources.
  ResourcesResp last;
  std::string lastLine;
  bool callbackRan = false;
  for (;;) {
    ResourcesResp res;
    auto r = client::callForRecord(c, "GET", "/companies/" + companyID + "/resources", nullptr,
                                   [&](json::RecordReader& rd, const json::Value& reply) {
                                     for (const json::Value* item : rd.records(rd.record(reply), "resources")) {
                                       (void)rd.optionalText(item, "url");  // not used, but typed all the same
                                       res.resources.push_back({rd.text(item, "type"), rd.text(item, "status")});
                                     }
                                   });
    if (r) {
      res.ok = true;
      last = res;
      std::string line = resourceLine(res);
      if (line != lastLine) {
        output::PrintNotice(line + "\n");
        lastLine = line;
      }
      // callbackRan makes the callback run once. For example, if the repo turns active on the
      // third poll, the callback runs there and never again.
      if (onRepoActive && !callbackRan && res.byType(kRepo) == "active") {
        if (auto s = onRepoActive(res); !s) return util::Error{s.error()};
        callbackRan = true;
      }
      // A settled set is returned even when some resources failed, so the caller must check their
      // statuses.
      if (res.allTerminal()) return res;
    } else if (client::Debug) {
      output::PrintNotice("[debug] resource poll error (will retry): " + text::escapeControls(r.error) + "\n");
    }
    // The deadline is checked after each poll, so at least one poll always happens. A timeout
    // returns the last good poll rather than an error.
    if (clock.now() > deadline) return last;
    clock.sleep(std::chrono::milliseconds(2500));
  }
}

}  // namespace birth
