// Where this run's token, backend URL and company come from: the flags,
// the environment, then the stored login.
#include "config/config.h"

#include <cstdlib>
#include <optional>
#include <utility>

#include "output/output.h"

namespace config {

namespace {

std::string env(const char* name) {
  // Unset and set-to-empty both give "", so an empty variable is skipped just like an absent one.
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The stored login, read on first need and at most once; none when the
// file is missing or unreadable.
class StoredLogin {
 public:
  const Auth* get() {
    if (!loaded_) {
      loaded_ = true;
      // loaded_ is set first, so a failed Load is not retried. Any Load error, such as an
      // unreadable or unparsable file, silently counts as no stored login here.
      if (auto stored = Load(); stored && *stored) auth_ = std::move(**stored);
    }
    return auth_ ? &*auth_ : nullptr;
  }

 private:
  bool loaded_ = false;
  std::optional<Auth> auth_;
};

ResolvedToken resolveToken(std::string_view flagValue, StoredLogin& stored) {
  // Precedence: flag, then BRIXVALE_TOKEN, then the stored login's token, then AGENT_SECRET.
  if (!flagValue.empty()) return {std::string(flagValue), "--token flag"};
  if (std::string t = env("BRIXVALE_TOKEN"); !t.empty()) return {t, "BRIXVALE_TOKEN env"};
  if (const Auth* a = stored.get(); a && !a->token.empty()) return {a->token, std::string(kStoredLoginSource)};
  // AGENT_SECRET is consulted only when the stored login has no token, and its warning prints once
  // per process.
  if (std::string t = env("AGENT_SECRET"); !t.empty()) {
    static bool warned = false;
    if (!warned) {
      warned = true;
      output::PrintNotice("warning: AGENT_SECRET is deprecated; use `brixvale login` or set BRIXVALE_TOKEN.\n");
    }
    return {t, "AGENT_SECRET env (deprecated)"};
  }
  // When nothing is found, both token and source are empty.
  return {};
}

std::string resolveBackendURL(StoredLogin& stored) {
  // Precedence: BRIXVALE_BACKEND_URL, then the stored login's URL, then kProductionURL.
  if (std::string url = env("BRIXVALE_BACKEND_URL"); !url.empty()) return url;
  if (const Auth* a = stored.get(); a && !a->backendURL.empty()) return a->backendURL;
  return std::string(kProductionURL);
}

}  // namespace

ResolvedToken ResolveToken(std::string_view flagValue) {
  StoredLogin stored;
  return resolveToken(flagValue, stored);
}

std::string ResolveBackendURL() {
  StoredLogin stored;
  return resolveBackendURL(stored);
}

Connection ResolveConnection(std::string_view tokenFlag) {
  // One shared StoredLogin reads the file at most once for both values; ResolveToken and
  // ResolveBackendURL each make their own.
  StoredLogin stored;
  ResolvedToken token = resolveToken(tokenFlag, stored);
  return {std::move(token), resolveBackendURL(stored)};
}

std::string ResolveCompany(std::string_view flagValue) {
  if (!flagValue.empty()) return std::string(flagValue);
  return env("BRIXVALE_COMPANY");
}

std::string envForURL(std::string_view url) {
  for (std::string_view marker : {"dev", "localhost", "127.0.0.1"})
    if (url.find(marker) != std::string_view::npos) return "dev";
  return "prod";
}

std::string ResolveEnvLabel() {
  // A Load error, or an empty stored env, falls back to the label of the resolved backend URL.
  if (auto stored = Load(); stored && stored->has_value() && !(*stored)->env.empty()) return (*stored)->env;
  return envForURL(ResolveBackendURL());
}

}  // namespace config
