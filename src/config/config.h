#pragma once
// The stored login (~/.brixvale/auth.json, config.cpp) and the per-run
// resolution of token, backend URL, environment label and target company
// (resolve.cpp). Their warnings (a stored login that others may read, the
// deprecated AGENT_SECRET) go to standard error through output::PrintNotice,
// whole lines, each once per process.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace config {

/// Built-in production backend, used when nothing else names one.
inline constexpr std::string_view kProductionURL = "https://api.brixvale.com";

struct Auth {
  int64_t version = 0;
  std::string token;
  std::string backendURL;
  std::string env;
  std::string userEmail;
  std::string conglomerateID;
  std::optional<std::string> expiresAt;
};

/// What keeps a token out of the Authorization header that every request
/// carries it in: anything but visible ASCII. Empty when there is nothing.
/// The fault is named, never the token (a secret). The backend's tokens,
/// from a login or from `token create`, meet it before they are stored or
/// shown; an empty one is no token at all, which each caller words itself.
std::string_view tokenFault(std::string_view token);

util::Result<std::string> Dir();   // $HOME/.brixvale
util::Result<std::string> Path();  // Dir()/auth.json

/// A missing file is no error: the optional is empty then.
util::Result<std::optional<Auth>> Load();
/// Replaces the stored login atomically (0600 file in a 0700 directory).
util::Status Save(const Auth& a);
/// Removes the stored login; a missing file is no error.
util::Status Delete();

/// The stored login as written on disk (two-space indented, fixed member
/// order, trailing newline).
std::string encodeAuth(const Auth& a);

/// The source named for a credential that comes from the stored login.
inline constexpr std::string_view kStoredLoginSource = "login (~/.brixvale/auth.json)";

struct ResolvedToken {
  std::string token;
  std::string source;  // "--token flag", "BRIXVALE_TOKEN env", ...
};
ResolvedToken ResolveToken(std::string_view flagValue);
std::string ResolveBackendURL();
/// Both at once, reading the stored login at most once.
struct Connection {
  ResolvedToken token;
  std::string backendURL;
};
Connection ResolveConnection(std::string_view tokenFlag);
std::string ResolveCompany(std::string_view flagValue);

/// The environment label of a backend URL: "dev" for development and local
/// backends, else "prod".
std::string envForURL(std::string_view url);
/// The stored login's environment label, else that of the backend URL.
std::string ResolveEnvLabel();

}  // namespace config
