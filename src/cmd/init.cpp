// `init`: birth a company from this directory, or connect an existing one,
// and get its code in place.
#include "cmd/init.h"

#include <re2/re2.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <utility>

#include "birth/first_pass.h"
#include "birth/provision.h"
#include "client/client.h"
#include "client/redact.h"
#include "client/reply.h"
#include "client/shown.h"
#include "cmd/cmd.h"
#include "cmd/groups.h"
#include "config/config.h"
#include "config/project_link.h"
#include "git/process.h"
#include "git/repo.h"
#include "json/record.h"
#include "output/output.h"
#include "text/text.h"

namespace cmd {

namespace {

// Where a refused founder can top up, shown on the refusal card in prod.
constexpr std::string_view kDashboardURL = "https://app.brixvale.com";

// Help for init; at most one positional argument, the target folder, which runInit defaults to
// ".".
constexpr cli::CommandSpec kInit{
    .use = "init [dir]",
    .shortText = "Birth a v3 business on this directory (or connect an existing one) and get the code in place",
    .longText =
        "Birth a v3 business on this directory (or connect an existing one) and get the code in place.\n"
        "\n"
        "Inside a project folder, the existing code is imported: it is committed if needed and pushed into the\n"
        "new business's repository. An empty folder gets the fresh repository cloned in, and needs --idea so the\n"
        "business has something to read.\n"
        "\n"
        "The business is created paused. Once its code is up, the platform starts the first pass: the business's\n"
        "agent reads the repository and the idea and writes PITCH.md, BRAND.md and FLOW.md. As the last step the\n"
        "business is activated (scheduled runs on) unless you pass --paused.\n"
        "\n"
        "When your account lacks the standing to found a business, init prints the refusal card and exits with\n"
        "status 2.\n"
        "\n"
        "init --company <handle> connects an existing business instead: it clones the repository when needed and\n"
        "wires git authentication with the business's deploy key.",
    .example =
        "  # A new business from an idea, in a new folder\n"
        "  brixvale init ./tea-shop --idea \"Small-batch loose-leaf tea subscriptions\"\n"
        "\n"
        "  # Birth this project, with a display name\n"
        "  brixvale init --name \"Tea Shop\"\n"
        "\n"
        "  # Stay paused and follow the first pass until it ends\n"
        "  brixvale init --idea \"Tutoring marketplace for chess\" --paused --wait\n"
        "\n"
        "  # Connect an existing business into a folder\n"
        "  brixvale init ./tea-shop --company tea-shop",
    .args = cli::maxArgs(1),
};

// The fields of a company record read by readCompany; harnessVersion stays 0 when absent, which
// maybeBirthOnConnect treats as a pre-v3 business.
struct CompanyResp {
  std::string id, name, handle, status;
  double harnessVersion = 0;
  std::string websiteURL, dashboardURL;
};

// Reads the members in declaration order, so the brace list must match CompanyResp's field order.
CompanyResp readCompany(json::RecordReader& r, const json::Value* v) {
  return {r.text(v, "id"),
          r.text(v, "name"),
          r.text(v, "handle"),
          r.text(v, "status"),
          r.number(v, "harness_version"),
          r.text(v, "website_url"),
          r.text(v, "dashboard_url")};
}

// Prints the encoded document as the command's JSON result.
void printInitJSON(const json::Value& doc) { output::PrintResult(json::encode(doc)); }

}  // namespace

// ---------------------------------------------------------------- validation

util::Status validateNameFlag(std::string_view name) {
  // The limit counts characters after trimming Unicode white space, not bytes: 100 accented
  // letters of two bytes each still pass, and an empty or all-space name passes too.
  if (text::runeCount(text::trimUnicodeSpace(name)) > 100)
    return util::Error{"--name is too long: a display name is at most 100 characters"};
  return {};
}

util::Status validateHandleFlag(std::string_view handle) {
  // The pattern is compiled once and reused on later calls.
  static const RE2 handlePattern("^[a-z0-9-]{1,15}$");
  // An empty handle is allowed: the backend then derives one from the name.
  if (handle.empty()) return {};
  std::string q = text::quote(handle);
  // Length is checked before the pattern so that a 16-letter handle gets the "too long" message
  // rather than the generic "invalid" one.
  if (text::runeCount(handle) > 15)
    return util::Error{"--handle " + q + " is too long: the address is at most 15 characters"};
  // Rejects anything outside lowercase ASCII letters, digits and hyphens; "ééé" passes the length
  // check with 3 characters but fails here.
  if (!RE2::FullMatch(handle, handlePattern))
    return util::Error{"--handle " + q +
                       " is invalid: use only lowercase letters, digits, and hyphens (no spaces or capitals), max 15 "
                       "characters"};
  // Edge hyphens pass the pattern, so they get their own check: "-tea" and "tea-" both fail.
  if (handle.front() == '-' || handle.back() == '-')
    return util::Error{"--handle " + q + " cannot start or end with a hyphen"};
  // An all-digit or all-hyphen handle such as "123" passes every earlier check and is refused only
  // here.
  if (handle.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string_view::npos)
    return util::Error{"--handle " + q + " must contain at least one letter"};
  return {};
}

namespace {

// "A" empty or unlistable, "B" has entries, "C" a git repository.
std::string classifyCreateDir(const std::string& dir) {
  // A repository is tested first, so "C" wins over "B" for a folder that is both.
  if (git::isGitRepo(dir)) return "C";
  return git::dirHasEntries(dir) ? "B" : "A";
}

// ---------------------------------------------------------------- resolution

util::Result<std::string> resolveConglomerateID(client::Client& c) {
  // A stored conglomerate id saves the request; a failed load, no stored config or an empty id all
  // fall through to asking the backend.
  if (auto stored = config::Load(); stored && stored->has_value() && !(*stored)->conglomerateID.empty())
    return (*stored)->conglomerateID;
  std::string id;
  // Only the conglomerate_id member of the /auth/me record is read.
  if (auto r = client::callForRecord(
          c, "GET", "/auth/me", nullptr,
          [&](json::RecordReader& rd, const json::Value& me) { id = rd.text(rd.record(me), "conglomerate_id"); });
      !r)
    return util::Error{"could not determine your conglomerate: " + r.error};
  // A successful reply without an id is its own error, distinct from a failed request.
  if (id.empty()) return util::Error{"no conglomerate found for your account; run `brixvale login`"};
  return id;
}

// ---------------------------------------------------------------- after the first pass

// Whether the pull from commit `before` ("": none yet) brought the three
// files the first pass writes: all three are in the folder and the pull
// changed each of them, so a file the folder already held does not count.
bool pullBroughtConstitution(const std::string& git, const std::string& dir, const std::string& before) {
  // stat follows links, so a link to a regular file counts as present; a directory named PITCH.md
  // does not.
  struct stat st;
  for (const char* name : {"PITCH.md", "BRAND.md", "FLOW.md"})
    if (stat((dir + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // With no commit before the pull, nothing older could have held the files, so being present is
  // enough.
  if (before.empty()) return true;
  std::string changed =
      git::gitOutput(git, dir, {"diff", "--name-only", before, "HEAD", "--", "PITCH.md", "BRAND.md", "FLOW.md"}).output;
  // Example: a diff listing "PITCH.md\nBRAND.md\nFLOW.md" splits into 3 names and passes; if only
  // BRAND.md changed, 1 name fails.
  return text::split(changed, "\n").size() == 3;
}

// The pull follows the folder's own branch: after a birth from another
// branch it is not the `main` the business writes on, so what it brought is
// looked at rather than taken for granted.
void pullAfterBirth(const std::string& git, const std::string& dir, bool noClone) {
  // Nothing to pull when no local git work was done, no git binary was resolved, or the folder is
  // not a repository.
  if (noClone || git.empty() || !git::isGitRepo(dir)) return;
  // With --verify --quiet, git prints nothing when HEAD does not exist yet, so `before` stays
  // empty for a repository with no commits.
  const std::string before = git::gitOutput(git, dir, {"rev-parse", "--verify", "--quiet", "HEAD"}).output;
  // A failed pull is only a warning: the business is already born and the files can be pulled by
  // hand.
  if (auto s = git::runGit(git, dir, {"pull", "--rebase"}); !s) {
    output::PrintNotice("warning: git pull --rebase failed (" + s.error() +
                        "); pull by hand to get PITCH.md, BRAND.md and FLOW.md\n");
    return;
  }
  // Checked against the commit taken before the pull, so files the folder already had do not count
  // as brought.
  if (pullBroughtConstitution(git, dir, before)) {
    output::PrintNotice("✓ Pulled the constitution (PITCH.md, BRAND.md, FLOW.md)\n");
    return;
  }
  // The advice depends on the branch: on main the first pass may simply not be done yet; elsewhere
  // the files will never arrive by this pull.
  auto branch = git::gitCurrentBranch(git, dir);
  std::string pulled = "warning: the pull on branch " + text::escapeControls(branch ? *branch : "HEAD") +
                       " did not bring PITCH.md, BRAND.md and FLOW.md";
  // A detached HEAD, with no branch name, falls to the "other branch" advice.
  if (branch && *branch == "main")
    output::PrintNotice(pulled + "; the first pass may not have written them yet: git pull --rebase later\n");
  else
    output::PrintNotice(pulled +
                        ": the business writes them on main; end on main as \"Ending on `main` after a birth from "
                        "another branch\" in the brixvale-init skill says\n");
}

// ---------------------------------------------------------------- birth

// The refusal card is shown whatever it holds: it is read leniently, a
// member of the wrong type reading as empty. Its message is masked as every
// backend text shown.
void printGateCard(const json::Value* card, bool asJSON) {
  // Lenient mode lets a null card or a member of the wrong type read as empty or zero instead of
  // failing, so the card is still shown.
  json::RecordReader r(json::RecordReader::Mode::Lenient);
  std::string kind = r.text(card, "kind"), message = client::redactSecrets(r.text(card, "message"));
  double credits = r.number(card, "credits"), needed = r.number(card, "needed");
  bool hasPlan = r.boolean(card, "has_plan"), pastDue = r.boolean(card, "plan_past_due");
  bool autoTopup = r.boolean(card, "auto_topup_enabled");
  const std::string* refill = r.optionalText(card, "refill_at");
  if (asJSON) {
    json::Value doc = json::Value::object();
    doc.set("error", "founding_gate");
    doc.set("kind", kind);
    doc.set("message", message);
    doc.set("credits", json::Value(credits));
    doc.set("needed", json::Value(needed));
    doc.set("has_plan", hasPlan);
    doc.set("plan_past_due", pastDue);
    // refill_at is JSON null when absent, and an empty string when the backend sent one.
    doc.set("refill_at", refill != nullptr ? json::Value(*refill) : json::Value(nullptr));
    doc.set("auto_topup_enabled", autoTopup);
    doc.set("exit_code", 2);
    output::PrintResult(json::encode(doc));
    return;
  }
  output::PrintNotice("✗ Cannot birth a business yet: " + text::escapeControls(message) + "\n");
  // A past-due plan is reported as "past due" even when has_plan is also true.
  const char* plan = pastDue ? "past due" : hasPlan ? "active" : "none";
  // Example: credits 12.5 and needed 50 print as "credits: 12.5 (need 50)".
  std::string line = text::sprintf("  credits: %.1f (need %.0f)  plan: %s", credits, needed, plan);
  if (refill != nullptr && !refill->empty()) line += "  refill: " + client::shownText(*refill);
  output::PrintNotice(line + "\n");
  output::PrintNotice(
      "  Top up or upgrade from your dashboard, or birth your first business on the web; then re-run brixvale "
      "init.\n");
  // The dashboard address is shown only when the resolved environment label is "prod".
  if (config::ResolveEnvLabel() == "prod") output::PrintNotice("  " + std::string(kDashboardURL) + "\n");
}

CompanyResp postBirth(client::Client& c, const std::string& conglomerateID, const json::Value& body) {
  // DoRaw keeps the status and body so that refusals can be read here rather than reported
  // generically.
  auto r = c.DoRaw("POST", "/conglomerates/" + conglomerateID + "/companies", &body);
  if (!r) output::PrintError(r.error);
  json::Decoded d = json::decode(r.body);
  // A refusal that is no JSON object reads as an empty one.
  const json::Value* refusal = d && d.value->isObject() ? &*d.value : nullptr;
  // 402 is the founding refusal: the card is printed and the run ends with status 2, as the help
  // promises.
  if (r.status == 402) {
    printGateCard(refusal, flagJSON);
    output::Exit(2);
  }
  // 409 is a conflict: the detail is preferred, the raw trimmed body used when it is empty, and a
  // suggested free handle appended when given.
  if (r.status == 409) {
    json::RecordReader lenient(json::RecordReader::Mode::Lenient);
    std::string msg = lenient.text(refusal, "detail");
    msg = client::redactSecrets(msg.empty() ? text::trimSpace(r.body) : msg);
    if (std::string alt = lenient.text(refusal, "suggested_handle"); !alt.empty())
      msg += " (a free alternative: --handle " + client::maskedName(alt) + ")";
    output::PrintError(msg);
  }
  // Checked after 402 and 409 so those two keep their own messages; every other non-2xx status
  // gets the generic one.
  if (r.status < 200 || r.status > 299)
    output::PrintError(text::sprintf("backend returned status %ld: %s", r.status,
                                     client::redactSecrets(text::trimSpace(r.body)).c_str()));
  json::RecordReader rd;
  // A strict reader: an id-less or malformed record is an error here, unlike the lenient reading
  // of refusals.
  CompanyResp company = d ? readCompany(rd, rd.record(*d.value)) : CompanyResp{};
  if (!d || !rd.ok() || company.id.empty())
    output::PrintError("could not read the created business from the backend response");
  return company;
}

// Everything finishOrExit needs to report a birth, filled step by step in runInitBirth; `client`
// points at that function's company client.
struct FinishArgs {
  std::string dir;
  CompanyResp company;
  client::Client* client = nullptr;
  birth::ResourcesResp resources;
  std::string linkError, provisionError, repoError;
  bool noClone = false, importCode = false;
  git::ImportResult imported;
  bool codeInPlace = false;
  std::optional<birth::BirthOutcome> outcome;
  bool activated = false, paused = false;

  // Asks the backend to provision again and always ends the run with status 1, printing the
  // connect command that resumes.
  [[noreturn]] void triggerResumeAndExit() const {
    json::Value body = json::Value::object();
    // The repository is seeded only when no existing code is being imported, so imported code is
    // not overwritten.
    body.set("seed_repo", !importCode);
    // A failure to re-trigger is only a warning; the resume hint is printed anyway.
    if (auto r = client->DoJSON("POST", "/companies/" + company.id + "/provision", &body, nullptr); !r)
      output::PrintNotice("warning: could not re-trigger provisioning: " + text::escapeControls(r.error) + "\n");
    output::PrintNotice(
        "Some resources are still provisioning. Re-triggered provisioning; resume with:\n"
        "  brixvale init --company " +
        client::shownName(company.handle) + "\n");
    output::Exit(1);
  }
};

// The remote the previous origin was kept under, said in every ending that
// renamed it.
std::string previousRemoteNotice(const git::WireResult& wire) {
  // Names the remote the old origin was kept under, with its URL as shown text.
  return "your previous remote is preserved as " + wire.upstreamRemote + " (" + client::shownText(wire.upstreamURL) +
         ")";
}

// Added to an error that ends a run after origin was renamed, so the kept
// remote is named whatever failed.
std::string previousRemoteSuffix(const git::WireResult& wire) {
  // Empty when no upstream URL was recorded, so errors with no renamed origin gain no suffix.
  return wire.upstreamURL.empty() ? "" : "; " + previousRemoteNotice(wire);
}

// Builds the JSON result of a birth; `ready` becomes its success member.
json::Value birthDocument(const FinishArgs& a, bool ready) {
  json::Value resources = json::Value::object();
  // One entry for each of the repository, database and site resources.
  for (auto t : {birth::kRepo, birth::kDatabase, birth::kSite}) resources.set(std::string(t), a.resources.byType(t));
  json::Value doc = json::Value::object();
  doc.set("action", "birth");
  doc.set("company_id", a.company.id);
  doc.set("handle", a.company.handle);
  doc.set("name", a.company.name);
  doc.set("harness_version", json::Value(a.company.harnessVersion));
  doc.set("directory", a.dir);
  // Reports "active" once activation succeeded, else the status the backend returned at creation.
  doc.set("status", a.activated ? std::string("active") : a.company.status);
  doc.set("website_url", a.company.websiteURL);
  doc.set("dashboard_url", a.company.dashboardURL);
  doc.set("resources", std::move(resources));
  doc.set("success", ready);
  doc.set("import", a.importCode);
  doc.set("branch", a.imported.branch);
  doc.set("activated", a.activated);
  // birth_turn is null when no first pass was started.
  doc.set("birth_turn", a.outcome ? a.outcome->toJSON() : json::Value(nullptr));
  setPreviousRemote(doc, a.imported.wire);
  return doc;
}

// Reports the outcome of a birth and ends the run with status 1 when anything is still missing.
void finishOrExit(const FinishArgs& a) {
  // A failed clone or import is reported before anything else, naming the kept remote if origin
  // was renamed.
  if (!a.repoError.empty())
    output::PrintError("repo was provisioned but getting the code in place failed: " + a.repoError +
                       previousRemoteSuffix(a.imported.wire));
  // Ready needs every resource active, no provisioning error, and the code in place unless
  // --no-clone skipped local git work.
  bool ready = a.resources.allActive() && (a.noClone || a.codeInPlace) && a.provisionError.empty();
  const std::string linkWarning = "warning: failed to write .brixvale/project.json: " + a.linkError + "\n";
  // In JSON mode the link warning goes to notices and the document is printed before any resume
  // exit.
  if (flagJSON) {
    // The document stays as callers parse it; the missing link is said beside it.
    if (!a.linkError.empty()) output::PrintNotice(linkWarning);
    printInitJSON(birthDocument(a, ready));
    if (ready) return;
    a.triggerResumeAndExit();
  }
  const std::string handle = client::shownName(a.company.handle);
  // Not ready: the state so far is shown, then provisioning is re-triggered and the run ends.
  if (!ready) {
    output::PrintNotice(birth::resourceLine(a.resources) + "\n");
    // The code may be up already, and only on `main` is it deployed.
    if (a.importCode && !a.imported.branch.empty())
      output::PrintNotice("  code:      pushed (branch " + a.imported.branch + ")" +
                          (a.imported.branch == "main" ? "" : "; only main deploys: end on main once connected") +
                          "\n");
    if (!a.imported.wire.upstreamURL.empty()) output::PrintNotice("  " + previousRemoteNotice(a.imported.wire) + "\n");
    output::PrintNotice(a.linkError.empty() ? "Linked " + a.dir + " to @" + handle + ".\n" : linkWarning);
    a.triggerResumeAndExit();
  }
  // The resource line is printed in both outcomes; here every resource is active.
  output::PrintNotice(birth::resourceLine(a.resources) + "\n");  // all ✓ by now
  output::PrintNotice(a.linkError.empty() ? "✓ Linked " + a.dir + " to @" + handle +
                                                " (.brixvale/project.json: commit it to share the link)\n"
                                          : linkWarning);
  if (!a.company.websiteURL.empty())
    output::PrintNotice("  site:      " + client::shownText(a.company.websiteURL) + "\n");
  if (!a.company.dashboardURL.empty())
    output::PrintNotice("  dashboard: " + client::shownText(a.company.dashboardURL) + "\n");
  if (a.importCode && !a.imported.branch.empty()) {
    output::PrintNotice("  code:      pushed (branch " + a.imported.branch + "); the first pass reads it\n");
    if (!a.imported.wire.upstreamURL.empty()) output::PrintNotice("  " + previousRemoteNotice(a.imported.wire) + "\n");
  }
  // Under --no-clone the folder is wired to no repository: nothing to pull.
  if (a.outcome && !a.outcome->sessionID.empty()) {
    // After an ended first pass, or with no local repository, the pull advice is left out.
    if (birth::turnEnded(a.outcome->status) || a.noClone)
      output::PrintNotice("Next: ask the business for a landing page or the product in the dashboard chat.\n");
    else
      output::PrintNotice(
          "Next: git pull --rebase in a few minutes to get PITCH.md, BRAND.md and FLOW.md; ask the business for a "
          "landing page or the product in the dashboard chat.\n");
  }
  // --paused is reported first; otherwise a failed activation leaves the business paused with its
  // own note.
  if (a.paused)
    output::PrintNotice(
        "The business stays paused (Scheduled runs off) until you turn them on in Ops on the dashboard.\n");
  else if (!a.activated) output::PrintNotice("The business is still paused; start it from the dashboard when ready.\n");
  // The closing advice depends on whether the folder was wired to a repository.
  if (a.noClone)
    output::PrintNotice("No local git work was done (--no-clone): to work on the code here, brixvale init --company " +
                        handle + " --no-clone wires this folder; then end on main.\n");
  else output::PrintNotice("Both you and the business commit to main: git pull --rebase before every push.\n");
}

// Runs a birth: validates the flags, creates the business paused, waits for provisioning while
// putting the code in place, writes the link, starts the first pass and activates, then reports
// through finishOrExit.
void runInitBirth(cli::Command& c, const std::string& dir) {
  // What a person typed or pasted: any Unicode white space around it goes.
  std::string idea = text::trimUnicodeSpace(c.getString("idea"));
  // --description is an alias, used only when --idea is empty after trimming.
  if (idea.empty()) idea = text::trimUnicodeSpace(c.getString("description"));
  const std::string& name = c.getString("name");
  const std::string& handle = c.getString("handle");
  bool paused = c.getBool("paused"), wait = c.getBool("wait"), noClone = c.getBool("no-clone");

  // Both flags are validated before any network call, so bad input costs no request.
  if (auto s = validateNameFlag(name); !s) output::PrintError(s.error());
  if (auto s = validateHandleFlag(handle); !s) output::PrintError(s.error());
  // A folder already linked to a business is refused, with the connect command as the way forward.
  auto link = config::readProjectLink(dir);
  if (!link) output::PrintError(link.error());
  if (link->has_value()) {
    const std::string& h = (*link)->handle;
    output::PrintError(dir + " is already linked to @" + h + "; connect/resume with: brixvale init --company " + h);
  }
  // The folder's state decides the code path: "A" clones, "B" and "C" import.
  std::string dirClass = classifyCreateDir(dir);
  // Import only when local git work is allowed and the folder has something to import.
  bool importCode = !noClone && (dirClass == "B" || dirClass == "C");
  std::string trimmedName = text::trimUnicodeSpace(name);
  // An empty folder needs an idea, though a display name alone also satisfies this check.
  if (dirClass == "A" && idea.empty() && trimmedName.empty())
    output::PrintError(
        "--idea is required for an empty directory: the business has nothing else to read. Run brixvale init inside "
        "a project folder to birth it from the code instead.");
  // The git binary is resolved only when local git work will be done.
  std::string git = noClone ? std::string() : gitOrExit();

  client::Client cl = clientOrExit();
  auto conglomerate = resolveConglomerateID(cl);
  if (!conglomerate) output::PrintError(conglomerate.error());

  json::Value body = json::Value::record();
  if (!trimmedName.empty()) body.set("name", trimmedName);
  if (!handle.empty()) body.set("handle", handle);
  if (!idea.empty()) body.set("description", idea);
  // The business is always created paused; activation comes later, only once everything is up.
  body.set("start_paused", true);
  body.set("import_existing_code", importCode);
  // postBirth handles every refusal and error path.
  CompanyResp company = postBirth(cl, *conglomerate, body);
  output::PrintNotice("✓ Born @" + client::shownName(company.handle) + " (v3): " + client::shownName(company.name) +
                      "\n");

  // Later calls go through a client for the new business's handle.
  auto companyClient = client::Client::NewForCompany(company.handle);
  if (!companyClient) output::PrintError(companyClient.error());
  client::Client& cc = *companyClient;

  FinishArgs a;
  a.dir = dir;
  a.company = company;
  a.client = &cc;
  a.noClone = noClone;
  a.importCode = importCode;
  a.paused = paused;

  // Left empty under --no-clone, so provisioning is waited on with no code step.
  birth::RepoActiveFn onRepoActive;
  if (!noClone) {
    // Runs when the repository becomes active: the deploy key is fetched, then the empty folder is
    // cloned or the existing code imported.
    onRepoActive = [&](const birth::ResourcesResp&) -> util::Status {
      auto key = git::fetchRepoSSHKey(cc);
      util::Status s;
      if (!key) {
        s = util::Error{key.error()};
      } else if (dirClass == "A") {
        auto keyPath = git::cloneWithDeployKey(git, *key, dir);
        if (keyPath) a.codeInPlace = true;
        else s = util::Error{keyPath.error()};
      } else {
        // The import fills a.imported, whose branch later marks the code as in place.
        s = git::importExistingCode(git, *key, dir, a.imported);
      }
      // The error is kept in repoError so finishOrExit reports it, and also returned to the wait.
      if (!s) a.repoError = s.error();
      return s;
    };
  }
  // A failed wait keeps the resources read so far empty and records the error instead.
  auto res = birth::waitForProvisioning(cc, company.id, onRepoActive);
  if (res) a.resources = *res;
  else a.provisionError = res.error();

  // The link is written whatever provisioning did, so the folder names the business the resume
  // hint points to.
  if (auto s = config::writeProjectLink(dir, {company.handle, company.id, config::ResolveEnvLabel()}); !s)
    a.linkError = s.error();
  // A pushed branch means an import put the code in place; the clone case was marked inside the
  // callback.
  if (!a.imported.branch.empty()) a.codeInPlace = true;

  // The first pass and activation start only when nothing failed; outcome is set here, so
  // dereferencing it below is valid.
  if (a.resources.allActive() && a.provisionError.empty() && a.repoError.empty()) {
    a.outcome = birth::startBirthTurn(cc, company.id);
    if (!paused) a.activated = birth::activateCompany(cc, company.id);
    // With --wait, the first pass is followed, then the constitution pulled; a turn with no
    // session id is not followed.
    if (wait && !a.outcome->sessionID.empty()) {
      birth::followBirthTurn(cc, *a.outcome);
      pullAfterBirth(git, dir, noClone);
    }
  }
  finishOrExit(a);
}

// ---------------------------------------------------------------- connect

struct CompanyRef {
  std::string id, handle;
};

// Finds a business of the conglomerate by id or handle; the first listed company matching either
// wins.
util::Result<CompanyRef> resolveCompanyRef(client::Client& c, const std::string& conglomerateID,
                                           const std::string& ref) {
  std::vector<CompanyRef> companies;
  if (auto r = client::callForRecord(c, "GET", "/conglomerates/" + conglomerateID + "/companies", nullptr,
                                     [&](json::RecordReader& rd, const json::Value& reply) {
                                       for (const json::Value* item : rd.records(rd.record(reply), "companies"))
                                         companies.push_back({rd.text(item, "id"), rd.text(item, "handle")});
                                     });
      !r)
    return util::Error{"could not list your companies: " + r.error};
  for (const CompanyRef& company : companies)
    if (company.id == ref || company.handle == ref) return company;
  return util::Error{"no company " + text::quote(ref) + " found in your conglomerate (not found or not owned)"};
}

// Waits for the repository and hands its deploy key to `use` as soon as it
// is active, while the wait goes on; a failure of `use` is the wait's.
util::Status waitForRepoKey(client::Client& c, const std::string& companyID,
                            const std::function<util::Status(const git::RepoSSHKeyResult&)>& use) {
  // Tells a wait that ended without the repository ever becoming active from one where `use` ran.
  bool used = false;
  auto res = birth::waitForProvisioning(c, companyID, [&](const birth::ResourcesResp&) -> util::Status {
    auto key = git::fetchRepoSSHKey(c);
    if (!key) return util::Error{key.error()};
    if (auto s = use(*key); !s) return s;
    used = true;
    return {};
  });
  if (!res) return util::Error{res.error()};
  // Provisioning finished without an active repository, so there is no key yet.
  if (!used) return util::Error{"the company's repository is not ready yet; retry shortly"};
  return {};
}

// Starts the first pass for a connected business only when it is v3 or later and has no sessions
// yet; returns the outcome and whether activation succeeded.
std::pair<std::optional<birth::BirthOutcome>, bool> maybeBirthOnConnect(cli::Command& c, client::Client& cl,
                                                                        const std::string& companyID) {
  CompanyResp company;
  // A failed lookup counts like an old harness: no first pass is started.
  if (!client::callForRecord(
          cl, "GET", "/companies/" + companyID, nullptr,
          [&](json::RecordReader& rd, const json::Value& reply) { company = readCompany(rd, rd.record(reply)); }) ||
      company.harnessVersion < 3)
    return {std::nullopt, false};
  // Counts the listed sessions; a failed listing or any existing session means the first pass
  // already ran or cannot be checked.
  size_t sessions = 0;
  if (!client::callForRecord(cl, "GET", "/companies/" + companyID + "/sessions", nullptr,
                             [&](json::RecordReader& rd, const json::Value& reply) {
                               for (const json::Value* session : rd.records(rd.record(reply), "sessions")) {
                                 (void)rd.text(session, "id");
                                 ++sessions;
                               }
                             }) ||
      sessions > 0)
    return {std::nullopt, false};

  birth::BirthOutcome outcome = birth::startBirthTurn(cl, companyID);
  // Activation is skipped under --paused; when it is attempted, a failure reads as false.
  bool activated = !c.getBool("paused") && birth::activateCompany(cl, companyID);
  if (c.getBool("wait") && !outcome.sessionID.empty()) birth::followBirthTurn(cl, outcome);
  return {outcome, activated};
}

// Connects an existing business to a folder: resolves it, guards any existing link, then wires,
// clones or refuses by folder state before writing the link.
void runInitConnect(cli::Command& c, const std::string& dir, const std::string& ref) {
  bool noClone = c.getBool("no-clone");
  std::string git = gitOrExit();
  client::Client cl = clientOrExit();
  auto conglomerate = resolveConglomerateID(cl);
  if (!conglomerate) output::PrintError(conglomerate.error());
  auto company = resolveCompanyRef(cl, *conglomerate, ref);
  if (!company) output::PrintError(company.error());
  if (auto s = config::guardExistingLink(dir, company->id); !s) output::PrintError(s.error());
  auto companyClient = client::Client::NewForCompany(company->handle);
  if (!companyClient) output::PrintError(companyClient.error());
  client::Client& cc = *companyClient;

  // Both states are read before any git work changes the folder.
  bool empty = !git::dirHasEntries(dir);
  bool repo = git::isGitRepo(dir);
  std::string mode, keyPath;
  git::WireResult wired;
  // Records the key path and the wire mode; `wired` also holds what was done with the old origin.
  auto wire = [&](const git::RepoSSHKeyResult& key) {
    if (auto s = git::wireDeployKey(git, key, dir, wired); !s) output::PrintError(s.error());
    keyPath = wired.keyPath;
    mode = "wire";
  };
  // --no-clone wires the folder whatever it holds, once the repository is active.
  if (noClone) {
    std::optional<git::RepoSSHKeyResult> key;
    auto s = waitForRepoKey(cc, company->id, [&](const git::RepoSSHKeyResult& k) -> util::Status {
      key = k;
      return {};
    });
    if (!s) output::PrintError(s.error());
    wire(*key);
  } else if (empty) {
    auto s = waitForRepoKey(cc, company->id, [&](const git::RepoSSHKeyResult& key) -> util::Status {
      auto path = git::cloneWithDeployKey(git, key, dir);
      if (!path) return util::Error{path.error()};
      keyPath = *path;
      return {};
    });
    if (!s) output::PrintError(s.error());
    mode = "clone";
  } else if (repo) {
    auto key = git::fetchRepoSSHKey(cc);
    if (!key) output::PrintError(key.error());
    wire(*key);
  } else {
    output::PrintError(dir + " is not empty and not linked to @" + client::maskedName(company->handle) +
                       "; connect into an empty directory, or pass --no-clone to wire this folder");
  }

  // A link failure names the kept remote too, since origin may already have been renamed.
  if (auto s = config::writeProjectLink(dir, {company->handle, company->id, config::ResolveEnvLabel()}); !s)
    output::PrintError("connected but failed to write .brixvale/project.json: " + s.error() +
                       previousRemoteSuffix(wired));
  // Runs after the link is written, so a first pass starts only on a connected folder.
  auto [outcome, activated] = maybeBirthOnConnect(c, cc, company->id);

  if (flagJSON) {
    json::Value doc = json::Value::object();
    doc.set("action", "connect");
    doc.set("company_id", company->id);
    doc.set("handle", company->handle);
    doc.set("directory", dir);
    doc.set("key_path", keyPath);
    doc.set("origin", wired.originAction);
    doc.set("linked", true);
    doc.set("activated", activated);
    setPreviousRemote(doc, wired);
    if (outcome) doc.set("birth_turn", outcome->toJSON());
    printInitJSON(doc);
    return;
  }
  const std::string handle = client::shownName(company->handle);
  output::PrintNotice("✓ Connected @" + handle + " (" + mode + ")\n");
  // The kept remote is mentioned only when origin was renamed and its URL is known.
  if (wired.originAction == "renamed_to_upstream" && !wired.upstreamURL.empty())
    output::PrintNotice("Your previous remote is preserved as `" + wired.upstreamRemote + "` (" +
                        client::shownText(wired.upstreamURL) + ").\n");
  output::PrintNotice("✓ Linked " + dir + " to @" + handle +
                      " (.brixvale/project.json — commit it to share the link)\n");
}

// --company chooses connecting; otherwise init births a business.
void runInit(cli::Command& c, const Args& args) {
  // No argument, or an empty one, means the current folder.
  std::string dir = !args.empty() && !args[0].empty() ? args[0] : ".";
  // changed() is tested rather than the value, so an explicit empty --company is caught as an
  // error.
  if (c.changed("company")) {
    const std::string& ref = c.getString("company");
    if (ref.empty()) output::PrintError("--company needs a handle or an id: brixvale init --company <handle|id>");
    // Birth flags cannot be combined with --company; --paused, --wait and --no-clone can.
    for (std::string_view f : {"idea", "description", "name", "handle"})
      if (c.changed(f))
        output::PrintError(
            "pass either birth flags (--idea, --name, --handle) or --company (to connect an existing business), not "
            "both");
    runInitConnect(c, dir, ref);
    return;
  }
  runInitBirth(c, dir);
}

// Declares init's flags; those without a kind take string values.
void fillInit(cli::Command& init) {
  defineCommand(
      init, runInit,
      {
          {.name = "idea",
           .usage = "What the business is or should be, in a sentence or two (required for an empty directory)"},
          {.name = "description", .usage = "Alias for --idea"},
          {.name = "name", .usage = "Display name (max 100 characters); generated from the idea when omitted"},
          {.name = "handle",
           .usage = "Explicit address ({handle}.brixvale.app): 1-15 lowercase letters, digits, hyphens; derived from "
                    "the name when omitted"},
          {.name = "paused",
           .kind = cli::FlagKind::Bool,
           .usage =
               "Leave the business paused after the first pass (Scheduled runs off until you turn them on in Ops)"},
          {.name = "wait",
           .kind = cli::FlagKind::Bool,
           .usage = "Follow the first pass until it ends, then git pull the constitution"},
          {.name = "no-clone",
           .kind = cli::FlagKind::Bool,
           .usage = "Create + provision + link, but do no local git work (no clone, no import)"},
      });
}

}  // namespace

// The top-level entry: init's spec with the function that declares its flags.
const TopLevel kInitCommand{kInit, fillInit};

}  // namespace cmd
