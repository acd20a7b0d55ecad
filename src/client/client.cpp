#include "client/client.h"

#include <algorithm>
#include <cstdlib>

#include "client/update_check.h"
#include "config/config.h"
#include "http/http.h"
#include "http/proxy.h"
#include "http/url.h"
#include "output/output.h"
#include "text/text.h"
#include "util/room.h"

namespace client {

bool Debug = false;
std::string TokenOverride;
std::string CompanyOverride;
std::string CommandName;
std::string InvocationID;

namespace {

constexpr size_t kMaxStreamErrorBody = 4096;
// Read of an event stream's error reply: enough past what is shown for a
// secret the cut falls in to be masked whole (a credential, the password of
// an address, a private key).
constexpr size_t kMaxStreamErrorRead = 4 * kMaxStreamErrorBody;
constexpr std::string_view kNoCredential =
    "no BrixVale credential found: run `brixvale login`, or set BRIXVALE_TOKEN (or the deprecated "
    "AGENT_SECRET)";
constexpr std::string_view kLineTooLong = "event stream line longer than 8 MiB";
constexpr std::string_view kEventTooLarge = "event stream event with more than 8 MiB of data";
constexpr std::string_view kReplyTooLarge = "reply larger than 256 MiB once decoded";

bool validToolName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// One line, whatever a reply holds: controls are written as escapes.
void debugLine(std::string_view line) { output::PrintNotice("[debug] " + text::escapeControls(line) + "\n"); }

// The standard headers, added to a request that has none yet.
void setHeaders(http::Request& req, const Client& c) {
  auto add = [&req](std::string_view name, std::string value) {
    req.headers.emplace_back(std::string(name), std::move(value));
  };
  add("Content-Type", "application/json");
  add("User-Agent", "brixvale-cli/" + std::string(Version));
  add("X-Brixvale-Client", "cli");
  if (!CommandName.empty()) add("X-Brixvale-Cli-Command", CommandName);
  if (!InvocationID.empty()) add("X-Brixvale-Cli-Invocation", InvocationID);
  if (!c.Token().empty()) add("Authorization", "Bearer " + c.Token());
  if (!c.Company().empty()) add("Brixvale-Company", c.Company());
}

// The body is masked first and cut to `shown` bytes after, so that a cut
// never leaves the start of a secret; a body read only so far (`ending`) is
// masked as cut.
std::string statusError(long status, std::string_view body, size_t shown = std::string::npos,
                        output::Ending ending = output::Ending::Whole) {
  std::string masked = redactSecrets(body, ending);
  masked.resize(std::min(masked.size(), shown));
  return "backend returned status " + std::to_string(status) + ": " + masked;
}

void debugStatus(long status, std::string_view body, const std::string& elapsed) {
  std::string line = "Status: " + std::to_string(status);
  if (!elapsed.empty()) line += " (" + elapsed + ")";
  debugLine(line);
  if (status >= 400) debugLine("Response: " + redactSecrets(body));
}

// One request with the standard headers, up to the whole body.
struct Exchange {
  long status = 0;
  std::string body;
  std::string error;  // with its prefix; empty on success
  std::chrono::nanoseconds elapsed{0};
};

Exchange exchange(const Client& c, http::Request req) {
  Exchange x;
  req.maxBody = kMaxReplyBytes;
  setHeaders(req, c);
  if (util::Status s = http::validate(req); !s) {
    x.error = "failed to create request: " + redactSecrets(s.error());
    return x;
  }
  auto resp = http::perform(req);
  if (!resp) {
    x.error = "request failed: " + redactSecrets(resp.error());
    return x;
  }
  noteUpdate(*resp);
  x.status = resp->status;
  x.elapsed = resp->elapsed;
  if (resp->tooLarge) {
    x.error = "failed to read response: " + std::string(kReplyTooLarge);
    return x;
  }
  if (!resp->readError.empty()) {
    x.error = "failed to read response: " + redactSecrets(resp->readError);
    return x;
  }
  x.body = std::move(resp->body);
  return x;
}

// Every text and number within a value, as sent.
void collectValues(const json::Value& v, std::vector<std::string>& out) {
  if (v.isString()) {
    out.push_back(v.asString());
  } else if (v.isNumber()) {
    out.push_back(v.numberText());
  } else if (v.isArray()) {
    for (const json::Value& e : v.asArray()) collectValues(e, out);
  } else if (v.isObject()) {
    for (const auto& [key, member] : v.asObject().members) collectValues(member, out);
  }
}

// An object that sets a secret by name: {"key": "API_TOKEN", "value": ...}.
bool namesASecret(const json::Object& o) {
  for (std::string_view key : {"key", "name"}) {
    const json::Value* name = o.find(key);
    if (name != nullptr && name->isString() && isSecretName(name->asString())) return true;
  }
  return false;
}

void collectSentSecrets(const json::Value& v, std::vector<std::string>& out) {
  if (v.isArray()) {
    for (const json::Value& e : v.asArray()) collectSentSecrets(e, out);
    return;
  }
  if (!v.isObject()) return;
  const bool pair = namesASecret(v.asObject());
  for (const auto& [key, member] : v.asObject().members) {
    if (isSecretName(key) || (pair && key == "value")) collectValues(member, out);
    else collectSentSecrets(member, out);
  }
}

// What a request sends under a secret's name is masked from then on, as
// the backend may echo it (a validation error quotes the input it refused);
// a token keeps its kind, as the token rule keeps it.
void knowSentSecrets(const json::Value& body) {
  for (const std::string& secret : sentSecrets(body)) output::AddKnownSecret(withoutTokenKind(secret));
}

constexpr std::string_view kNoRoomForBody = "failed to marshal request: out of memory";

util::Result<http::Request> jsonRequest(const Client& c, std::string_view method, std::string_view path,
                                        const json::Value* body) {
  http::Request req;
  req.method = std::string(method);
  req.url = c.BaseURL() + std::string(path);
  if (body) {
    if (!util::reserveRoom(req.body, json::encodedSize(*body))) return util::Error{std::string(kNoRoomForBody)};
    json::appendEncoded(req.body, *body);
    req.hasBody = true;
    knowSentSecrets(*body);
  }
  return req;
}

// Elapsed time to the nearest millisecond, as 850ms, 1.234s or 1m2.5s.
std::string roundedDuration(std::chrono::nanoseconds d) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d + std::chrono::microseconds(500));
  return text::formatDuration(ms);
}

}  // namespace

