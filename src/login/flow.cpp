// The two ways `login` and `signup` obtain a credential: the browser flow
// (a loopback server receives the callback, the code is exchanged with the
// proof key) and the device-code flow (a code shown, the backend polled).
#include "login/flow.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "client/client.h"
#include "client/redact.h"
#include "client/reply.h"
#include "client/shown.h"
#include "config/config.h"
#include "login/browser.h"
#include "login/interrupt.h"
#include "login/loopback.h"
#include "login/pkce.h"
#include "output/output.h"
#include "text/text.h"

namespace login {

namespace {

using namespace std::chrono_literals;

// The token of a reply that completes a login (code exchange or device
// poll), checked before anything is stored: every later request sends it,
// so one that no request could carry is no login. The fault is named; the
// token, a secret, is never shown.
util::Status usableToken(std::string_view token) {
  // An empty token is reported as missing before config::tokenFault judges the rest; either
  // message leaves the token out.
  if (token.empty()) return util::Error{"the backend completed the login without a token"};
  if (std::string_view fault = config::tokenFault(token); !fault.empty())
    return util::Error{"the backend completed the login with an unusable token: " + std::string(fault)};
  return {};
}

// The credential of a completed login reply (code exchange or device poll).
LoginResult resultFrom(json::RecordReader& r, const json::Value* reply, const client::Client& c) {
  // expires_at is the only optional member, so absent or null gives no expiry; env and backendURL
  // come from the client's base URL, not from the reply.
  const std::string* expires = r.optionalText(reply, "expires_at");
  return {r.text(reply, "token"),           r.text(reply, "user_email"),
          r.text(reply, "conglomerate_id"), expires != nullptr ? std::optional<std::string>(*expires) : std::nullopt,
          config::envForURL(c.BaseURL()),   c.BaseURL()};
}

// A query component: unreserved characters as they are, a blank as "+",
// every other byte as %XX.
std::string queryEscape(std::string_view s) {
  // Splits at each blank so that blanks become "+" and percentEncode handles the pieces between:
  // for "a b" the pieces "a" and "b" are joined as "a+b". Once no blank is left, find gives npos
  // and the last substr runs to the end.
  std::string out;
  for (size_t at = 0;; ++at) {
    const size_t blank = s.find(' ', at);
    out += text::percentEncode(s.substr(at, blank - at), true);
    if (blank == std::string_view::npos) return out;
    out += '+';
    // The loop's ++at then steps past the blank just handled.
    at = blank;
  }
}

// ---------------------------------------------------------------- browser flow

// Hands the first callback from the server's thread to the waiting command:
// a run-once latch in front of two one-slot queues, and a pipe that wakes
// the wait once a slot is filled.
class CallbackInbox {
 public:
  // A failed pipe leaves both ends at -1, which ok() reports, and loopbackLogin stops before
  // starting the server.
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
    // call_once lets only the first put through, so a later callback, code or error, neither
    // overwrites a slot nor writes to the pipe again. The slot is filled before the byte is
    // written, so a reader woken by the pipe always finds it set.
    std::call_once(latch_, [&] {
      {
        std::lock_guard lock(mu_);
        slot = std::move(value);
      }
      char b = 1;
      (void)!write(pipe_[1], &b, 1);
    });
  }
  // Returns a copy under the lock, since the server thread may be filling a slot at the same
  // moment.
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

HTTPReply answerCallback(CallbackInbox& inbox, std::string_view target) {
  constexpr std::string_view kHTML = "text/html; charset=utf-8";
  // An error parameter wins over a code in the same callback.
  if (std::string error = queryParam(target, "error"); !error.empty()) {
    inbox.putError(std::move(error));
    return {200, std::string(kHTML),
            page("Login failed", "Return to your terminal for details. You can close this tab.")};
  }
  std::string code = queryParam(target, "code");
  // Not a callback (a site icon, say): the wait goes on.
  if (code.empty()) return {400, "text/plain; charset=utf-8", "missing code\n"};
  inbox.putCode(std::move(code));
  return {200, std::string(kHTML),
          page("✓ Logged in to BrixVale", "You can close this tab and return to your terminal.")};
}

// Known failure codes become advice; any other code is shown after redactSecrets.
std::string loginFailure(const std::string& code) {
  if (code == "authentication_failed") return "authentication failed; please try again";
  if (code == "email_already_registered") return "that email is already registered to another account";
  if (code == "disposable_email")
    return "temporary email addresses can't be used to sign up; try again with your regular email";
  return client::redactSecrets(code);
}

}  // namespace

util::Result<LoginResult> loopbackLogin(const AuthMode& mode) {
  client::Client c = client::Client::NewAnonymous();
  auto verifier = generateVerifier();
  if (!verifier) return util::Error{"could not generate PKCE verifier: " + verifier.error()};
  std::string challenge = s256Challenge(*verifier);

  // The inbox is declared before the server, so the server, whose handler holds a reference to the
  // inbox, is destroyed first and its thread is joined while the inbox still exists.
  CallbackInbox inbox;
  if (!inbox.ok()) return util::Error{std::string("could not bind loopback listener: pipe: ") + std::strerror(errno)};
  auto server = LoopbackServer::start([&inbox](std::string_view target) { return answerCallback(inbox, target); });
  if (!server) return util::Error{"could not bind loopback listener: " + server.error()};

  // The start request carries the loopback port, the S256 challenge and the environment name; the
  // verifier itself leaves only with the code exchange below.
  std::string path = text::sprintf("/auth/cli/start?port=%d&code_challenge=%s&env=%s", (*server)->port(),
                                   queryEscape(challenge).c_str(), queryEscape(config::envForURL(c.BaseURL())).c_str());
  if (!mode.screenHint.empty()) path += "&screen_hint=" + queryEscape(mode.screenHint);
  std::string authURL;
  if (auto r = client::callForRecord(c, "GET", path, nullptr,
                                     [&](json::RecordReader& rd, const json::Value& reply) {
                                       // A null reply reads as no record, so authorization_url
                                       // then comes back empty without a fault.
                                       authURL = rd.text(rd.record(reply), "authorization_url");
                                     });
      !r)
    return util::Error{"starting login: " + r.error};

  output::PrintNotice("Opening your browser to " + std::string(mode.verb) + "...\n");
  output::PrintNotice("If it doesn't open, visit:\n  " + client::shownText(authURL) + "\n");
  output::PrintNotice("On a remote host or over SSH? Cancel (Ctrl-C) and re-run with --device\n");
  (void)openBrowser(authURL);  // the printed URL is the fallback

  // The watch exists only from here on, so Ctrl-C is caught during this wait. The wait also ends
  // when a callback makes the inbox's pipe readable, or after five minutes.
  InterruptWatch watch;
  switch (watch.waitUntil(std::chrono::steady_clock::now() + 5min, inbox.fd())) {
    case InterruptWatch::Woken::Interrupt: return util::Error{"login canceled"};
    case InterruptWatch::Woken::Timeout: return util::Error{"timed out waiting for the browser login to complete"};
    case InterruptWatch::Woken::Ready: break;
  }
  // A Ready wake means one slot was filled; with no error, it is the code slot, so the dereference
  // below has a value.
  if (auto error = inbox.error()) return util::Error{"login failed: " + loginFailure(*error)};

  json::Value body = json::Value::object();
  body.set("code", *inbox.code());
  body.set("code_verifier", *verifier);
  LoginResult result;
  if (auto r = client::callForRecord(
          c, "POST", "/auth/cli/token", &body,
          [&](json::RecordReader& rd, const json::Value& reply) { result = resultFrom(rd, rd.record(reply), c); });
      !r)
    return util::Error{"exchanging login code: " + r.error};
  // The token is checked only after the exchange succeeded, and before the result is returned.
  if (auto s = usableToken(result.token); !s) return util::Error{"exchanging login code: " + s.error()};
  return result;
}

// ---------------------------------------------------------------- device flow

namespace {

// The steady clock, with waits that Ctrl-C ends.
class InterruptibleClock final : public PollClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  // False only when Ctrl-C ended the wait; reaching the deadline counts as a normal wake.
  bool sleepUntil(std::chrono::steady_clock::time_point deadline) override {
    return watch_.waitUntil(deadline) != InterruptWatch::Woken::Interrupt;
  }

