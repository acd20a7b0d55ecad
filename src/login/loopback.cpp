// The loopback HTTP server that receives the browser login's callback.
// One background thread multiplexes the listener and its connections over
// non-blocking sockets, each connection with a deadline, so that no local
// client (a browser's speculative connection that sends nothing, a stalled or
// an oversized request) keeps the callback from getting through.
#include "login/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "text/text.h"

namespace login {

namespace {

using Clock = std::chrono::steady_clock;
using Server = LoopbackServer;

// How long a reply may take to go out, and a client that sends more than is
// read may take to read the reply and close, before the connection is closed.
constexpr std::chrono::seconds kLingerTime{2};
constexpr size_t kReadSize = 64 * 1024;  // bytes taken from a socket at once

util::Error listenError(const char* step) {
  return util::Error{std::string("listen tcp 127.0.0.1:0: ") + step + ": " + std::strerror(errno)};
}

// A query component: "+" is a blank, "%XX" a byte; a malformed escape fails.
std::optional<std::string> unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      int hi = i + 2 < s.size() ? text::hexDigit(s[i + 1]) : -1;
      int lo = hi >= 0 ? text::hexDigit(s[i + 2]) : -1;
      if (lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    default: return "";
  }
}

std::string formatReply(const HTTPReply& r) {
  std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
  out += "Content-Type: " + r.contentType + "\r\n";
  out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += r.body;
  return out;
}

// The page for a request refused for its size; a browser shows it.
HTTPReply tooLarge(int status, std::string_view why) {
  std::string title = reason(status);
  return {status, "text/html; charset=utf-8",
          "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title + "</title></head>\n<body>\n<h1>" +
              title + "</h1>\n<p>" + std::string(why) + "</p>\n</body></html>\n"};
}

HTTPReply headTooLarge() {
  return tooLarge(431, "The request carries more than " + std::to_string(Server::kMaxHead >> 20) +
                           " MiB of headers, most likely cookies that other local web apps have set for 127.0.0.1. "
                           "Clear the cookies of 127.0.0.1 and load this page again.");
}

HTTPReply bodyTooLarge() {
  return tooLarge(413, "The request carries a body of more than " + std::to_string(Server::kMaxBody >> 20) + " MiB.");
}

// Where a head ends: `head` bytes of request line and headers, then an empty
// line; the body starts at `body`.
struct HeadEnd {
  size_t head, body;
};

// The first empty line (lines end in LF or CRLF) after `from`.
std::optional<HeadEnd> findHeadEnd(std::string_view in, size_t from) {
  for (size_t nl = in.find('\n', from); nl != std::string_view::npos; nl = in.find('\n', nl + 1)) {
    size_t next = nl + 1;
    if (next < in.size() && in[next] == '\r') next++;
    if (next < in.size() && in[next] == '\n') return HeadEnd{nl, next + 1};
  }
  return std::nullopt;
}

// A Content-Length value: decimal digits only, held at the largest value
// rather than overflowing.
std::optional<uint64_t> contentLength(std::string_view v) {
  if (v.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n > (UINT64_MAX - 9) / 10 ? UINT64_MAX : n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

// One connection and where it stands. Connections are kept in the order they
// were accepted, the oldest first.
struct Connection {
  enum class Stage {
    Head,    // reading the request line and headers
    Body,    // reading (and dropping) the body
    Reply,   // writing the reply
    Linger,  // reply written: dropping what the client still sends until it closes
  };
  int fd = -1;
  Stage stage = Stage::Head;
  Clock::time_point deadline;  // of the request, then of the reply
  std::vector<char> in;        // the head so far, and what came after it
  size_t scanned = 0;          // where the search for the head's end goes on
  std::string target;          // of a request whose body is being read
  uint64_t bodyLeft = 0;
  std::string out;
  size_t sent = 0;
  bool unread = false;  // the client may have sent more than was read
  bool done = false;

  bool reading() const { return stage == Stage::Head || stage == Stage::Body; }
  // Memory held for the head; the body is never kept.
  size_t held() const { return in.empty() ? 0 : in.capacity(); }
  // Which connection makes way first when the server is full: one already
  // answered, then one that has sent nothing, then a request under way.
  // A reply being written never makes way; it goes out at once.
  int claim() const {
    if (stage == Stage::Reply) return 3;
    if (stage == Stage::Linger) return 0;
    return stage == Stage::Head && in.empty() ? 1 : 2;
  }
  void release() { std::vector<char>().swap(in); }
};

class Connections {
 public:
  explicit Connections(const RequestHandler& handler) : handler_(handler), scratch_(kReadSize) {}
  ~Connections() {
    for (const Connection& c : list_) close(c.fd);
  }

  std::vector<Connection>& list() { return list_; }

  void accept(int fd) {
    if (list_.size() >= Server::kMaxConnections) {
      auto oldest = std::min_element(list_.begin(), list_.end(),
                                     [](const Connection& a, const Connection& b) { return a.claim() < b.claim(); });
      if (oldest->claim() == 3) {
        close(fd);
        return;
      }
      close(oldest->fd);
      list_.erase(oldest);
    }
    list_.push_back({.fd = fd, .deadline = Clock::now() + Server::kRequestTime});
  }

  // Handles what poll() reported for one connection.
  void serve(Connection& c) {
    switch (c.stage) {
      case Connection::Stage::Head: readHead(c); break;
      case Connection::Stage::Body: readBody(c); break;
      case Connection::Stage::Reply: write(c); break;
      case Connection::Stage::Linger:
        if (drained(c)) c.done = true;
        break;
    }
  }

  // Closes the connections that are done or out of time.
  void sweep(Clock::time_point now) {
    std::erase_if(list_, [now](const Connection& c) {
      bool gone = c.done || now >= c.deadline;
      if (gone) close(c.fd);
      return gone;
    });
  }

  // Stops reading requests: only replies being written and drained stay.
  void stopReading(Clock::time_point deadline) {
    for (Connection& c : list_) {
      if (c.reading()) c.done = true;
      c.deadline = std::min(c.deadline, deadline);
    }
    sweep(Clock::now());
  }

 private:
  ssize_t receive(Connection& c, size_t most) {
    ssize_t n = recv(c.fd, scratch_.data(), std::min(most, scratch_.size()), 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) c.done = true;
    return n;
  }

  void readHead(Connection& c) {
    ssize_t n = receive(c, Server::kMaxHead - c.in.size());
    if (n <= 0) return;
    // Grown by doubling, but never past the limit.
    size_t need = c.in.size() + static_cast<size_t>(n);
    if (c.in.capacity() < need) c.in.reserve(std::min(Server::kMaxHead, std::max(need, 2 * c.in.capacity())));
    c.in.insert(c.in.end(), scratch_.data(), scratch_.data() + n);
    keepWithinBudget(c);
    if (auto end = findHeadEnd({c.in.data(), c.in.size()}, c.scanned)) return answerHead(c, *end);
    c.scanned = c.in.size() >= 2 ? c.in.size() - 2 : 0;
    if (c.in.size() == Server::kMaxHead) {
      c.unread = true;
      reply(c, headTooLarge());
    }
  }

  // The head is complete: refuse it, answer it, or read its body first.
  void answerHead(Connection& c, HeadEnd end) {
    RequestHead head = parseRequestHead({c.in.data(), end.head});
    uint64_t arrived = c.in.size() - end.body;
    if (!head.valid) {
      c.unread = true;
      return reply(c, {400, "text/plain; charset=utf-8", "400 Bad Request"});
    }
    if (!head.bodyLength) {  // its end cannot be told: answered now, the rest dropped
      c.unread = true;
      return reply(c, handler_(head.target));
    }
    if (*head.bodyLength > Server::kMaxBody) {
      c.unread = true;
      return reply(c, bodyTooLarge());
    }
    if (arrived >= *head.bodyLength) return reply(c, handler_(head.target));
    c.stage = Connection::Stage::Body;
    c.bodyLeft = *head.bodyLength - arrived;
    c.target = std::move(head.target);
    c.release();
  }

  void readBody(Connection& c) {
    ssize_t n = receive(c, c.bodyLeft);
    if (n <= 0) return;
    c.bodyLeft -= static_cast<uint64_t>(n);
    if (c.bodyLeft == 0) reply(c, handler_(c.target));
  }

  void reply(Connection& c, const HTTPReply& r) {
    c.stage = Connection::Stage::Reply;
    c.deadline = Clock::now() + kLingerTime;
    c.out = formatReply(r);
    c.release();
    c.target.clear();
    write(c);
  }

  void write(Connection& c) {
    ssize_t n = send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno != EAGAIN && errno != EINTR) c.done = true;
      return;
    }
    c.sent += static_cast<size_t>(n);
    if (c.sent < c.out.size()) return;
    ::shutdown(c.fd, SHUT_WR);
    // Closing with input unread would reset the connection, and the client
    // could lose the reply: then wait for the client to close first.
    c.stage = Connection::Stage::Linger;
    bool seen = false;
    if (drained(c, &seen) || (!c.unread && !seen)) c.done = true;
  }

  // Drops what the client sends; true once it has closed. `seen` tells
  // whether anything came.
  bool drained(Connection& c, bool* seen = nullptr) {
    for (int i = 0; i < 16; i++) {  // a client that never stops waits for the next turn
      ssize_t n = recv(c.fd, scratch_.data(), scratch_.size(), 0);
      if (n > 0 && seen) *seen = true;
      if (n == 0 || (n < 0 && errno != EINTR)) return n == 0 || errno != EAGAIN;
    }
    return false;
  }

  // Drops the oldest heads held when all of them together pass the budget.
  void keepWithinBudget(const Connection& reader) {
    size_t total = 0;
    for (const Connection& c : list_) total += c.held();
    for (Connection& c : list_) {
      if (total <= Server::kMaxBuffered) break;
      if (&c == &reader || c.done || c.held() == 0) continue;
      total -= c.held();
      c.release();
      c.done = true;
    }
  }

  const RequestHandler& handler_;
  std::vector<char> scratch_;
  std::vector<Connection> list_;
};

}  // namespace

