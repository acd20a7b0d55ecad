// login, signup, logout and whoami: a login flow's credential stored, the
// stored login revoked, and the identity block.
#include "client/client.h"
#include "client/reply.h"
#include "client/shown.h"
#include "cmd/cmd.h"
#include "cmd/groups.h"
#include "config/config.h"
#include "login/browser.h"
#include "login/flow.h"
#include "output/output.h"
#include "text/text.h"

namespace cmd {

namespace {

// Both modes run the same flow in runAuth. The mode supplies the success line printed after saving
// and whether the closing nudge speaks to a new account.
constexpr login::AuthMode kLoginMode{"login", "log in", "", "✓ Logged in.", false};
constexpr login::AuthMode kSignupMode{"signup", "sign up", "sign-up", "✓ Welcome to BrixVale.", true};

// ---------------------------------------------------------------- identity

// The identity record as read from the reply, and as shown under --json:
// every member in this order, each a text or null ("scopes" a list of texts,
// or null when the reply has none). The human block reads this record.
json::Value meRecord(json::RecordReader& r, const json::Value* me) {
  json::Value rec = json::Value::record();
  rec.set("subject_type", r.text(me, "subject_type"));
  rec.set("conglomerate_id", r.text(me, "conglomerate_id"));
  // Stays null unless the reply holds a list of texts, matching the record's rule for scopes.
  json::Value scopes;
  if (auto list = r.texts(me, "scopes")) scopes = json::Array(list->begin(), list->end());
  rec.set("scopes", std::move(scopes));
  rec.set("source", r.text(me, "source"));
  for (std::string_view key :
       {"token_kind", "expires_at", "email", "company_name", "company_handle", "company_email", "platform_email"})
    rec.set(std::string(key), r.textOrNull(me, key));
  return rec;
}

// For a user this gives "user  " plus the email, or "(unknown email)". For a company with name
// Example and handle ex it gives "company  Example (@ex)". Any other type is returned as it is,
// even empty.
std::string subjectText(const json::Value& me) {
  std::string type = me.str("subject_type");
  if (type == "user") return "user  " + orElse(me.str("email"), "(unknown email)");
  if (type == "company")
    return "company  " + orElse(me.str("company_name"), "?") + " (@" + orElse(me.str("company_handle"), "?") + ")";
  return type;
}

void printWhoamiHuman(const json::Value& me, std::string_view source) {
  std::string out;
  // Each row is one field of the reply, or the target the user gave: names,
  // not prose, masked by value alone.
  auto row = [&out](std::string_view label, std::string_view value) {
    // Labels are padded to 18 columns. The longest, "Also receives at:", has 17 characters, so the
    // count never goes below 1.
    out += label;
    out.append(18 - label.size(), ' ');
    out += client::shownName(value);
    out += '\n';
  };
  std::string type = me.str("subject_type");
  row("Subject:", subjectText(me));
  // The company email rows appear only for company subjects. The platform address is added only
  // when it differs from the company email.
  if (std::string companyEmail = me.str("company_email"); type == "company" && !companyEmail.empty()) {
    row("Company email:", companyEmail);
    if (std::string platform = me.str("platform_email"); !platform.empty() && platform != companyEmail)
      row("Also receives at:", platform);
  }
  row("Conglomerate:", me.str("conglomerate_id"));
  // Only a user token acts on a chosen company, so only users get the target row, resolved from
  // the override or the config.
  if (type == "user") row("Company target:", orElse(config::ResolveCompany(client::CompanyOverride), "(none)"));
  std::vector<std::string> scopes;
  // meRecord always sets scopes, so find is non-null here. It is null when the reply had none,
  // which prints an empty row.
  if (const json::Value* list = me.find("scopes"); list->isArray())
    for (const json::Value& scope : list->asArray()) scopes.push_back(scope.asString());
  row("Scopes:", text::join(scopes, ", "));
  // Absent token kind and expiry are shown as "web session" and "never".
  row("Token kind:", orElse(me.str("token_kind"), "web session"));
  row("Source:", source);
  row("Expires:", orElse(me.str("expires_at"), "never"));
  output::PrintRaw(out);
}

// Asks the backend who the token is and prints the answer (the block, or
// the record under --json); `source` tells where the token came from.
util::Status fetchAndPrintWhoami(const std::string& token, std::string_view source) {
  client::Client c = client::Client::NewWithToken(token);
  json::Value me;
  // A failed call, including a bad or expired token, becomes one error telling the user to log in
  // again. Nothing is printed in that case.
  if (auto r = client::callForRecord(
          c, "GET", "/auth/me", nullptr,
          [&](json::RecordReader& rd, const json::Value& reply) { me = meRecord(rd, rd.record(reply)); });
      !r)
    return util::Error{"credential invalid or expired (" + r.error + "); run `brixvale login`"};
  if (flagJSON) output::PrintResult(json::encode(me, {.indent = 2}));
  else printWhoamiHuman(me, source);
  return {};
}

// ---------------------------------------------------------------- after login

void nudgeInitIfNoCompanies(const std::string& token, const std::string& conglomerateID, bool isSignup) {
  // Without a conglomerate there is no company list to count, so no nudge.
  if (conglomerateID.empty()) return;
  client::Client c = client::Client::NewWithToken(token);
  // Only the number of companies matters here, not what they hold.
  size_t companies = 0;
  // The nudge is printed only when the call succeeds and finds no companies. A failed call returns
  // quietly, and a reply without a companies array counts as zero.
  if (!client::callForRecord(c, "GET", "/conglomerates/" + conglomerateID + "/companies", nullptr,
                             [&](json::RecordReader& rd, const json::Value& reply) {
                               if (const json::Value* list = rd.array(rd.record(reply), "companies"))
                                 companies = list->asArray().size();
                             }) ||
      companies > 0)
    return;
  output::PrintNotice(isSignup ? "\nCreate your first company: brixvale init --name <handle>\n"
                               : "\nget started: brixvale init --name <handle>\n");
}

void runAuth(cli::Command& cmd, const login::AuthMode& mode) {
  // Either flag asks for the device flow. It is also forced when no local browser can be opened.
  bool device = cmd.getBool("device") || cmd.getBool("no-browser");
  if (!device && !login::browserAvailable()) {
    output::PrintNotice("No local browser detected (remote/SSH session) — using device flow (`brixvale " +
                        std::string(cmd.name()) + " --device`).\n");
    device = true;
  }
  auto result = device ? login::deviceLogin(mode) : login::loopbackLogin(mode);
  // PrintError ends the run, so result is valid from here on.
  if (!result) output::PrintError(result.error());

  config::Auth stored{.version = 1,
                      .token = result->token,
                      .backendURL = result->backendURL,
                      .env = result->env,
                      .userEmail = result->userEmail,
                      .conglomerateID = result->conglomerateID,
                      .expiresAt = result->expiresAt};
  // A save failure ends the run even though the login itself succeeded.
  if (auto s = config::Save(stored); !s)
    output::PrintError("authentication succeeded but saving credential failed: " + s.error());
  output::PrintNotice(std::string(mode.success) + "\n");

  // Failing to fetch the profile is only a notice: the credential is already saved.
  if (auto s = fetchAndPrintWhoami(result->token, config::kStoredLoginSource); !s)
    output::PrintNotice("(could not fetch profile: " + text::escapeControls(s.error()) + ")\n");
  nudgeInitIfNoCompanies(result->token, result->conglomerateID, mode.isSignup);
}

// ---------------------------------------------------------------- logout, whoami

void runLogout(cli::Command& cmd, const Args&) {
  // With --local the server is not asked to revoke. A failed revoke is only a warning, and the
  // local credential is deleted either way.
  bool local = cmd.getBool("local");
  auto stored = config::Load();
  if (!stored) output::PrintError(stored.error());
  // A missing file and a stored entry with an empty token both count as logged out.
  if (!stored->has_value() || (*stored)->token.empty()) {
    output::PrintNotice("Not logged in.\n");
    return;
  }
  if (!local) {
    client::Client c = client::Client::NewWithToken((*stored)->token);
    if (auto r = c.DoJSON("POST", "/auth/cli/logout", nullptr, nullptr); !r)
      output::PrintNotice("warning: server-side revoke failed (" + text::escapeControls(r.error) +
                          "); clearing local credential anyway\n");
  }
  if (auto s = config::Delete(); !s) output::PrintError(s.error());
  output::PrintNotice("✓ Logged out.\n");
}

void runWhoami(cli::Command&, const Args&) {
  // The resolved token carries its source, which the identity block prints on its Source row.
  config::ResolvedToken t = config::ResolveToken(client::TokenOverride);
  if (t.token.empty()) output::PrintError("not logged in: run `brixvale login` (or set BRIXVALE_TOKEN)");
  if (auto s = fetchAndPrintWhoami(t.token, t.source); !s) output::PrintError(s.error());
}

constexpr cli::FlagSpec kDeviceFlag{
    .name = "device", .kind = cli::FlagKind::Bool, .usage = "Use the device-code flow instead of the browser loopback"};
constexpr cli::FlagSpec kNoBrowserFlag{
    .name = "no-browser", .kind = cli::FlagKind::Bool, .usage = "Don't open a browser; use the device-code flow"};
constexpr cli::FlagSpec kLocalFlag{
    .name = "local", .kind = cli::FlagKind::Bool, .usage = "Only clear the local credential; don't revoke server-side"};

constexpr cli::CommandSpec kLogin{
    .use = "login",
    .shortText = "Authenticate with BrixVale (browser login)",
    .longText =
        "Log in as yourself via the browser (loopback + PKCE), falling back to a device code when no "
        "browser is available. Stores a revocable token in ~/.brixvale/auth.json.",
};
constexpr cli::CommandSpec kSignup{
    .use = "signup",
    .shortText = "Create a BrixVale account (browser signup)",
    .longText =
        "Create your BrixVale account via the browser (loopback + PKCE), falling back to a device code "
        "when no browser is available. Opens the sign-up screen and stores a revocable token in "
        "~/.brixvale/auth.json. Already have an account? This just logs you in.",
};
constexpr cli::CommandSpec kLogout{
    .use = "logout",
    .shortText = "Revoke the stored login and clear the local credential",
};
constexpr cli::CommandSpec kWhoami{
    .use = "whoami",
    .shortText = "Show the resolved credential and its identity",
};

}  // namespace

// login and signup share one handler and the same two flags. They differ only in the mode passed
// to runAuth.
const TopLevel kLoginCommand{
    kLogin, [](cli::Command& c) {
      defineCommand(c, [](cli::Command& c, const Args&) { runAuth(c, kLoginMode); }, {kDeviceFlag, kNoBrowserFlag});
    }};
const TopLevel kSignupCommand{
    kSignup, [](cli::Command& c) {
      defineCommand(c, [](cli::Command& c, const Args&) { runAuth(c, kSignupMode); }, {kDeviceFlag, kNoBrowserFlag});
    }};
// logout alone takes --local. whoami takes no flags.
const TopLevel kLogoutCommand{kLogout, [](cli::Command& c) { defineCommand(c, runLogout, {kLocalFlag}); }};
const TopLevel kWhoamiCommand{kWhoami, [](cli::Command& c) { defineCommand(c, runWhoami); }};

}  // namespace cmd
