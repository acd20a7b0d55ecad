// login, signup, logout and whoami: the browser and device-code login flows,
// the stored login they leave behind, and the identity block.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "client/client.h"
#include "client/reply.h"
#include "cmd/auth.h"
#include "cmd/cmd.h"
#include "cmd/groups.h"
#include "config/config.h"
#include "output/output.h"
#include "text/text.h"

namespace cmd {

namespace {

using namespace std::chrono_literals;

constexpr authMode kLoginMode{"login", "log in", "", "✓ Logged in.", false};
constexpr authMode kSignupMode{"signup", "sign up", "sign-up", "✓ Welcome to BrixVale.", true};

// The credential of a completed login reply (code exchange or device poll).
loginResult resultFrom(json::RecordReader& r, const json::Value* reply, const client::Client& c) {
  const std::string* expires = r.optionalText(reply, "expires_at");
  return {r.text(reply, "token"),           r.text(reply, "user_email"),
          r.text(reply, "conglomerate_id"), expires != nullptr ? std::optional<std::string>(*expires) : std::nullopt,
          config::envForURL(c.BaseURL()),   c.BaseURL()};
}

// A query component: unreserved characters as they are, a blank as "+",
// every other byte as %XX.
std::string queryEscape(std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// ---------------------------------------------------------------- browser flow

// Hands the first callback from the server's thread to the waiting command:
// a run-once latch in front of two one-slot queues, and a pipe that wakes
// the wait once a slot is filled.
class CallbackInbox {
 public:
  CallbackInbox() {
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
  }
  ~CallbackInbox() {
    for (int fd : pipe_)
      if (fd >= 0) close(fd);
  }
  CallbackInbox(const CallbackInbox&) = delete;
  CallbackInbox& operator=(const CallbackInbox&) = delete;

  bool ok() const { return pipe_[0] >= 0; }
  int fd() const { return pipe_[0]; }
  void putCode(std::string code) { put(code_, std::move(code)); }
  void putError(std::string error) { put(error_, std::move(error)); }
  std::optional<std::string> code() { return read(code_); }
  std::optional<std::string> error() { return read(error_); }

 private:
  void put(std::optional<std::string>& slot, std::string value) {
    std::call_once(latch_, [&] {
      {
        std::lock_guard lock(mu_);
        slot = std::move(value);
      }
      char b = 1;
      (void)!write(pipe_[1], &b, 1);
    });
  }
  std::optional<std::string> read(const std::optional<std::string>& slot) {
    std::lock_guard lock(mu_);
    return slot;
  }

  std::once_flag latch_;
  std::mutex mu_;
  std::optional<std::string> code_, error_;
  int pipe_[2] = {-1, -1};
};

std::string page(std::string_view heading, std::string_view text) {
  std::string html =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>BrixVale</title></head>\n"
      "<body style=\"margin:0;height:100vh;display:flex;align-items:center;justify-content:center;"
      "background:#f4ecd8;color:#111;font-family:ui-monospace,monospace\">\n"
      "<div style=\"background:#fff;border:2px solid #111;box-shadow:6px 6px 0 #111;padding:32px 40px;"
      "text-align:center\">\n<h1 style=\"font-size:22px;margin:0 0 8px\">";
  html += heading;
  html += "</h1>\n<p style=\"color:#555;margin:0\">";
  html += text;
  html += "</p>\n</div>\n</body></html>\n";
  return html;
}

HttpReply answerCallback(CallbackInbox& inbox, std::string_view target) {
  constexpr std::string_view html = "text/html; charset=utf-8";
  if (std::string error = queryParam(target, "error"); !error.empty()) {
    inbox.putError(std::move(error));
    return {200, std::string(html),
            page("Login failed", "Return to your terminal for details. You can close this tab.")};
  }
  std::string code = queryParam(target, "code");
  // Not a callback (a site icon, say): the wait goes on.
  if (code.empty()) return {400, "text/plain; charset=utf-8", "missing code\n"};
  inbox.putCode(std::move(code));
  return {200, std::string(html),
          page("✓ Logged in to BrixVale", "You can close this tab and return to your terminal.")};
}

std::string loginFailure(const std::string& code) {
  if (code == "authentication_failed") return "authentication failed; please try again";
  if (code == "email_already_registered") return "that email is already registered to another account";
  if (code == "disposable_email")
    return "temporary email addresses can't be used to sign up; try again with your regular email";
  return code;
}

util::Result<loginResult> loopbackLogin(const authMode& mode) {
  client::Client c = client::Client::NewAnonymous();
  auto verifier = generateVerifier();
  if (!verifier) output::PrintError("could not generate PKCE verifier: " + verifier.error());
  std::string challenge = s256Challenge(*verifier);

  CallbackInbox inbox;
  if (!inbox.ok()) return util::Error{std::string("could not bind loopback listener: pipe: ") + std::strerror(errno)};
  auto server = LoopbackServer::start([&inbox](std::string_view target) { return answerCallback(inbox, target); });
  if (!server) return util::Error{"could not bind loopback listener: " + server.error()};

  std::string path = text::sprintf("/auth/cli/start?port=%d&code_challenge=%s&env=%s", (*server)->port(),
                                   queryEscape(challenge).c_str(), queryEscape(config::envForURL(c.BaseURL())).c_str());
  if (!mode.ScreenHint.empty()) path += "&screen_hint=" + queryEscape(mode.ScreenHint);
  std::string authURL;
  if (auto r = client::callForRecord(c, "GET", path, nullptr,
                                     [&](json::RecordReader& rd, const json::Value& reply) {
                                       authURL = rd.text(rd.record(reply), "authorization_url");
                                     });
      !r)
    return util::Error{"starting login: " + r.error};

  output::notice("Opening your browser to " + std::string(mode.Verb) + "...\n");
  output::notice("If it doesn't open, visit:\n  " + text::escapeControls(authURL) + "\n");
  output::notice("On a remote host or over SSH? Cancel (Ctrl-C) and re-run with --device\n");
  (void)openBrowser(authURL);  // the printed URL is the fallback

  InterruptWatch watch;
  switch (watch.waitUntil(std::chrono::steady_clock::now() + 5min, inbox.fd())) {
    case InterruptWatch::Woken::Interrupt:
      return util::Error{"login canceled"};
    case InterruptWatch::Woken::Timeout:
      return util::Error{"timed out waiting for the browser login to complete"};
    case InterruptWatch::Woken::Ready:
      break;
  }
  if (auto error = inbox.error()) return util::Error{"login failed: " + loginFailure(*error)};

  json::Value body = json::Value::object();
  body.set("code", *inbox.code());
  body.set("code_verifier", *verifier);
  loginResult result;
  if (auto r = client::callForRecord(
          c, "POST", "/auth/cli/token", &body,
          [&](json::RecordReader& rd, const json::Value& reply) { result = resultFrom(rd, rd.record(reply), c); });
      !r)
    return util::Error{"exchanging login code: " + r.error};
  return result;
}

// ---------------------------------------------------------------- device flow

// The steady clock, with waits that Ctrl-C ends.
class InterruptibleClock final : public PollClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  bool sleepUntil(std::chrono::steady_clock::time_point deadline) override {
    return watch_.waitUntil(deadline) != InterruptWatch::Woken::Interrupt;
  }

 private:
  InterruptWatch watch_;
};

}  // namespace

util::Result<loginResult> deviceLogin(const authMode& mode, PollClock* clock) {
  client::Client c = client::Client::NewAnonymous();
  // The device flow's replies are read leniently: a member of the wrong type
  // reads as empty (a zero interval or lifetime takes the default, an empty
  // status is an unexpected one).
  constexpr auto lenient = json::RecordReader::Mode::Lenient;
  std::string deviceCode, userCode, verificationURI, complete;
  int64_t startInterval = 0, expiresIn = 0;
  if (auto r = client::callForRecord(
          c, "POST", "/auth/cli/device/start", nullptr,
          [&](json::RecordReader& rd, const json::Value& reply) {
            const json::Value* start = rd.record(reply);
            deviceCode = rd.text(start, "device_code");
            userCode = rd.text(start, "user_code");
            verificationURI = rd.text(start, "verification_uri");
            complete = rd.text(start, "verification_uri_complete");
            startInterval = rd.integer(start, "interval");
            expiresIn = rd.integer(start, "expires_in");
          },
          lenient);
      !r)
    return util::Error{"starting device login: " + r.error};

  output::notice("To " + std::string(mode.Verb) + ", open:\n  " + text::escapeControls(verificationURI) +
                 "\nand enter the code:\n\n  " + text::escapeControls(userCode) + "\n\n");
  if (!complete.empty()) (void)openBrowser(complete);

  std::chrono::seconds interval(startInterval > 0 ? startInterval : 5);
  std::chrono::seconds lifetime(expiresIn > 60 ? expiresIn : 60);
  std::optional<InterruptibleClock> interruptible;
  if (clock == nullptr) clock = &interruptible.emplace();
  const auto deadline = later(clock->now(), lifetime);
  const std::string again = "; run `brixvale " + std::string(mode.Name) + "` again";

  json::Value body = json::Value::object();
  body.set("device_code", deviceCode);
  for (;;) {
    if (!clock->sleepUntil(later(clock->now(), interval))) return util::Error{"login canceled"};
    if (clock->now() > deadline) return util::Error{"device authorization timed out" + again};

    std::string status;
    loginResult result;
    if (auto r = client::callForRecord(
            c, "POST", "/auth/cli/device/token", &body,
            [&](json::RecordReader& rd, const json::Value& reply) {
              const json::Value* poll = rd.record(reply);
              status = rd.text(poll, "status");
              result = resultFrom(rd, poll, c);
            },
            lenient);
        !r) {
      // No reply or a server fault may pass; a refusal will not.
      if (r.status != 0 && r.status < 500) return util::Error{r.error};
      if (client::Debug)
        output::notice("[debug] device poll error (will retry): " + text::escapeControls(r.error) + "\n");
      continue;
    }
    if (status == "pending") continue;
    if (status == "slow_down") {
      interval = interval.count() > INT64_MAX - 5 ? interval : interval + 5s;
      continue;
    }
    if (status == "expired") return util::Error{"the device code expired" + again};
    if (status == "denied") return util::Error{"the login request was denied"};
    if (status == "complete") return result;
    return util::Error{"unexpected device login status: " + status};
  }
}

namespace {

// ---------------------------------------------------------------- identity

// The identity record as read from the reply, and as shown under --json:
// every member in this order, each a text or null ("scopes" a list of texts,
// or null when the reply has none). The human block reads this record.
json::Value meRecord(json::RecordReader& r, const json::Value* me) {
  json::Value rec = json::Value::record();
  rec.set("subject_type", r.text(me, "subject_type"));
  rec.set("conglomerate_id", r.text(me, "conglomerate_id"));
  json::Value scopes;
  if (auto list = r.texts(me, "scopes")) scopes = json::Array(list->begin(), list->end());
  rec.set("scopes", std::move(scopes));
  rec.set("source", r.text(me, "source"));
  for (std::string_view key : {"token_kind", "expires_at", "email", "company_name", "company_handle",
                               "company_email", "platform_email"})
    rec.set(std::string(key), r.textOrNull(me, key));
  return rec;
}

std::string subjectText(const json::Value& me) {
  std::string type = me.str("subject_type");
  if (type == "user") return "user  " + orElse(me.str("email"), "(unknown email)");
  if (type == "company")
    return "company  " + orElse(me.str("company_name"), "?") + " (@" + orElse(me.str("company_handle"), "?") + ")";
  return type;
}

void printWhoamiHuman(const json::Value& me, std::string_view source) {
  std::string out;
  auto row = [&out](std::string_view label, std::string_view value) {
    out += label;
    out.append(18 - label.size(), ' ');
    out += text::escapeControls(value);
    out += '\n';
  };
  std::string type = me.str("subject_type");
  row("Subject:", subjectText(me));
  if (std::string companyEmail = me.str("company_email"); type == "company" && !companyEmail.empty()) {
    row("Company email:", companyEmail);
    if (std::string platform = me.str("platform_email"); !platform.empty() && platform != companyEmail)
      row("Also receives at:", platform);
  }
  row("Conglomerate:", me.str("conglomerate_id"));
  if (type == "user") row("Company target:", orElse(config::ResolveCompany(client::CompanyOverride), "(none)"));
  std::vector<std::string> scopes;
  if (const json::Value* list = me.find("scopes"); list->isArray())
    for (const json::Value& scope : list->asArray()) scopes.push_back(scope.asString());
  row("Scopes:", text::join(scopes, ", "));
  row("Token kind:", orElse(me.str("token_kind"), "web session"));
  row("Source:", source);
  row("Expires:", orElse(me.str("expires_at"), "never"));
  output::PrintRaw(out);
}

// ---------------------------------------------------------------- after login

void nudgeInitIfNoCompanies(const std::string& token, const std::string& conglomerateID, bool isSignup) {
  if (conglomerateID.empty()) return;
  client::Client c = client::Client::NewWithToken(token);
  // Only the number of companies matters here, not what they hold.
  size_t companies = 0;
  if (!client::callForRecord(c, "GET", "/conglomerates/" + conglomerateID + "/companies", nullptr,
                             [&](json::RecordReader& rd, const json::Value& reply) {
                               if (const json::Value* list = rd.array(rd.record(reply), "companies"))
                                 companies = list->asArray().size();
                             }) ||
      companies > 0)
    return;
  output::notice(isSignup ? "\nCreate your first company: brixvale init --name <handle>\n"
                          : "\nget started: brixvale init --name <handle>\n");
}

void runAuth(cli::Command& cmd, const authMode& mode) {
  bool device = cmd.getBool("device") || cmd.getBool("no-browser");
  if (!device && !browserAvailable()) {
    output::notice("No local browser detected (remote/SSH session) — using device flow (`brixvale " +
                   std::string(cmd.name()) + " --device`).\n");
    device = true;
  }
  auto result = device ? deviceLogin(mode) : loopbackLogin(mode);
  if (!result) output::PrintError(result.error());

  config::Auth stored{.Version = 1,
                      .Token = result->Token,
                      .BackendURL = result->BackendURL,
                      .Env = result->Env,
                      .UserEmail = result->UserEmail,
                      .ConglomerateID = result->ConglomerateID,
                      .ExpiresAt = result->ExpiresAt};
  if (auto s = config::Save(stored); !s)
    output::PrintError("authentication succeeded but saving credential failed: " + s.error());
  output::notice(std::string(mode.Success) + "\n");

  if (auto s = fetchAndPrintWhoami(result->Token, config::kStoredLoginSource); !s)
    output::notice("(could not fetch profile: " + text::escapeControls(s.error()) + ")\n");
  nudgeInitIfNoCompanies(result->Token, result->ConglomerateID, mode.IsSignup);
}

// ---------------------------------------------------------------- logout, whoami

void runLogout(cli::Command& cmd, const Args&) {
  bool local = cmd.getBool("local");
  auto stored = config::Load();
  if (!stored) output::PrintError(stored.error());
  if (!stored->has_value() || (*stored)->Token.empty()) {
    output::notice("Not logged in.\n");
    return;
  }
  if (!local) {
    client::Client c = client::Client::NewWithToken((*stored)->Token);
    if (auto r = c.DoJSON("POST", "/auth/cli/logout", nullptr, nullptr); !r)
      output::notice("warning: server-side revoke failed (" + text::escapeControls(r.error) +
                     "); clearing local credential anyway\n");
  }
  if (auto s = config::Delete(); !s) output::PrintError(s.error());
  output::notice("✓ Logged out.\n");
}

void runWhoami(cli::Command&, const Args&) {
  config::ResolvedToken t = config::ResolveToken(client::TokenOverride);
  if (t.token.empty()) output::PrintError("not logged in: run `brixvale login` (or set BRIXVALE_TOKEN)");
  if (auto s = fetchAndPrintWhoami(t.token, t.source); !s) output::PrintError(s.error());
}

constexpr cli::FlagSpec kDeviceFlag{"device", 0, cli::FlagKind::Bool, {},
                                    "Use the device-code flow instead of the browser loopback"};
constexpr cli::FlagSpec kNoBrowserFlag{"no-browser", 0, cli::FlagKind::Bool, {},
                                       "Don't open a browser; use the device-code flow"};
constexpr cli::FlagSpec kLocalFlag{"local", 0, cli::FlagKind::Bool, {},
                                   "Only clear the local credential; don't revoke server-side"};

constexpr cli::CommandSpec kLogin{
    .use = "login",
    .shortText = "Authenticate with BrixVale (browser login)",
    .longText = "Log in as yourself via the browser (loopback + PKCE), falling back to a device code when no "
                "browser is available. Stores a revocable token in ~/.brixvale/auth.json.",
    .args = cli::anyArgs(),
};
constexpr cli::CommandSpec kSignup{
    .use = "signup",
    .shortText = "Create a BrixVale account (browser signup)",
    .longText = "Create your BrixVale account via the browser (loopback + PKCE), falling back to a device code "
                "when no browser is available. Opens the sign-up screen and stores a revocable token in "
                "~/.brixvale/auth.json. Already have an account? This just logs you in.",
    .args = cli::anyArgs(),
};
constexpr cli::CommandSpec kLogout{
    .use = "logout",
    .shortText = "Revoke the stored login and clear the local credential",
    .args = cli::anyArgs(),
};
constexpr cli::CommandSpec kWhoami{
    .use = "whoami",
    .shortText = "Show the resolved credential and its identity",
    .args = cli::anyArgs(),
};

}  // namespace

std::string orElse(std::string value, std::string_view fallback) {
  return value.empty() ? std::string(fallback) : value;
}

util::Status fetchAndPrintWhoami(const std::string& token, std::string_view source) {
  client::Client c = client::Client::NewWithToken(token);
  json::Value me;
  if (auto r = client::callForRecord(
          c, "GET", "/auth/me", nullptr,
          [&](json::RecordReader& rd, const json::Value& reply) { me = meRecord(rd, rd.record(reply)); });
      !r)
    return util::Error{"credential invalid or expired (" + r.error + "); run `brixvale login`"};
  if (flagJSON)
    output::PrintResult(json::encode(me, {.indent = 2}));
  else
    printWhoamiHuman(me, source);
  return {};
}

const TopLevel loginCommand{kLogin, [](cli::Command& c) {
  defineCommand(c, [](cli::Command& c, const Args&) { runAuth(c, kLoginMode); }, {kDeviceFlag, kNoBrowserFlag});
}};
const TopLevel signupCommand{kSignup, [](cli::Command& c) {
  defineCommand(c, [](cli::Command& c, const Args&) { runAuth(c, kSignupMode); }, {kDeviceFlag, kNoBrowserFlag});
}};
const TopLevel logoutCommand{kLogout, [](cli::Command& c) { defineCommand(c, runLogout, {kLocalFlag}); }};
const TopLevel whoamiCommand{kWhoami, [](cli::Command& c) { defineCommand(c, runWhoami); }};

}  // namespace cmd