std::string queryParam(std::string_view target, std::string_view key) {
  size_t q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = target.substr(q + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    size_t eq = pair.find('=');
    std::optional<std::string> k = unescape(pair.substr(0, eq));
    if (!k || *k != key) continue;
    std::optional<std::string> v = unescape(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    if (v) return *v;
  }
  return {};
}

RequestHead parseRequestHead(std::string_view head) {
  RequestHead r;
  auto nextLine = [&head] {
    size_t nl = head.find('\n');
    std::string_view line = head.substr(0, nl);
    head = nl == std::string_view::npos ? std::string_view() : head.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  };
  std::string_view line = nextLine();
  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp1 == 0 || sp2 == std::string_view::npos || sp2 == sp1 + 1 || line.substr(sp2 + 1).substr(0, 5) != "HTTP/")
    return r;
  r.valid = true;
  r.target = line.substr(sp1 + 1, sp2 - sp1 - 1);

  std::optional<uint64_t> length;
  while (!head.empty()) {
    line = nextLine();
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name = text::lower(line.substr(0, colon));
    if (name == "transfer-encoding") {
      r.bodyLength = std::nullopt;
      return r;
    }
    if (name != "content-length") continue;
    std::optional<uint64_t> n = contentLength(text::trimSpace(line.substr(colon + 1)));
    if (!n || (length && *length != *n)) {
      r.bodyLength = std::nullopt;
      return r;
    }
    length = n;
  }
  r.bodyLength = length.value_or(0);
  return r;
}