std::vector<std::string> sentSecrets(const json::Value& body) {
  std::vector<std::string> out;
  collectSentSecrets(body, out);
  return out;
}

// ---------------------------------------------------------------------------
// Construction

Client::Client(std::string baseURL, std::string token, std::string company)
    : baseURL_(std::move(baseURL)), token_(std::move(token)), company_(std::move(company)) {
  // The secrets of this run never show on standard error, whatever their shape.
  output::AddKnownSecret(withoutTokenKind(token_));
  for (const std::string& password : http::urlPasswords(baseURL_)) output::AddKnownSecret(password);
  for (const std::string& password : http::proxyPasswords()) output::AddKnownSecret(password);
}

util::Result<Client> Client::New() { return NewForCompany(config::ResolveCompany(CompanyOverride)); }

util::Result<Client> Client::NewForCompany(std::string company) {
  config::Connection conn = config::ResolveConnection(TokenOverride);
  if (conn.token.token.empty()) return util::Error{std::string(kNoCredential)};
  return Client(std::move(conn.backendURL), std::move(conn.token.token), std::move(company));
}

Client Client::NewWithToken(std::string token) {
  std::string company = config::ResolveCompany(CompanyOverride);
  return Client(config::ResolveBackendURL(), std::move(token), std::move(company));
}

Client Client::NewAnonymous() { return Client(config::ResolveBackendURL(), "", ""); }

// ---------------------------------------------------------------------------
// Requests

util::Result<std::string> Client::ExecuteTool(std::string_view tool, const json::Value& args,
                                              http::BodyWatcher* watcher) {
  if (!validToolName(tool)) {
    return util::Error{"invalid tool name " + text::quote(tool) +
                       ": must contain only alphanumeric characters, hyphens, and underscores"};
  }
  static const json::Value noArgs = json::Value::object();
  const json::Value& arguments = args.isNull() ? noArgs : args;
  http::Request req;
  req.method = "POST";
  req.url = baseURL_ + "/internal/tools/" + std::string(tool) + "/execute";
  // The compact encoding of {"arguments": ...}, written once into room
  // measured beforehand: a large upload is never copied to grow.
  constexpr std::string_view kHead = "{\"arguments\":";
  if (!util::reserveRoom(req.body, kHead.size() + json::encodedSize(arguments) + 1))
    return util::Error{std::string(kNoRoomForBody)};
  req.body = kHead;
  json::appendEncoded(req.body, arguments);
  req.body += '}';
  req.hasBody = true;
  req.watcher = watcher;
  knowSentSecrets(arguments);
  if (Debug) {
    debugLine("POST " + redactSecrets(req.url));
    debugLine("Body: " + redactSecrets(redactBody(arguments)));
  }
  Exchange x = exchange(*this, std::move(req));
  if (!x.error.empty()) return util::Error{x.error};
  if (Debug) debugStatus(x.status, x.body, roundedDuration(x.elapsed));
  if (x.status != 200) return util::Error{statusError(x.status, x.body)};
  return std::move(x.body);
}

