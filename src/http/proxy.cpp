/*
 * Picks the proxy for a URL from environment variables. splitURL parses the URL, and a loopback
 * host or a scheme other than http or https gets no proxy. Otherwise the scheme's variable is
 * read, the upper-case name first and an empty value counting as unset. A host named by NO_PROXY
 * gets no proxy either; the entries are checked one by one against the host, its IP form and the
 * port. proxyPasswords reads all six proxy variables whatever the URL.
 */
#include "http/proxy.h"

#include <cstdlib>

#include "http/url.h"
#include "text/text.h"

namespace http {
namespace {

// Whether `ip` lies in the network `net`/`bits` (bits counted on the
// 16-byte form; an IPv4 prefix length is shifted by 96).
bool inNetwork(const IPAddress& ip, const IPAddress& net, int bits) {
  for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
    // Example, bits 20: bytes 0 and 1 get mask 0xff, byte 2 gets 0xf0, and the loop stops there.
    unsigned char mask = bits >= 8 ? 0xff : static_cast<unsigned char>(0xff << (8 - bits));
    if ((ip[i] & mask) != (net[i] & mask)) return false;
  }
  return true;
}

const char* getenvNonEmpty(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* v = std::getenv(name);
    if (v && *v) return v;
  }
  return nullptr;
}

// One NO_PROXY entry: "*", an IP, a CIDR network, or a domain with an
// optional port ("example.com" covers the domain and its sub-domains,
// ".example.com" and "*.example.com" only the sub-domains).
bool noProxyEntryMatches(std::string entry, const URLParts& u, const std::optional<IPAddress>& hostIP) {
  if (entry == "*") return true;
  if (size_t slash = entry.find('/'); slash != std::string::npos) {
    auto net = parseIP(entry.substr(0, slash));
    char* end = nullptr;
    std::string bitsText = entry.substr(slash + 1);
    long bits = std::strtol(bitsText.c_str(), &end, 10);
    // Refused when the network is not an IP, the host is no IP, or the prefix is empty or has text
    // after the number.
    if (!net || !hostIP || bitsText.empty() || *end) return false;
    if (isV4Mapped(*net)) bits += 96;
    return bits >= 0 && bits <= 128 && inNetwork(*hostIP, *net, static_cast<int>(bits));
  }
  if (auto ip = parseIP(entry)) return hostIP && *ip == *hostIP;
  std::string port;
  if (!entry.empty() && entry.front() == '[') {  // [v6]:port
    size_t close = entry.find(']');
    if (close == std::string::npos) return false;
    // "[::1]:8080" gives port "8080"; with no ":" after "]", any port matches.
    if (close + 1 < entry.size() && entry[close + 1] == ':') port = entry.substr(close + 2);
    auto ip = parseIP(entry.substr(1, close - 1));
    return ip && hostIP && *ip == *hostIP && (port.empty() || port == u.port);
  }
  // For a domain, "host:port" keeps the port and the truncated name for the check below.
  if (size_t colon = entry.rfind(':'); colon != std::string::npos) {
    port = entry.substr(colon + 1);
    entry.resize(colon);
    if (auto ip = parseIP(entry)) return hostIP && *ip == *hostIP && port == u.port;
  }
  // "*.example.com" becomes ".example.com"; "*:80" leaves nothing and matches no host.
  if (!entry.empty() && entry.front() == '*') entry.erase(0, 1);
  if (entry.empty()) return false;
  // "example.com" is the host and its subdomains, ".example.com" the subdomains alone.
  bool hostMatches =
      entry.front() == '.' ? text::endsWith(u.host, entry) : u.host == entry || text::endsWith(u.host, "." + entry);
  return hostMatches && (port.empty() || port == u.port);
}

bool noProxyMatches(const URLParts& u) {
  const char* env = getenvNonEmpty("NO_PROXY", "no_proxy");
  if (!env) return false;
  auto hostIP = parseIP(u.host);
  for (const std::string& raw : text::split(env, ",")) {
    // Each entry is trimmed and lowered, and empty entries are skipped.
    std::string entry = text::lower(text::trimSpace(raw));
    if (!entry.empty() && noProxyEntryMatches(entry, u, hostIP)) return true;
  }
  return false;
}

}  // namespace

std::string proxyFor(std::string_view url) {
  auto u = splitURL(url);
  if (!u || loopbackName(u->host)) return "";
  const char* proxy = nullptr;
  if (u->scheme == "https") {
    proxy = getenvNonEmpty("HTTPS_PROXY", "https_proxy");
  } else if (u->scheme == "http") {
    proxy = getenvNonEmpty("HTTP_PROXY", "http_proxy");
  }
  // ALL_PROXY is not read here.
  if (!proxy || noProxyMatches(*u)) return "";
  std::string p = proxy;
  if (p.find("://") == std::string::npos) p.insert(0, "http://");
  return p;
}

// A set but empty variable is still passed to urlPasswords.
std::vector<std::string> proxyPasswords() {
  std::vector<std::string> out;
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}) {
    const char* v = std::getenv(name);
    if (!v) continue;
    for (std::string& pw : urlPasswords(v)) out.push_back(std::move(pw));
  }
  return out;
}

}  // namespace http
