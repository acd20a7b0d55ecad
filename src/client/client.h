#pragma once
// The backend client: tool calls, direct JSON calls, raw calls and event
// streams, with the standard headers, debug logging and the update notice
// (update_check.h).
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/redact.h"
#include "client/sse.h"
#include "client/version.h"
#include "json/json.h"
#include "util/result.h"

namespace http {
class BodyWatcher;
}

namespace client {

/// Most bytes a tool or JSON reply may unpack to; the transfer stops there.
inline constexpr size_t kMaxReplyBytes = size_t(256) << 20;

// Process-wide settings, written once by the root's pre-run hook.
extern bool Debug;
extern std::string TokenOverride;
extern std::string CompanyOverride;
extern std::string CommandName;
extern std::string InvocationID;

/// Status and error of DoJSON / DoRaw (status 0 when no response arrived).
struct JSONResult {
  long status = 0;
  std::string error;  // empty on success
  explicit operator bool() const { return error.empty(); }
};
struct RawResult {
  long status = 0;
  std::string body;
  std::string error;
  explicit operator bool() const { return error.empty(); }
};

/// The values a request body sends under a secret's name (isSecretName), at
/// any depth: every text and number a member so named holds, and those of
/// the "value" of an object whose "key" or "name" is such a name (an
/// environment variable set by name). A client makes each a known secret of
/// the run (output::AddKnownSecret) before it sends them, so a reply that
/// echoes one shows it masked.
std::vector<std::string> sentSecrets(const json::Value& body);

class Client {
 public:
  /// Token and company from the overrides, environment and stored login.
  static util::Result<Client> New();
  /// As New, bound to the given company.
  static util::Result<Client> NewForCompany(std::string company);
  /// The given token (possibly empty: no Authorization header).
  static Client NewWithToken(std::string token);
  /// No token, no company.
  static Client NewAnonymous();

  const std::string& BaseURL() const { return baseURL_; }
  const std::string& Token() const { return token_; }
  const std::string& Company() const { return company_; }

  /// POST {"arguments": args} to /internal/tools/<tool>/execute; the body of
  /// an HTTP 200 reply, unparsed. `watcher` looks at the body as it arrives.
  util::Result<std::string> ExecuteTool(std::string_view tool, const json::Value& args,
                                        http::BodyWatcher* watcher = nullptr);

  /// A JSON request; a non-empty 2xx reply is decoded into `out` when given.
  JSONResult DoJSON(std::string_view method, std::string_view path, const json::Value* body, json::Value* out);
  /// As DoJSON but returns the body for any status.
  RawResult DoRaw(std::string_view method, std::string_view path, const json::Value* body);

  /// Follows a server-sent-event stream until the handler stops, fails, the
  /// stream ends or the limit runs out.
  util::Status StreamSSE(std::string_view path, std::chrono::milliseconds limit, const EventHandler& handler);

 private:
  Client(std::string baseURL, std::string token, std::string company);
  std::string baseURL_;
  std::string token_;
  std::string company_;
};

}  // namespace client