JSONResult Client::DoJSON(std::string_view method, std::string_view path, const json::Value* body, json::Value* out) {
  util::Result<http::Request> made = jsonRequest(*this, method, path, body);
  if (!made) return {0, made.error()};
  http::Request& req = *made;
  if (Debug) {
    debugLine(std::string(method) + " " + redactSecrets(req.url));
    if (body) debugLine("Body: " + redactSecrets(req.body));
  }
  Exchange x = exchange(*this, std::move(req));
  if (!x.error.empty()) return {x.status, x.error};
  if (Debug) debugStatus(x.status, x.body, "");
  if (x.status < 200 || x.status > 299) return {x.status, statusError(x.status, x.body)};
  if (out && !x.body.empty()) {
    json::Decoded d = json::decode(x.body);
    if (!d) return {x.status, "failed to decode response: " + d.error};
    *out = std::move(*d.value);
  }
  return {x.status, ""};
}

RawResult Client::DoRaw(std::string_view method, std::string_view path, const json::Value* body) {
  util::Result<http::Request> made = jsonRequest(*this, method, path, body);
  if (!made) return {0, "", made.error()};
  http::Request& req = *made;
  if (Debug) debugLine(std::string(method) + " " + redactSecrets(req.url));
  Exchange x = exchange(*this, std::move(req));
  if (!x.error.empty()) return {x.status, "", x.error};
  if (Debug) debugStatus(x.status, x.body, "");
  return {x.status, std::move(x.body), ""};
}

util::Status Client::StreamSSE(std::string_view path, std::chrono::milliseconds limit, const EventHandler& handler) {
  http::Request req;
  req.url = baseURL_ + std::string(path);
  req.timeout = limit;
  setHeaders(req, *this);
  req.headers.emplace_back("Accept", "text/event-stream");
  if (util::Status s = http::validate(req); !s)
    return util::Error{"failed to create request: " + redactSecrets(s.error())};

  SSEParser parser(handler);
  bool gotHeaders = false;
  long status = 0;
  std::string errorBody;
  http::StreamCallbacks cb;
  cb.onHeaders = [&](long st, const http::Headers&) {
    gotHeaders = true;
    status = st;
  };
  cb.onData = [&](std::string_view chunk) {
    if (status < 200 || status > 299) {
      errorBody.append(chunk.substr(0, kMaxStreamErrorRead - errorBody.size()));
      return errorBody.size() < kMaxStreamErrorRead;
    }
    return parser.feed(chunk);
  };
  util::Status sent = http::performStream(req, cb);
  if (!gotHeaders) return util::Error{"stream request failed: " + redactSecrets(sent.error())};
  // A failure while reading the error body is ignored: what arrived is used.
  if (status < 200 || status > 299) {
    const auto ending = errorBody.size() < kMaxStreamErrorRead ? output::Ending::Whole : output::Ending::CutShort;
    return util::Error{statusError(status, errorBody, kMaxStreamErrorBody, ending)};
  }

  auto handlerOutcome = [&]() -> util::Status {
    if (!parser.handlerError().empty()) return util::Error{parser.handlerError()};
    return {};
  };
  if (parser.stopped()) return handlerOutcome();
  // Whatever ended the stream, a pending event is still handed over.
  bool failed = !sent || parser.lineTooLong() || parser.eventTooLarge();
  if (failed) {
    parser.dispatchPending();
  } else {
    parser.finish();
  }
  if (parser.stopped()) return handlerOutcome();
  if (parser.lineTooLong()) return util::Error{"stream ended: " + std::string(kLineTooLong)};
  if (parser.eventTooLarge()) return util::Error{"stream ended: " + std::string(kEventTooLarge)};
  if (!sent) return util::Error{"stream ended: " + redactSecrets(sent.error())};
  return {};
}

}  // namespace client
