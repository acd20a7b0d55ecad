#include "http/trust_store.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "text/text.h"

namespace http {
namespace {

// Whether a directory holds OpenSSL's hash links ("1a2b3c4d.0"); the first
// one found ends the search.
bool hasHashLinks(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  bool found = false;
  while (const dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name.size() < 10 || name[8] != '.') continue;
    bool hex = std::all_of(name.begin(), name.begin() + 8, [](char ch) { return text::hexDigit(ch) >= 0; });
    bool digits = std::all_of(name.begin() + 9, name.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    if (hex && digits) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

}  // namespace

TrustStore findTrustStore(const char* systemDir) {
  TrustStore t;
  // OpenSSL's own variables, which a user behind an inspecting proxy sets.
  const char* file = std::getenv("SSL_CERT_FILE");
  const char* dir = std::getenv("SSL_CERT_DIR");
  if ((file && *file) || (dir && *dir)) {
    t.chosen = true;
    t.file = file ? file : "";
    t.dir = dir ? dir : "";
    return t;
  }
  std::string system = systemDir ? systemDir : "/etc/ssl/certs";
  if (hasHashLinks(system)) {
    t.chosen = true;
    t.dir = system;
  }
  return t;
}

}  // namespace http
