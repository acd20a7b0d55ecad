// libcurl behind a small table of functions resolved with dlopen on first
// use: the library and its 30 dependencies cost nothing to commands that
// never make a request. curl.h is used for types and constants only.
#include "client/http.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#define CURL_DISABLE_DEPRECATION
#include <curl/curl.h>

#include "client/content_coding.h"
#include "text/text.h"
#include "util/dynlib.h"

namespace http {
namespace {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// Run-time loading

struct Curl {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_reset)(CURL*);
  void (*easy_cleanup)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  CURLU* (*url)();
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
  void (*url_cleanup)(CURLU*);
  const char* (*url_strerror)(CURLUcode);  // 7.80 and later; may be null
  curl_version_info_data* (*version_info)(CURLversion);
};

struct Loaded {
  Curl fn{};
  std::string error;  // empty when loaded
};

Loaded load() {
  Loaded l;
  // Lazy binding where a library allows it. On Debian, libcurl itself and
  // 17 of its 30 dependencies (OpenSSL, GnuTLS, nettle, LDAP, ...) are
  // linked with BIND_NOW and bind every symbol as they load whatever we ask;
  // the flag spares the binding of the other 13 (zlib, nghttp2, brotli,
  // Kerberos, ...).
  void* lib = util::openLibrary("libcurl.so.4", "libcurl", l.error);
  if (!lib) return l;
  Curl& c = l.fn;
  bool ok = util::symbol(lib, "curl_global_init", c.global_init) &&
            util::symbol(lib, "curl_easy_init", c.easy_init) &&
            util::symbol(lib, "curl_easy_setopt", c.easy_setopt) &&
            util::symbol(lib, "curl_easy_perform", c.easy_perform) &&
            util::symbol(lib, "curl_easy_getinfo", c.easy_getinfo) &&
            util::symbol(lib, "curl_easy_reset", c.easy_reset) &&
            util::symbol(lib, "curl_easy_cleanup", c.easy_cleanup) &&
            util::symbol(lib, "curl_easy_strerror", c.easy_strerror) &&
            util::symbol(lib, "curl_slist_append", c.slist_append) &&
            util::symbol(lib, "curl_slist_free_all", c.slist_free_all) &&
            util::symbol(lib, "curl_url", c.url) && util::symbol(lib, "curl_url_set", c.url_set) &&
            util::symbol(lib, "curl_url_cleanup", c.url_cleanup) &&
            util::symbol(lib, "curl_version_info", c.version_info);
  if (!ok) {
    l.error = "cannot load libcurl: libcurl.so.4 lacks a required function";
    return l;
  }
  util::symbol(lib, "curl_url_strerror", c.url_strerror);
  if (CURLcode rc = c.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    l.error = c.easy_strerror(rc);
  }
  return l;
}

const Loaded& curl() {
  static const Loaded loaded = load();
  return loaded;
}

// Easy handles are kept for the rest of the process so that connections are
// reused between requests; a callback that makes a request of its own while
// a transfer runs simply gets another handle.
class HandlePool {
 public:
  ~HandlePool() {
    for (CURL* h : idle_) cleanup_(h);
  }
  CURL* take(const Curl& c) {
    cleanup_ = c.easy_cleanup;
    if (idle_.empty()) return c.easy_init();
    CURL* h = idle_.back();
    idle_.pop_back();
    return h;
  }
  void give(CURL* h) { idle_.push_back(h); }

 private:
  std::vector<CURL*> idle_;
  void (*cleanup_)(CURL*) = nullptr;
};

HandlePool& pool() {
  static HandlePool p;
  return p;
}

struct BorrowedHandle {
  const Curl& c;
  CURL* h;
  explicit BorrowedHandle(const Curl& fn) : c(fn), h(pool().take(fn)) {}
  ~BorrowedHandle() {
    if (!h) return;
    c.easy_reset(h);  // drops the pointers into the finished transfer
    pool().give(h);
  }
  BorrowedHandle(const BorrowedHandle&) = delete;
  BorrowedHandle& operator=(const BorrowedHandle&) = delete;
};

struct SList {
  const Curl& c;
  curl_slist* list = nullptr;
  explicit SList(const Curl& fn) : c(fn) {}
  ~SList() { c.slist_free_all(list); }
  SList(const SList&) = delete;
  SList& operator=(const SList&) = delete;
  bool add(const std::string& line) {
    curl_slist* n = c.slist_append(list, line.c_str());
    if (!n) return false;
    list = n;
    return true;
  }
};

// ---------------------------------------------------------------------------
// URLs

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

struct URLParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, without brackets
  std::string port;    // the scheme's default when not written
};