util::Result<std::unique_ptr<LoopbackServer>> LoopbackServer::start(RequestHandler handler) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return listenError("socket");
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  auto fail = [fd](const char* step) {
    util::Error e = listenError(step);
    close(fd);
    return e;
  };
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail("bind");
  if (listen(fd, SOMAXCONN) != 0) return fail("listen");
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return fail("getsockname");

  std::unique_ptr<LoopbackServer> s(new LoopbackServer(fd, ntohs(addr.sin_port), std::move(handler)));
  if (pipe2(s->wake_, O_CLOEXEC | O_NONBLOCK) != 0) return listenError("pipe");

  // Signals stay with the command's thread, which waits on Ctrl-C.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  s->thread_ = std::thread(&LoopbackServer::serve, s.get());
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return s;
}

LoopbackServer::LoopbackServer(int listener, int port, RequestHandler handler)
    : listener_(listener), port_(port), handler_(std::move(handler)) {}

LoopbackServer::~LoopbackServer() { shutdown(std::chrono::seconds(2)); }

void LoopbackServer::shutdown(std::chrono::milliseconds grace) {
  if (thread_.joinable()) {
    grace_.store(grace.count());
    char b = 1;
    (void)!write(wake_[1], &b, 1);
    thread_.join();
  }
  for (int* fd : {&listener_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void LoopbackServer::serve() {
  Connections conns(handler_);
  bool stopping = false;
  Clock::time_point stop;
  std::vector<pollfd> fds;
  for (;;) {
    Clock::time_point now = Clock::now();
    conns.sweep(now);
    if (stopping && (conns.list().empty() || now >= stop)) break;
    Clock::time_point next = stopping ? stop : Clock::time_point::max();
    for (const Connection& c : conns.list()) next = std::min(next, c.deadline);
    int timeout = -1;
    if (next != Clock::time_point::max())
      timeout = static_cast<int>(
          std::clamp<int64_t>(std::chrono::ceil<std::chrono::milliseconds>(next - now).count(), 0, INT32_MAX));

    fds.clear();
    if (!stopping) {
      fds.push_back({wake_[0], POLLIN, 0});
      fds.push_back({listener_, POLLIN, 0});
    }
    size_t first = fds.size();
    for (const Connection& c : conns.list())
      fds.push_back({c.fd, static_cast<short>(c.stage == Connection::Stage::Reply ? POLLOUT : POLLIN), 0});
    if (poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (!stopping && fds[0].revents != 0) {
      // Replies being written get the grace period; requests being read go now.
      stopping = true;
      stop = Clock::now() + std::chrono::milliseconds(grace_.load());
      conns.stopReading(stop);
      continue;
    }
    for (size_t i = 0; i < conns.list().size(); i++)
      if (fds[first + i].revents != 0 && !conns.list()[i].done) conns.serve(conns.list()[i]);
    conns.sweep(Clock::now());
    if (!stopping && fds[1].revents != 0) {
      for (int fd; (fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) conns.accept(fd);
    }
  }
}

}  // namespace login
