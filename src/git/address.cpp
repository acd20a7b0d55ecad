// The repository addresses git is given: which are SSH addresses, and
// which name the same repository.
#include "git/address.h"

#include "client/shown.h"
#include "text/text.h"

namespace git {

namespace {

int scpColon(std::string_view addr) {
  size_t colon = addr.find(':');
  size_t slash = addr.find('/');
  if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon) return -1;
  return static_cast<int>(colon);
}

// A user or host name as ssh takes it, and nothing ssh could read as an option.
bool sshName(std::string_view s) {
  if (s.empty() || s[0] == '-') return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
          c == '-'))
      return false;
  return true;
}

// [user@]host
bool sshLogin(std::string_view s) {
  size_t at = s.find('@');
  return at == std::string_view::npos ? sshName(s) : sshName(s.substr(0, at)) && sshName(s.substr(at + 1));
}

// Whether git reaches the address over ssh: the scp-like user@host:path (a
// colon before any slash), or ssh://[user@]host[:port]/path. git takes any
// "<name>::" as a transport helper to run and any other "<scheme>://" as
// another transport; a colon after a slash, or none, is a local path.
bool isSSHAddress(std::string_view url) {
  if (url.find("::") != std::string_view::npos) return false;
  if (text::startsWith(url, "ssh://")) {
    std::string_view rest = url.substr(6);
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos || slash + 1 == rest.size()) return false;
    std::string_view login = rest.substr(0, slash);
    if (size_t colon = login.rfind(':'); colon != std::string_view::npos) {
      std::string_view port = login.substr(colon + 1);
      if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) return false;
      login = login.substr(0, colon);
    }
    return sshLogin(login);
  }
  if (url.find("://") != std::string_view::npos) return false;
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || url.find('/') < colon || colon + 1 == url.size()) return false;
  return sshLogin(url.substr(0, colon));
}

}  // namespace

util::Status checkSSHURL(std::string_view url) {
  auto refuse = [url](std::string_view why) {
    return util::Error{"refusing repository address " + client::quotedText(url) + ": " + std::string(why)};
  };
  // git would read it as an option.
  if (!url.empty() && url[0] == '-') return refuse("it begins with \"-\"");
  // Anything else would have git run a transport helper, open a local
  // repository or speak another protocol, none of which uses our key.
  if (!isSSHAddress(url)) return refuse("only SSH addresses are used (user@host:path or ssh://host/path)");
  return {};
}

std::string normalizeGitURL(std::string_view raw) {
  std::string addr = text::trimSpace(raw);
  if (addr.empty()) return {};
  std::string host, path;
  if (size_t scheme = addr.find("://"); scheme != std::string::npos) {
    std::string rest = addr.substr(scheme + 3);
    size_t slash = rest.find('/');
    host = rest.substr(0, slash);
    path = slash == std::string::npos ? "" : rest.substr(slash + 1);
    if (size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
    if (size_t port = host.rfind(':'); port != std::string::npos) host.resize(port);
  } else {
    int colon = scpColon(addr);
    if (colon < 0) return {};
    host = addr.substr(0, static_cast<size_t>(colon));
    path = addr.substr(static_cast<size_t>(colon) + 1);
    if (size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
  }
  host = text::lower(host);
  auto trimSlashes = [](std::string& s) {
    size_t b = s.find_first_not_of('/');
    if (b == std::string::npos) {
      s.clear();
      return;
    }
    s = s.substr(b, s.find_last_not_of('/') - b + 1);
  };
  trimSlashes(path);
  if (text::endsWith(path, ".git")) path.resize(path.size() - 4);
  trimSlashes(path);
  if (host.empty() || path.empty()) return {};
  return host + "/" + path;
}

bool sameGitRepo(std::string_view a, std::string_view b) {
  std::string na = normalizeGitURL(a);
  return !na.empty() && na == normalizeGitURL(b);
}

std::string defaultCloneDir(std::string_view fullName, std::string_view sshURL) {
  std::string name(fullName.substr(fullName.rfind('/') == std::string_view::npos ? 0 : fullName.rfind('/') + 1));
  if (name.empty()) {
    size_t cut = sshURL.find_last_of("/:");
    name = std::string(cut == std::string_view::npos ? sshURL : sshURL.substr(cut + 1));
  }
  if (text::endsWith(name, ".git")) name.resize(name.size() - 4);
  return text::trimSpace(name);
}

}  // namespace git