std::optional<URLParts> splitURL(std::string_view url) {
  size_t sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  URLParts p;
  p.scheme = text::lower(url.substr(0, sep));
  std::string_view auth = url.substr(sep + 3);
  auth = auth.substr(0, auth.find_first_of("/?#"));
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

bool sameOrigin(const std::optional<URLParts>& a, const std::optional<URLParts>& b) {
  return a && b && a->scheme == b->scheme && a->host == b->host && a->port == b->port;
}

// An IP address as 16 bytes (IPv4 in its IPv4-mapped IPv6 form).
std::optional<std::array<unsigned char, 16>> parseIP(std::string_view s) {
  std::string z(s);
  std::array<unsigned char, 16> ip{};
  unsigned char v4[4];
  if (inet_pton(AF_INET, z.c_str(), v4) == 1) {
    ip[10] = ip[11] = 0xff;
    std::memcpy(ip.data() + 12, v4, 4);
    return ip;
  }
  if (inet_pton(AF_INET6, z.c_str(), ip.data()) == 1) return ip;
  return std::nullopt;
}

bool isV4Mapped(const std::array<unsigned char, 16>& ip) {
  static constexpr unsigned char prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(ip.data(), prefix, 12) == 0;
}

bool loopbackName(std::string_view host) {
  if (iequals(host, "localhost")) return true;
  auto ip = parseIP(host);
  if (!ip) return false;
  if (isV4Mapped(*ip)) return (*ip)[12] == 127;
  static constexpr std::array<unsigned char, 16> one = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return *ip == one;
}

// Whether `ip` lies in the network `net`/`bits` (bits counted on the
// 16-byte form; an IPv4 prefix length is shifted by 96).
bool inNetwork(const std::array<unsigned char, 16>& ip, const std::array<unsigned char, 16>& net,
               int bits) {
  for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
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
bool noProxyEntryMatches(std::string entry, const URLParts& u,
                         const std::optional<std::array<unsigned char, 16>>& hostIP) {
  if (entry == "*") return true;
  if (size_t slash = entry.find('/'); slash != std::string::npos) {
    auto net = parseIP(entry.substr(0, slash));
    char* end = nullptr;
    std::string bitsText = entry.substr(slash + 1);
    long bits = std::strtol(bitsText.c_str(), &end, 10);
    if (!net || !hostIP || bitsText.empty() || *end) return false;
    if (isV4Mapped(*net)) bits += 96;
    return bits >= 0 && bits <= 128 && inNetwork(*hostIP, *net, static_cast<int>(bits));
  }
  if (auto ip = parseIP(entry)) return hostIP && *ip == *hostIP;
  std::string port;
  if (!entry.empty() && entry.front() == '[') {  // [v6]:port
    size_t close = entry.find(']');
    if (close == std::string::npos) return false;
    if (close + 1 < entry.size() && entry[close + 1] == ':') port = entry.substr(close + 2);
    auto ip = parseIP(entry.substr(1, close - 1));
    return ip && hostIP && *ip == *hostIP && (port.empty() || port == u.port);
  }
  if (size_t colon = entry.rfind(':'); colon != std::string::npos) {
    port = entry.substr(colon + 1);
    entry.resize(colon);
    if (auto ip = parseIP(entry)) return hostIP && *ip == *hostIP && port == u.port;
  }
  if (!entry.empty() && entry.front() == '*') entry.erase(0, 1);
  if (entry.empty()) return false;
  bool matchExact = entry.front() != '.';
  if (matchExact) entry.insert(0, ".");
  bool hostMatches = text::endsWith(u.host, entry) || (matchExact && u.host == entry.substr(1));
  return hostMatches && (port.empty() || port == u.port);
}

bool noProxyMatches(const URLParts& u) {
  const char* env = getenvNonEmpty("NO_PROXY", "no_proxy");
  if (!env) return false;
  auto hostIP = parseIP(u.host);
  for (const std::string& raw : text::split(env, ",")) {
    std::string entry = text::lower(text::trimSpace(raw));
    if (!entry.empty() && noProxyEntryMatches(entry, u, hostIP)) return true;
  }
  return false;
}

// Characters curl refuses in a URL that a request path may still carry:
// blanks and bytes outside ASCII after the host are sent percent-encoded.
std::string escapeURL(std::string_view url) {
  size_t sep = url.find("://");
  size_t from = sep == std::string_view::npos ? 0 : url.find_first_of("/?#", sep + 3);
  if (from == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, from));
  out.reserve(url.size());
  static constexpr char hex[] = "0123456789ABCDEF";
  for (unsigned char ch : url.substr(from)) {
    if (ch == ' ' || ch >= 0x80) {
      out += '%';
      out += hex[ch >> 4];
      out += hex[ch & 15];
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

// Removes a URL's query text from a message, should the transport quote it.
std::string withoutQuery(std::string msg, std::string_view url) {
  size_t q = url.find('?');
  if (q == std::string_view::npos) return msg;
  std::string_view query = url.substr(q + 1);
  query = query.substr(0, query.find('#'));
  if (query.empty()) return msg;
  // Only the query as it stands in a URL ("?" and all), so ordinary words
  // of the message survive a short query.
  std::string marked = "?" + std::string(query);
  for (size_t at; (at = msg.find(marked)) != std::string::npos;) msg.erase(at, marked.size());
  return msg;
}

bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= ' ' || c >= 0x7f || std::strchr("\"(),/:;<=>?@[\\]{}", c)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Trust store

// Where certificates are verified from, decided once, on the first request
// that needs TLS. OpenSSL 3 reads a CA bundle whole, every certificate of it
// parsed on every transfer (some 20 ms for Debian's); from a directory of
// hash links it reads only the certificates a chain names.
struct TrustStore {
  bool chosen = false;  // false: libcurl's own defaults
  std::string file;     // empty: no bundle
  std::string dir;      // empty: no directory
};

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

TrustStore findTrustStore(const Curl& c) {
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
  // The system's CA directory: the one libcurl was built with, else Debian's.
  const curl_version_info_data* v = c.version_info(CURLVERSION_NOW);
  std::string system = v && v->age >= CURLVERSION_SEVENTH && v->capath ? v->capath : "/etc/ssl/certs";
  if (hasHashLinks(system)) {
    t.chosen = true;
    t.dir = system;
  }
  return t;
}

const TrustStore& trustStore(const Curl& c) {
  static const TrustStore store = findTrustStore(c);
  return store;
}

const char* orNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

// The trust store for the server and for an HTTPS proxy alike; a bundle or
// directory left out is not read at all (not even libcurl's built-in one).
void setTrustStore(const Curl& c, CURL* h, std::string_view url, std::string_view proxy) {
  auto tls = [](std::string_view u) { return u.size() >= 8 && iequals(u.substr(0, 8), "https://"); };
  if (!tls(url) && !tls(proxy)) return;
  const TrustStore& t = trustStore(c);
  if (!t.chosen) return;
  c.easy_setopt(h, CURLOPT_CAINFO, orNull(t.file));
  c.easy_setopt(h, CURLOPT_CAPATH, orNull(t.dir));
  c.easy_setopt(h, CURLOPT_PROXY_CAINFO, orNull(t.file));
  c.easy_setopt(h, CURLOPT_PROXY_CAPATH, orNull(t.dir));
}

// ---------------------------------------------------------------------------
// Transfers

bool isRedirectStatus(long s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

// State of one hop (one curl_easy_perform).
struct Hop {
  const Curl* c = nullptr;
  CURL* h = nullptr;
  const StreamCallbacks* cb = nullptr;
  Headers headers;
  bool hasLocation = false;
  bool redirect = false;   // a redirect we follow: its body is discarded
  bool delivered = false;  // final headers handed to onHeaders
  bool stopped = false;    // onData asked to stop
  long status = 0;
  std::optional<ContentDecoder> decoder;  // for a body in a coding we unpack
};

void deliver(Hop& hop) {
  hop.delivered = true;
  if (Coding coding = codingOf(hop.headers); coding != Coding::Identity) hop.decoder.emplace(coding);
  if (hop.cb->onHeaders) hop.cb->onHeaders(hop.status, hop.headers);
}

size_t onHeaderLine(char* data, size_t size, size_t n, void* userp) {
  Hop& hop = *static_cast<Hop*>(userp);
  std::string_view line(data, size * n);
  if (hop.delivered) return size * n;  // trailers
  if (line.starts_with("HTTP/")) {
    hop.headers.clear();
    hop.hasLocation = false;
    return size * n;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) {  // end of one header block
    long status = 0;
    hop.c->easy_getinfo(hop.h, CURLINFO_RESPONSE_CODE, &status);
    hop.status = status;
    if (status >= 100 && status < 200) return size * n;  // interim response
    if (isRedirectStatus(status) && hop.hasLocation) {
      hop.redirect = true;
    } else {
      deliver(hop);
    }
    return size * n;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return size * n;
  std::string name(line.substr(0, colon));
  std::string value = text::trimSpace(line.substr(colon + 1));
  if (iequals(name, "Location")) hop.hasLocation = true;
  hop.headers.emplace_back(std::move(name), std::move(value));
  return size * n;
}

size_t onBody(char* data, size_t size, size_t n, void* userp) {
  Hop& hop = *static_cast<Hop*>(userp);
  if (hop.redirect) return size * n;
  if (!hop.delivered) {  // a safeguard: the blank line after the headers came first
    long status = 0;
    hop.c->easy_getinfo(hop.h, CURLINFO_RESPONSE_CODE, &status);
    hop.status = status;
    deliver(hop);
  }
  if (!hop.cb->onData) return size * n;
  std::string_view chunk(data, size * n);
  if (!(hop.decoder ? hop.decoder->write(chunk, hop.cb->onData) : hop.cb->onData(chunk))) {
    // onData asked to stop, or the body does not unpack.
    hop.stopped = !hop.decoder || hop.decoder->error().empty();
    return 0;  // aborts the transfer
  }
  return size * n;
}

void setMethodAndBody(const Curl& c, CURL* h, const std::string& method, const std::string* body) {
  if (body) {
    c.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    c.easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
    if (method != "POST") c.easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "HEAD") {
    c.easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (method == "POST" || method == "PUT" || method == "PATCH") {
    // No body, but still a Content-Length of 0.
    c.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    c.easy_setopt(h, CURLOPT_POSTFIELDS, "");
    if (method != "POST") c.easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else {
    c.easy_setopt(h, CURLOPT_HTTPGET, 1L);
    if (method != "GET") c.easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

void restrictProtocols(const Curl& c, CURL* h) {
  if (c.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK) {
    c.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  } else {  // libcurl before 7.85
    c.easy_setopt(h, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    c.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
  }
}

struct Outcome {
  bool delivered = false;  // the final response's headers arrived
  std::string error;       // empty on success
};

// Runs the exchange, following redirects ourselves so that each hop's
// scheme, proxy and credentials are decided here.
Outcome run(const Request& req, const StreamCallbacks& cb) {
  Outcome out;
  if (util::Status s = validate(req); !s) {
    out.error = s.error();
    return out;
  }
  const Curl& c = curl().fn;
  BorrowedHandle handle(c);
  if (!handle.h) {
    out.error = "cannot create a transfer handle";
    return out;
  }
  const auto deadline = Clock::now() + req.timeout;
  const auto origin = splitURL(req.url);
  std::string url = escapeURL(req.url);
  std::string method = req.method;
  bool sendBody = req.hasBody;
  for (int redirects = 0;; ++redirects) {
    auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (remaining.count() <= 0) {
      out.error = text::sprintf("Operation timed out after %lld milliseconds",
                                static_cast<long long>(req.timeout.count()));
      return out;
    }
    const bool keepAuth = sameOrigin(origin, splitURL(url));
    SList headers(c);
    bool hasAccept = false, hasAcceptEncoding = false;
    for (const auto& [name, value] : req.headers) {
      if (!keepAuth && iequals(name, "Authorization")) continue;
      hasAccept = hasAccept || iequals(name, "Accept");
      hasAcceptEncoding = hasAcceptEncoding || iequals(name, "Accept-Encoding");
      // "Name;" is curl's way of sending a header with an empty value.
      if (!headers.add(value.empty() ? name + ";" : name + ": " + value)) {
        out.error = "out of memory";
        return out;
      }
    }
    // Only the headers we set: no default Accept, no Expect round trip, and
    // only the codings onBody unpacks.
    if ((!hasAccept && !headers.add("Accept:")) || !headers.add("Expect:") ||
        (!hasAcceptEncoding && !headers.add(std::string("Accept-Encoding: ") + kAcceptEncoding))) {
      out.error = "out of memory";
      return out;
    }

    CURL* h = handle.h;
    c.easy_reset(h);
    char errbuf[CURL_ERROR_SIZE] = {0};
    Hop hop;
    hop.c = &c;
    hop.h = h;
    hop.cb = &cb;
    std::string proxy = proxyFor(url);
    c.easy_setopt(h, CURLOPT_URL, url.c_str());
    c.easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    restrictProtocols(c, h);
    c.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    c.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    c.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    // Bodies are unpacked in onBody: libcurl would fail a whole reply in a
    // coding it does not know, which we pass on as it came.
    c.easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    c.easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    c.easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    c.easy_setopt(h, CURLOPT_NOPROXY, "");  // the choice above is final
    c.easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    c.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    c.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    setTrustStore(c, h, url, proxy);
    c.easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    c.easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeaderLine);
    c.easy_setopt(h, CURLOPT_HEADERDATA, &hop);
    c.easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
    c.easy_setopt(h, CURLOPT_WRITEDATA, &hop);
    c.easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
    setMethodAndBody(c, h, method, sendBody ? &req.body : nullptr);
    // libcurl sends a request once more, on a new connection, when a reused
    // one closes without a reply. A request that changes something must go
    // once: it takes a connection of its own, which leaves nothing to retry.
    if (method != "GET" && method != "HEAD") c.easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);

    CURLcode rc = c.easy_perform(h);
    if (rc == CURLE_OK && !hop.redirect && !hop.delivered) {
      c.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &hop.status);
      deliver(hop);
    }
    out.delivered = hop.delivered;
    if (hop.decoder && (rc == CURLE_OK ? !hop.decoder->finish() : !hop.decoder->error().empty())) {
      out.error = hop.decoder->error();
      return out;
    }
    if (rc != CURLE_OK && !(hop.stopped && rc == CURLE_WRITE_ERROR)) {
      out.error = withoutQuery(errbuf[0] ? errbuf : c.easy_strerror(rc), url);
      return out;
    }
    if (!hop.redirect) return out;

    char* next = nullptr;
    c.easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
    if (!next) {
      out.error = "failed to follow redirect: invalid Location header";
      return out;
    }
    if (redirects >= req.maxRedirects) {
      out.error = text::sprintf("Maximum (%d) redirects followed", req.maxRedirects);
      return out;
    }
    // Said here in plain words rather than by the next transfer's refusal.
    if (!splitURL(next) || !isWebURL(next)) {
      out.error = "refused a redirect to a URL that is not http or https";
      return out;
    }
    url = next;
    // 301, 302 and 303 turn into a GET without body; 307 and 308 repeat the
    // request as it was.
    if (hop.status == 301 || hop.status == 302 || hop.status == 303) {
      if (method != "GET" && method != "HEAD") method = "GET";
      sendBody = false;
    }
  }
}

// Room for `n` bytes of body, in huge pages where the system offers them:
// a fault per 4 KiB page costs more than the copy that causes it. Where
// address space is limited the string simply grows as it would.
void reserveBody(std::string& body, size_t n) {
  try {
    body.reserve(n);
  } catch (const std::bad_alloc&) {
    return;
  }
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  auto begin = reinterpret_cast<uintptr_t>(body.data()) + body.size();
  auto end = reinterpret_cast<uintptr_t>(body.data()) + body.capacity();
  begin = (begin + kHuge - 1) & ~(kHuge - 1);
  end &= ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

// The body is held once: growing a string copies it into a larger buffer,
// which for a large reply briefly takes twice its size. A body sent as it is
// gets its announced length (up to the limit) before the first byte.
void reserveKnownLength(Response& resp, size_t maxBody) {
  std::string encoding = text::lower(resp.header("Content-Encoding"));
  if (maxBody == 0 || (!encoding.empty() && encoding != "identity")) return;
  std::string length = resp.header("Content-Length");
  size_t n = 0;
  auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), n);
  if (ec == std::errc() && end == length.data() + length.size() && n <= maxBody) reserveBody(resp.body, n);
}

// A body of unknown length (compressed or chunked) that passes 8 MiB gets
// room for the most it may reach, at once: address space only, as pages are
// taken when they are written, and the body is never copied again.
void reserveUnknownLength(std::string& body, size_t maxBody) {
  constexpr size_t kLarge = size_t(8) << 20;
  if (maxBody != 0 && body.size() >= kLarge) reserveBody(body, maxBody);
}

}  // namespace

std::string Response::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return v;
  }
  return "";
}

util::Status validate(const Request& req) {
  if (!isToken(req.method)) return util::Error{text::sprintf("invalid method %s", text::quote(req.method).c_str())};
  for (const auto& [name, value] : req.headers) {
    if (!isToken(name)) return util::Error{text::sprintf("invalid header name %s", text::quote(name).c_str())};
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return util::Error{"invalid header value for " + name};
    }
  }
  for (unsigned char ch : req.url) {
    if (ch < 0x20 || ch == 0x7f) return util::Error{"invalid control character in URL"};
  }
  const Loaded& l = curl();
  if (!l.error.empty()) return util::Error{l.error};
  const Curl& c = l.fn;
  CURLU* u = c.url();
  if (!u) return util::Error{"out of memory"};
  std::string url = escapeURL(req.url);
  CURLUcode rc = c.url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  c.url_cleanup(u);
  if (rc != CURLUE_OK) {
    return util::Error{c.url_strerror ? c.url_strerror(rc) : text::sprintf("malformed URL (error %d)", rc)};
  }
  return {};
}

util::Result<Response> perform(const Request& req) {
  Response resp;
  auto started = Clock::now();
  StreamCallbacks cb;
  cb.onHeaders = [&](long status, const Headers& headers) {
    resp.status = status;
    resp.headers = headers;
    resp.elapsed = Clock::now() - started;
    reserveKnownLength(resp, req.maxBody);
  };
  cb.onData = [&](std::string_view chunk) {
    // Checked as the bytes arrive, so that a small compressed reply cannot
    // unpack to more than the limit in memory.
    if (req.maxBody && chunk.size() > req.maxBody - resp.body.size()) {
      resp.tooLarge = true;
      return false;
    }
    if (chunk.size() > resp.body.capacity() - resp.body.size()) reserveUnknownLength(resp.body, req.maxBody);
    resp.body.append(chunk);
    return true;
  };
  Outcome o = run(req, cb);
  if (!o.delivered) return util::Error{o.error};
  resp.readError = std::move(o.error);
  if (resp.tooLarge) resp.body = std::string();
  return resp;
}

util::Status performStream(const Request& req, const StreamCallbacks& cb) {
  Outcome o = run(req, cb);
  if (!o.error.empty()) return util::Error{o.error};
  return {};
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

std::string proxyFor(std::string_view url) {
  auto u = splitURL(url);
  if (!u || loopbackName(u->host)) return "";
  const char* proxy = nullptr;
  if (u->scheme == "https") {
    proxy = getenvNonEmpty("HTTPS_PROXY", "https_proxy");
  } else if (u->scheme == "http") {
    proxy = getenvNonEmpty("HTTP_PROXY", "http_proxy");
  }
  if (!proxy || noProxyMatches(*u)) return "";
  std::string p = proxy;
  if (p.find("://") == std::string::npos) p.insert(0, "http://");
  return p;
}

}  // namespace http
