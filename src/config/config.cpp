/*
 * Reads, writes and removes the stored login file under the home directory. Load reads the file,
 * returns an empty optional when it is missing, warns once if its mode is not 0600, and then
 * decodes it with decodeAuth. Save creates a 0700 directory and replaces auth.json atomically as a
 * synced 0600 file whose text comes from encodeAuth. decodeAuth accepts every member encodeAuth
 * writes. tokenFault checks a token byte by byte and names the first fault it finds.
 */
#include "config/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "json/json.h"
#include "output/output.h"
#include "text/text.h"
#include "util/atomic_file.h"
#include "util/file_io.h"

namespace config {

namespace {

void warnPermissions(const std::string& path) {
  // This static flag means at most one warning per process, and only after stat succeeds and the
  // mode differs from 0600.
  static bool warned = false;
  struct stat st;
  if (warned || ::stat(path.c_str(), &st) != 0) return;
  // Only the permission bits are compared; for example, mode 0640 prints "has permissions 0640
  // (expected 0600)".
  unsigned perm = st.st_mode & 0777;
  if (perm == 0600) return;
  warned = true;
  output::PrintNotice(text::sprintf("warning: %s has permissions %04o (expected 0600); run: chmod 600 %s\n",
                                    path.c_str(), perm, path.c_str()));
}

// Reads a text member; null or absent leaves it empty. Returns an error text
// when the member has another type.
std::string readText(const json::Value& doc, std::string_view key, std::string& out) {
  const json::Value* v = doc.find(key);
  if (v == nullptr || v->isNull()) return {};
  if (!v->isString()) return "member \"" + std::string(key) + "\" must be a string";
  out = v->asString();
  return {};
}

// The stored login from its JSON text, or the error text.
util::Result<Auth> decodeAuth(std::string_view text) {
  json::Decoded d = json::decode(text);
  if (!d) return util::Error{d.error};
  const json::Value& doc = *d.value;
  if (!doc.isObject()) return util::Error{"the stored login is not a JSON object"};
  Auth a;
  // An absent or null version stays 0. A non-number, or a number for which asInt64 gives no value,
  // is refused.
  if (const json::Value* v = doc.find("version"); v != nullptr && !v->isNull()) {
    std::optional<int64_t> n = v->isNumber() ? v->asInt64() : std::nullopt;
    if (!n) return util::Error{"member \"version\" must be an integer"};
    a.version = *n;
  }
  std::string expires;
  const std::pair<std::string_view, std::string*> texts[] = {
      {"token", &a.token},          {"backend_url", &a.backendURL},         {"env", &a.env},
      {"user_email", &a.userEmail}, {"conglomerate_id", &a.conglomerateID}, {"expires_at", &expires},
  };
  for (const auto& [key, field] : texts) {
    if (std::string err = readText(doc, key, *field); !err.empty()) return util::Error{err};
  }
  // A null or absent expires_at leaves expiresAt as nullopt, while "" becomes a present empty
  // string; readText has already refused any other type.
  if (const json::Value* v = doc.find("expires_at"); v != nullptr && v->isString()) {
    a.expiresAt = std::move(expires);
  }
  return a;
}

}  // namespace

std::string_view tokenFault(std::string_view token) {
  // This check comes first, so an empty or all-blank token gets this message rather than "it holds
  // a space".
  if (text::trimSpace(token).empty()) return "it holds only white space";
  for (unsigned char b : token) {
    if (b == ' ') return "it holds a space";
    // Tab, newline and the other bytes below 0x20 land here, as does DEL.
    if (b < 0x20 || b == 0x7F) return "it holds a control character";
    if (b > 0x7F) return "it holds a byte outside ASCII";
  }
  return {};
}

util::Result<std::string> Dir() {
  auto home = util::homeDir();
  if (!home) return util::Error{home.error()};
  return *home + "/.brixvale";
}

util::Result<std::string> Path() {
  auto dir = Dir();
  if (!dir) return util::Error{dir.error()};
  return *dir + "/auth.json";
}

util::Result<std::optional<Auth>> Load() {
  auto path = Path();
  if (!path) return util::Error{path.error()};
  int code = 0;
  auto data = util::readOwnFile(*path, &code);
  if (!data) {
    // A missing file gives an empty optional and no permission warning; any other read error is
    // passed on.
    if (code == ENOENT) return std::optional<Auth>();
    return util::Error{data.error()};
  }
  // The warning comes after a successful read and before parsing, so a file that then fails to
  // parse is still reported.
  warnPermissions(*path);
  auto auth = decodeAuth(*data);
  if (!auth) return util::Error{"parse " + *path + ": " + auth.error()};
  return std::optional<Auth>(std::move(*auth));
}

std::string encodeAuth(const Auth& a) {
  json::Value v = json::Value::record();
  v.set("version", a.version);
  v.set("token", a.token);
  v.set("backend_url", a.backendURL);
  v.set("env", a.env);
  v.set("user_email", a.userEmail);
  v.set("conglomerate_id", a.conglomerateID);
  // nullopt is written as JSON null, which decodeAuth reads back as nullopt.
  v.set("expires_at", a.expiresAt ? json::Value(*a.expiresAt) : json::Value());
  json::EncodeOptions opts;
  opts.indent = 2;
  return json::encode(v, opts) + "\n";
}

util::Status Save(const Auth& a) {
  auto dir = Dir();
  if (!dir) return util::Error{dir.error()};
  if (auto err = util::makeDirs(*dir, 0700)) return util::Error{err->detail()};
  ::chmod(dir->c_str(), 0700);  // tighten a directory made earlier; best effort

  util::AtomicOptions opts;
  opts.tempPrefix = ".auth-";
  opts.tempSuffix = ".tmp";
  opts.mode = 0600;
  // The written file is synced before this returns.
  opts.sync = true;
  if (auto err = util::writeFileAtomic(*dir + "/auth.json", encodeAuth(a), std::move(opts))) {
    return util::Error{err->detail()};
  }
  return {};
}

util::Status Delete() {
  auto path = Path();
  if (!path) return util::Error{path.error()};
  // ENOENT is ignored, so deleting twice succeeds.
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) {
    return util::osError("remove", *path);
  }
  return {};
}

}  // namespace config
