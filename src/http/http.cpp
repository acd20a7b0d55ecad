// libcurl behind a small table of functions resolved with dlopen on first
// use: the library and its 30 dependencies cost nothing to commands that
// never make a request. curl.h is used for types and constants only.
#include "http/http.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <optional>

#define CURL_DISABLE_DEPRECATION
#include <curl/curl.h>

#include "http/body_buffer.h"
#include "http/chunked.h"
#include "http/content_coding.h"
#include "http/content_length.h"
#include "http/head.h"
#include "http/proxy.h"
#include "http/trust_store.h"
#include "http/url.h"
#include "text/text.h"
#include "util/dynlib.h"

// GnuTLS comes into the process only as a dependency of libcurl's RTMP
// support, which no request of ours uses (only http and https are allowed),
// yet it sets itself up as it loads (some 0.5 ms). A program that defines
// this function, exported (see CMakeLists.txt), tells it not to: the
// documented GNUTLS_SKIP_GLOBAL_INIT of gnutls.h, written out so as not to
// need its headers. Whoever uses GnuTLS calls gnutls_global_init first.
extern "C" [[gnu::visibility("default"), gnu::used]] int _gnutls_global_init_skip() { return 1; }

namespace http {
namespace {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// Run-time loading

// NOLINTBEGIN(readability-identifier-naming): libcurl's names, without curl_
struct Curl {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_cleanup)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  CURLU* (*url)();
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
  void (*url_cleanup)(CURLU*);
  const char* (*url_strerror)(CURLUcode);  // 7.80 and later; may be null
  CURLSH* (*share_init)();
  CURLSHcode (*share_setopt)(CURLSH*, CURLSHoption, ...);
  curl_version_info_data* (*version_info)(CURLversion);
};
// NOLINTEND(readability-identifier-naming)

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
  bool ok =
      util::symbol(lib, "curl_global_init", c.global_init) && util::symbol(lib, "curl_easy_init", c.easy_init) &&
      util::symbol(lib, "curl_easy_setopt", c.easy_setopt) && util::symbol(lib, "curl_easy_perform", c.easy_perform) &&
      util::symbol(lib, "curl_easy_getinfo", c.easy_getinfo) &&
      util::symbol(lib, "curl_easy_cleanup", c.easy_cleanup) &&
      util::symbol(lib, "curl_easy_strerror", c.easy_strerror) &&
      util::symbol(lib, "curl_slist_append", c.slist_append) &&
      util::symbol(lib, "curl_slist_free_all", c.slist_free_all) && util::symbol(lib, "curl_url", c.url) &&
      util::symbol(lib, "curl_url_set", c.url_set) && util::symbol(lib, "curl_url_cleanup", c.url_cleanup) &&
      util::symbol(lib, "curl_version_info", c.version_info) && util::symbol(lib, "curl_share_init", c.share_init) &&
      util::symbol(lib, "curl_share_setopt", c.share_setopt);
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

// Connections, host addresses and TLS sessions are kept for the rest of the
// process and shared by every transfer, so that connections are reused
// between requests. Easy handles are not: libcurl 7.88 keeps in one a
// pointer to the last field of its previous transfer, freed since, and a
// reply whose first field line is a fold has it write there.
CURLSH* shared(const Curl& c) {
  static CURLSH* const share = [&c] {
    CURLSH* s = c.share_init();
    if (!s) return s;
    for (curl_lock_data data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
      c.share_setopt(s, CURLSHOPT_SHARE, data);
    }
    return s;
  }();
  return share;
}

// The easy handle of one transfer; a callback that makes a request of its
// own while a transfer runs gets another.
struct Handle {
  const Curl& c;
  CURL* h;
  explicit Handle(const Curl& fn) : c(fn), h(fn.easy_init()) {}
  ~Handle() {
    if (h) c.easy_cleanup(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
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

// A method or header name: an HTTP token.
bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= ' ' || c >= 0x7f || std::strchr("\"(),/:;<=>?@[\\]{}", c)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Trust store

// Chosen once, on the first request that needs TLS.
const TrustStore& trustStore(const Curl& c) {
  static const TrustStore store = [&c] {
    const curl_version_info_data* v = c.version_info(CURLVERSION_NOW);
    return findTrustStore(v && v->age >= CURLVERSION_SEVENTH ? v->capath : nullptr);
  }();
  return store;
}

const char* orNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

// The trust store for the server and for an HTTPS proxy alike; a bundle or
// directory left out is not read at all (not even libcurl's built-in one).
void setTrustStore(const Curl& c, CURL* h, std::string_view url, std::string_view proxy) {
  auto tls = [](std::string_view u) { return u.size() >= 8 && text::iequals(u.substr(0, 8), "https://"); };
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

// libcurl reports success for a reply that ends inside its header block,
// before the empty line that ends it.
constexpr std::string_view kCutInHeaders = "reply ended before the end of its headers";
constexpr std::string_view kOutOfMemory = "out of memory";
// libcurl 7.88 takes a head of up to 128 KiB over HTTP/2 and refuses a
// larger one; a reply whose head is larger than its receive buffer stays
// unfinished until the server closes the connection, which one kept open
// and idle for the next request may do only a minute later. Twice that
// most, for the body's first bytes beside it.
constexpr long kReceiveBuffer = 256 * 1024;

// State of one hop (one curl_easy_perform).
struct Hop {
  const Curl* c = nullptr;
  CURL* h = nullptr;
  const StreamCallbacks* cb = nullptr;
  HeadReader head;
  bool bodyless = false;   // a reply to HEAD, a 204, a 304: no body whatever its head says
  bool redirect = false;   // a redirect we follow: its body is discarded
  bool delivered = false;  // final headers handed to onHeaders
  bool stopped = false;    // onData asked to stop
  long status = 0;
  std::optional<uint64_t> length;         // the final head's Content-Length
  uint64_t received = 0;                  // bytes of the body, its chunks read, its codings not undone
  std::optional<ChunkedReader> chunks;    // for a body in chunks
  std::optional<ContentDecoder> decoder;  // for a body in codings we unpack
  std::string fault;                      // why the reply was refused as it came
  bool outOfMemory = false;               // a callback ran out of memory
  std::exception_ptr thrown;              // any other exception of a callback
};

void deliver(Hop& hop) {
  hop.delivered = true;
  if (hop.cb->onHeaders) hop.cb->onHeaders(hop.status, hop.head.fields());
}

// One line of a header block, its line end included. False stops the
// transfer.
bool headerLine(Hop& hop, std::string_view line) {
  if (hop.delivered || hop.redirect) return true;  // trailers
  util::Result<bool> ended = hop.head.read(line);
  if (!ended) {
    hop.fault = ended.error();
    return false;
  }
  if (!*ended) return true;
  long status = 0;
  hop.c->easy_getinfo(hop.h, CURLINFO_RESPONSE_CODE, &status);
  if (status != hop.head.status()) {
    hop.fault = text::sprintf("reply has a status line read two ways: %03ld and %ld", hop.head.status(), status);
    return false;
  }
  hop.status = status;
  if (status >= 100 && status < 200) return true;  // interim response
  const Headers& headers = hop.head.fields();
  // libcurl would cut the body at the last length it read.
  auto length = announcedLength(headers);
  if (!length) {
    hop.fault = length.error();
    return false;
  }
  hop.length = *length;
  const bool hasLocation = std::any_of(headers.begin(), headers.end(),
                                       [](const auto& field) { return text::iequals(field.first, "Location"); });
  hop.redirect = isRedirectStatus(status) && hasLocation;
  hop.bodyless = hop.bodyless || status == 204 || status == 304;
  // libcurl reads the chunks too, to find the body's end, but hands them
  // over as they came: a redirect's body is read as well, so that what
  // follows it on the connection is what the server sent next.
  if (hop.head.chunked() && !hop.bodyless) hop.chunks.emplace();
  if (hop.redirect) return true;
  util::Result<std::vector<Coding>> codings = std::vector<Coding>{};
  if (!hop.bodyless) codings = codingsOf(headers);
  if (codings && !codings->empty()) hop.decoder.emplace(*codings);
  deliver(hop);
  // A body in a coding not undone here is never taken: its head is.
  if (!codings) {
    hop.fault = codings.error();
    return false;
  }
  return true;
}

// One piece of the body, its chunks read. False stops the transfer.
bool bodyData(Hop& hop, std::string_view piece) {
  if (hop.redirect) return true;
  hop.received += piece.size();
  if (!hop.cb->onData) return true;
  if (!(hop.decoder ? hop.decoder->write(piece, hop.cb->onData) : hop.cb->onData(piece))) {
    // onData asked to stop, or the body does not unpack.
    hop.stopped = !hop.decoder || hop.decoder->error().empty();
    return false;
  }
  return true;
}

// One piece of the body as it came. False stops the transfer.
bool bodyPiece(Hop& hop, std::string_view piece) {
  if (!hop.delivered && !hop.redirect) {  // never seen: the body before the end of its headers
    hop.fault = kCutInHeaders;
    return false;
  }
  if (!hop.chunks) return bodyData(hop, piece);
  if (hop.chunks->write(piece, [&hop](std::string_view data) { return bodyData(hop, data); })) return true;
  hop.fault = hop.chunks->error();
  return false;
}

// A body that is not as long as its head said, whatever libcurl made of
// the head (it takes a length it cannot hold for none, and a chunked body
// has its length beside it): "" when it is. A reply to HEAD, a 204 and a
// 304 carry none.
std::string lengthFault(const Hop& hop) {
  if (!hop.length || *hop.length == hop.received || hop.bodyless) {
    return "";
  }
  return text::sprintf("reply has a body of %llu bytes, not the %llu its Content-Length gave",
                       static_cast<unsigned long long>(hop.received), static_cast<unsigned long long>(*hop.length));
}

// The callbacks libcurl calls. An exception must not pass through its C
// frames: it stops the transfer and is dealt with once libcurl returned.
template <bool (*Take)(Hop&, std::string_view)>
size_t guarded(char* data, size_t size, size_t n, void* userp) {
  Hop& hop = *static_cast<Hop*>(userp);
  try {
    return Take(hop, std::string_view(data, size * n)) ? size * n : 0;
  } catch (const std::bad_alloc&) {
    hop.outOfMemory = true;
  } catch (...) {
    hop.thrown = std::current_exception();
  }
  return 0;  // any other count than the one given aborts the transfer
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
  const auto deadline = Clock::now() + req.timeout;
  const auto origin = splitURL(req.url);
  std::string url = escapeURL(req.url);
  std::string method = req.method;
  bool sendBody = req.hasBody;
  for (int redirects = 0;; ++redirects) {
    auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (remaining.count() <= 0) {
      out.error =
          text::sprintf("Operation timed out after %lld milliseconds", static_cast<long long>(req.timeout.count()));
      return out;
    }
    const bool keepAuth = sameOrigin(origin, splitURL(url));
    SList headers(c);
    bool hasAccept = false, hasAcceptEncoding = false;
    for (const auto& [name, value] : req.headers) {
      if (!keepAuth && text::iequals(name, "Authorization")) continue;
      hasAccept = hasAccept || text::iequals(name, "Accept");
      hasAcceptEncoding = hasAcceptEncoding || text::iequals(name, "Accept-Encoding");
      // "Name;" is curl's way of sending a header with an empty value.
      if (!headers.add(value.empty() ? name + ";" : name + ": " + value)) {
        out.error = kOutOfMemory;
        return out;
      }
    }
    // Only the headers we set: no default Accept, no Expect round trip, and
    // only the codings bodyPiece unpacks.
    if ((!hasAccept && !headers.add("Accept:")) || !headers.add("Expect:") ||
        (!hasAcceptEncoding && !headers.add(std::string("Accept-Encoding: ") + kAcceptEncoding))) {
      out.error = kOutOfMemory;
      return out;
    }

    Handle handle(c);
    if (!handle.h) {
      out.error = "cannot create a transfer handle";
      return out;
    }
    CURL* h = handle.h;
    char errbuf[CURL_ERROR_SIZE] = {0};
    Hop hop;
    hop.c = &c;
    hop.h = h;
    hop.cb = &cb;
    hop.bodyless = method == "HEAD";
    std::string proxy = proxyFor(url);
    c.easy_setopt(h, CURLOPT_SHARE, shared(c));
    c.easy_setopt(h, CURLOPT_URL, url.c_str());
    c.easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    restrictProtocols(c, h);
    c.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    c.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    c.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    // Bodies are unpacked in bodyData, every coding named (no
    // CURLOPT_ACCEPT_ENCODING either: libcurl unpacks nothing, and would
    // not unpack a chunked body with its transfer decoding off).
    c.easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // The chunks too are read in bodyPiece, strictly; libcurl still reads
    // them to find the body's end, and hands them over as they came, any
    // bytes after the end in the same read included.
    c.easy_setopt(h, CURLOPT_HTTP_TRANSFER_DECODING, 0L);
    c.easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    c.easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    c.easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    c.easy_setopt(h, CURLOPT_NOPROXY, "");  // the choice above is final
    c.easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    c.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    c.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    setTrustStore(c, h, url, proxy);
    c.easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    c.easy_setopt(h, CURLOPT_HEADERFUNCTION, &guarded<headerLine>);
    c.easy_setopt(h, CURLOPT_HEADERDATA, &hop);
    c.easy_setopt(h, CURLOPT_WRITEFUNCTION, &guarded<bodyPiece>);
    c.easy_setopt(h, CURLOPT_WRITEDATA, &hop);
    c.easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
    setMethodAndBody(c, h, method, sendBody ? &req.body : nullptr);
    // libcurl sends a request once more, on a new connection, when a reused
    // one closes without a reply. A request that changes something must go
    // once: it takes a connection of its own, which leaves nothing to retry.
    if (method != "GET" && method != "HEAD") c.easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);

    CURLcode rc = c.easy_perform(h);
    if (hop.thrown) std::rethrow_exception(hop.thrown);
    out.delivered = hop.delivered;
    if (hop.outOfMemory || !hop.fault.empty()) {
      out.error = hop.outOfMemory ? kOutOfMemory : hop.fault;
      return out;
    }
    if (rc == CURLE_OK && !hop.redirect && !hop.delivered) {
      out.error = kCutInHeaders;
      return out;
    }
    if (hop.chunks && !hop.stopped) {
      if (hop.chunks->complete()) {
        // libcurl refuses a size line of more than 16 digits, which ours
        // takes: once the last chunk and its trailers are in, the body is.
        rc = CURLE_OK;
      } else if (rc == CURLE_OK && !hop.chunks->finish()) {
        out.error = hop.chunks->error();
        return out;
      }
    }
    if (rc == CURLE_OK && hop.delivered && !hop.stopped) {
      if (std::string fault = lengthFault(hop); !fault.empty()) {
        out.error = std::move(fault);
        return out;
      }
    }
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

}  // namespace

std::string Response::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (text::iequals(k, name)) return v;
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
  if (!u) return util::Error{std::string(kOutOfMemory)};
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
  // The watcher is offered the body once, when its room is taken, and let go
  // before the body could move.
  bool offered = false, watching = false;
  auto offer = [&] {
    if (offered || !req.watcher) return;
    offered = true;
    watching = req.watcher->begin(resp.body.data(), resp.body.capacity());
    if (watching && !resp.body.empty()) req.watcher->grew(resp.body.size());
  };
  PageAhead pages;
  auto letGo = [&](bool whole) {
    pages.stop();
    if (watching) req.watcher->end(whole);
    watching = false;
  };
  // The decoded bytes, kept or not: once memory ran out the rest of a body
  // is only counted, so that one past the limit is told as such whatever
  // room it had.
  size_t received = 0;
  bool outOfMemory = false;
  StreamCallbacks cb;
  cb.onHeaders = [&](long status, const Headers& headers) {
    resp.status = status;
    resp.headers = headers;
    resp.elapsed = Clock::now() - started;
    if (reserveKnownLength(resp, req.maxBody)) {
      pages.start(resp.body, true);
      offer();
    }
  };
  cb.onData = [&](std::string_view chunk) {
    // Checked as the bytes arrive, so that a small compressed reply cannot
    // unpack to more than the limit in memory.
    if (req.maxBody && chunk.size() > req.maxBody - received) {
      resp.tooLarge = true;
      return false;
    }
    received += chunk.size();
    if (outOfMemory) return true;
    if (chunk.size() > resp.body.capacity() - resp.body.size()) {
      letGo(false);
      if (!growBody(resp.body, chunk.size(), req.maxBody)) {
        outOfMemory = true;
        std::string().swap(resp.body);
        return req.maxBody != 0;  // read on only to see whether it passes the limit
      }
      // Room for the most the body may reach: it never moves again.
      if (req.maxBody && resp.body.capacity() >= req.maxBody) {
        pages.start(resp.body, false);
        offer();
      }
    }
    resp.body.append(chunk);
    pages.wrote(resp.body.size());
    if (watching) req.watcher->grew(resp.body.size());
    return true;
  };
  Outcome o = run(req, cb);
  letGo(o.delivered && o.error.empty() && !resp.tooLarge && !outOfMemory);
  if (!o.delivered) return util::Error{o.error};
  resp.readError = std::move(o.error);
  if (resp.tooLarge) {
    resp.body = std::string();
  } else if (outOfMemory) {
    resp.readError = kOutOfMemory;
  }
  return resp;
}

util::Status performStream(const Request& req, const StreamCallbacks& cb) {
  Outcome o = run(req, cb);
  if (!o.error.empty()) return util::Error{o.error};
  return {};
}

}  // namespace http