 private:
  InterruptWatch watch_;
};

}  // namespace

util::Result<LoginResult> deviceLogin(const AuthMode& mode, PollClock* clock) {
  client::Client c = client::Client::NewAnonymous();
  std::string deviceCode, userCode, verificationURI, complete;
  int64_t startInterval = 0, expiresIn = 0;
  // Members missing from the start reply read as empty strings or 0; the defaults below cover
  // interval and expires_in.
  if (auto r = client::callForRecord(c, "POST", "/auth/cli/device/start", nullptr,
                                     [&](json::RecordReader& rd, const json::Value& reply) {
                                       const json::Value* start = rd.record(reply);
                                       deviceCode = rd.text(start, "device_code");
                                       userCode = rd.text(start, "user_code");
                                       verificationURI = rd.text(start, "verification_uri");
                                       complete = rd.text(start, "verification_uri_complete");
                                       startInterval = rd.integer(start, "interval");
                                       expiresIn = rd.integer(start, "expires_in");
                                     });
      !r)
    return util::Error{"starting device login: " + r.error};

  output::PrintNotice("To " + std::string(mode.verb) + ", open:\n  " + client::shownText(verificationURI) +
                      "\nand enter the code:\n\n  " + client::shownText(userCode) + "\n\n");
  // The complete URI, when given, is opened in the browser; the URI and code printed above still
  // work without it.
  if (!complete.empty()) (void)openBrowser(complete);

  // A missing or non-positive interval becomes 5 seconds, and the lifetime is at least 60 seconds:
  // an expires_in of 30 still allows a minute of polling.
  std::chrono::seconds interval(startInterval > 0 ? startInterval : 5);
  std::chrono::seconds lifetime(expiresIn > 60 ? expiresIn : 60);
  std::optional<InterruptibleClock> interruptible;
  // The optional holds the default clock for the whole loop; a caller's clock is used as given.
  if (clock == nullptr) clock = &interruptible.emplace();
  // later() holds the deadline at the clock's end instead of overflowing for a huge expires_in.
  const auto deadline = later(clock->now(), lifetime);
  const std::string again = "; run `brixvale " + std::string(mode.name) + "` again";

  json::Value body = json::Value::object();
  // The same body, holding only the device code, is sent on every poll.
  body.set("device_code", deviceCode);
  for (;;) {
    // Each poll waits one interval first, and the deadline is checked after the wait, so no poll
    // goes out past it.
    if (!clock->sleepUntil(later(clock->now(), interval))) return util::Error{"login canceled"};
    if (clock->now() > deadline) return util::Error{"device authorization timed out" + again};

    std::string status;
    LoginResult result;
    // resultFrom runs on every reply, but its result is used only when the status is complete.
    if (auto r = client::callForRecord(c, "POST", "/auth/cli/device/token", &body,
                                       [&](json::RecordReader& rd, const json::Value& reply) {
                                         const json::Value* poll = rd.record(reply);
                                         status = rd.text(poll, "status");
                                         result = resultFrom(rd, poll, c);
                                       });
        !r) {
      // No reply or a server fault may pass; a refusal will not.
      if (r.status != 0 && r.status < 500) return util::Error{r.error};
      // Only errors that will be retried reach here; under client::Debug they are shown with
      // control characters escaped.
      if (client::Debug)
        output::PrintNotice("[debug] device poll error (will retry): " + text::escapeControls(r.error) + "\n");
      continue;
    }
    // pending keeps the interval; slow_down adds 5 seconds to every later wait, unless the count
    // is within 5 of INT64_MAX, where it stays as it is.
    if (status == "pending") continue;
    if (status == "slow_down") {
      interval = interval.count() > INT64_MAX - 5 ? interval : interval + 5s;
      continue;
    }
    if (status == "expired") return util::Error{"the device code expired" + again};
    if (status == "denied") return util::Error{"the login request was denied"};
    if (status == "complete") {
      // Only a complete status takes the token, and only after usableToken accepts it.
      if (auto s = usableToken(result.token); !s) return util::Error{s.error()};
      return result;
    }
    // Any other status, including the empty one of a reply without it, ends the flow; the status
    // is shown after redactSecrets.
    return util::Error{"unexpected device login status: " + client::redactSecrets(status)};
  }
}

}  // namespace login
