#include "http/url.h"

#include <arpa/inet.h>

#include <cstring>

#include "text/text.h"

namespace http {

namespace {

// The authority of a URL whose scheme and "://" are left out: up to the
// path, the query or the fragment.
std::string_view authority(std::string_view rest) { return rest.substr(0, rest.find_first_of("/?#")); }

}  // namespace

std::optional<URLParts> splitURL(std::string_view url) {
  size_t sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  URLParts p;
  p.scheme = text::lower(url.substr(0, sep));
  std::string_view auth = authority(url.substr(sep + 3));
  if (size_t at = auth.rfind('@'); at != std::string_view::npos) auth.remove_prefix(at + 1);
  std::string_view host = auth, port;
  if (!auth.empty() && auth.front() == '[') {
    size_t close = auth.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = auth.substr(1, close - 1);
    std::string_view rest = auth.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else if (size_t colon = auth.rfind(':'); colon != std::string_view::npos) {
    host = auth.substr(0, colon);
    port = auth.substr(colon + 1);
  }
  p.host = text::lower(host);
  if (port.empty()) port = p.scheme == "https" ? "443" : p.scheme == "http" ? "80" : "";
  p.port = std::string(port);
  return p;
}

std::vector<std::string> urlPasswords(std::string_view url) {
  size_t sep = url.find("://");
  std::string_view rest = sep == std::string_view::npos ? url : url.substr(sep + 3);
  // The password between the user name's ':' and the last '@' of `info`.
  auto password = [](std::string_view info) {
    size_t at = info.rfind('@');
    if (at == std::string_view::npos) return std::string_view();
    info = info.substr(0, at);
    size_t colon = info.find(':');
    return colon == std::string_view::npos ? std::string_view() : info.substr(colon + 1);
  };
  std::vector<std::string> out;
  for (std::string_view pw : {password(authority(rest)), password(rest)}) {
    if (!pw.empty() && (out.empty() || out.front() != pw)) out.emplace_back(pw);
  }
  return out;
}

bool sameOrigin(const std::optional<URLParts>& a, const std::optional<URLParts>& b) {
  return a && b && a->scheme == b->scheme && a->host == b->host && a->port == b->port;
}

std::optional<IPAddress> parseIP(std::string_view s) {
  std::string z(s);
  IPAddress ip{};
  unsigned char v4[4];
  if (inet_pton(AF_INET, z.c_str(), v4) == 1) {
    ip[10] = ip[11] = 0xff;
    std::memcpy(ip.data() + 12, v4, 4);
    return ip;
  }
  if (inet_pton(AF_INET6, z.c_str(), ip.data()) == 1) return ip;
  return std::nullopt;
}

bool isV4Mapped(const IPAddress& ip) {
  static constexpr unsigned char kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(ip.data(), kPrefix, 12) == 0;
}

bool loopbackName(std::string_view host) {
  if (text::iequals(host, "localhost")) return true;
  auto ip = parseIP(host);
  if (!ip) return false;
  if (isV4Mapped(*ip)) return (*ip)[12] == 127;
  static constexpr IPAddress kOne = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return *ip == kOne;
}

bool isWebURL(std::string_view url) {
  size_t sep = url.find("://");
  if (sep == std::string_view::npos) return false;
  std::string scheme = text::lower(url.substr(0, sep));
  return scheme == "http" || scheme == "https";
}

bool isLoopbackHost(std::string_view url) {
  auto u = splitURL(url);
  return u && loopbackName(u->host);
}

std::string escapeURL(std::string_view url) {
  size_t sep = url.find("://");
  size_t from = sep == std::string_view::npos ? 0 : url.find_first_of("/?#", sep + 3);
  if (from == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, from));
  out.reserve(url.size());
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char ch : url.substr(from)) {
    if (ch == ' ' || ch >= 0x80) {
      out += '%';
      out += kHex[ch >> 4];
      out += kHex[ch & 15];
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

std::string withoutQuery(std::string msg, std::string_view url) {
  size_t q = url.find('?');
  if (q == std::string_view::npos) return msg;
  std::string_view query = url.substr(q + 1);
  query = query.substr(0, query.find('#'));
  if (query.empty()) return msg;
  // Only the query as it stands in a URL ("?" and all), so ordinary words
  // of the message survive a short query.
  std::string marked = "?";
  marked += query;
  for (size_t at; (at = msg.find(marked)) != std::string::npos;) msg.erase(at, marked.size());
  return msg;
}

}  // namespace http
