// The loopback HTTP server that receives the browser login's callback.
// One background thread multiplexes the listener and its connections, so an
// idle connection (a browser's speculative one, say) never holds up another.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "cmd/auth.h"
#include "text/text.h"

namespace cmd {

namespace {

// Ceiling on buffered request bytes while the blank line that ends the head has not arrived;
// readFrom drops a connection that goes past it.
constexpr size_t kMaxHead = 64 * 1024;  // request line and headers
// Connections accepted while this many are open are closed at once, unread.
constexpr size_t kMaxConnections = 64;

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
      // Both hex digits must be present and valid. hi is only read when two bytes follow the '%',
      // and lo only when hi parsed, so the single test of lo covers "%", "%4" and "%G1".
      int hi = i + 2 < s.size() ? text::hexDigit(s[i + 1]) : -1;
      int lo = hi >= 0 ? text::hexDigit(s[i + 2]) : -1;
      if (lo < 0) return std::nullopt;
      // E.g. "%2B" yields byte 43, a literal '+', unlike a bare '+', which became a blank above.
      out += static_cast<char>(hi * 16 + lo);
      // Skips the two digits; the loop's own increment passes the '%'.
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    default:
      return "";
  }
}

// Each connection serves exactly one request, and writeTo then shuts the write side, hence
// "Connection: close". Content-Length counts body bytes.
std::string formatReply(const HttpReply& r) {
  std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
  out += "Content-Type: " + r.contentType + "\r\n";
  out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += r.body;
  return out;
}

// The reply to a complete request head: the handler's, or 400 for a
// request line that is not "METHOD TARGET HTTP/x".
std::string answer(std::string_view head, const RequestHandler& handler) {
  // Only the request line is examined; any headers after it are ignored.
  std::string_view line = head.substr(0, head.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  // Rejects an empty method (a leading space), a line with fewer than two spaces, an empty target
  // (two adjacent spaces) and a version that does not start with "HTTP/". Text after that prefix
  // is not checked.
  if (sp1 == 0 || sp2 == std::string_view::npos || sp2 == sp1 + 1 ||
      line.substr(sp2 + 1).substr(0, 5) != "HTTP/")
    return formatReply({400, "text/plain; charset=utf-8", "400 Bad Request"});
  // The handler gets only the target, e.g. "/callback?code=x" from "GET /callback?code=x
  // HTTP/1.1".
  return formatReply(handler(line.substr(sp1 + 1, sp2 - sp1 - 1)));
}

// Per-connection state kept by serve. in holds the bytes received, out the whole reply, and sent
// how much of out has gone. replying switches polling from reading to writing, and done marks the
// socket to be closed and removed.
struct Connection {
  int fd = -1;
  std::string in;
  std::string out;
  size_t sent = 0;
  bool replying = false;
  bool done = false;
};

// Reads what has arrived; once the head is complete the reply is prepared.
void readFrom(Connection& c, const RequestHandler& handler) {
  char buf[4096];
  ssize_t n = recv(c.fd, buf, sizeof buf, 0);
  // A would-block or interrupted read leaves the connection for the next poll round.
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  // Zero means the peer closed before sending a full head; that, or any other error, ends the
  // connection.
  if (n <= 0) {
    c.done = true;
    return;
  }
  c.in.append(buf, static_cast<size_t>(n));
  // The whole buffer is searched again on every read, so a terminator split across two reads is
  // still found. A bare "\n\n" is accepted too, and bytes after the head are never used.
  size_t end = c.in.find("\r\n\r\n");
  if (end == std::string::npos) end = c.in.find("\n\n");
  if (end == std::string::npos) {
    if (c.in.size() > kMaxHead) c.done = true;
    return;
  }
  // The reply is built once. From here serve polls this socket for writing and never calls
  // readFrom on it again.
  c.out = answer(std::string_view(c.in).substr(0, end), handler);
  c.replying = true;
}

void writeTo(Connection& c) {
  // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. A partial send only advances sent and
  // waits for the next POLLOUT.
  ssize_t n = send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n < 0) {
    c.done = true;
    return;
  }
  c.sent += static_cast<size_t>(n);
  // After the last byte the write side is shut so the browser sees the reply end; serve then
  // closes the socket.
  if (c.sent == c.out.size()) {
    ::shutdown(c.fd, SHUT_WR);
    c.done = true;
  }
}

}  // namespace

// Returns the first value of key in the query, which runs from '?' to any '#'. Pairs are split on
// '&'. A pair holding ';' is skipped, as is one whose key or value has a malformed escape, and the
// search goes on. A pair with no '=' has an empty value. An absent key also gives "", so absent
// and empty look alike. E.g. "/cb?state=a%20b&code=1" with key "state" gives "a b".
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

util::Result<std::unique_ptr<LoopbackServer>> LoopbackServer::start(RequestHandler handler) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return listenError("socket");
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  // The error text is built before close, so close cannot overwrite the errno it reports.
  auto fail = [fd](const char* step) {
    util::Error e = listenError(step);
    close(fd);
    return e;
  };
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail("bind");
  if (listen(fd, SOMAXCONN) != 0) return fail("listen");
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return fail("getsockname");

  // From here on the server owns the listener. If pipe2 fails, returning drops s, and its
  // destructor runs shutdown, which closes the listener.
  std::unique_ptr<LoopbackServer> s(new LoopbackServer(fd, ntohs(addr.sin_port), std::move(handler)));
  // The wake pipe is how shutdown interrupts serve's poll.
  if (pipe2(s->wake_, O_CLOEXEC | O_NONBLOCK) != 0) return listenError("pipe");

  // Signals stay with the command's thread, which waits on Ctrl-C.
  sigset_t all, old;
  // The new thread inherits a mask that blocks every signal, so signals reach the other threads.
  // The caller's own mask is restored right after the thread starts.
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  s->thread_ = std::thread(&LoopbackServer::serve, s.get());
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return s;
}

LoopbackServer::LoopbackServer(int listener, int port, RequestHandler handler)
    : listener_(listener), port_(port), handler_(std::move(handler)) {}

// Destroying a running server gives replies still being written two seconds to finish.
LoopbackServer::~LoopbackServer() { shutdown(std::chrono::seconds(2)); }

// Stores the grace, then writes one byte to the wake pipe so that serve's poll returns and it
// begins stopping; join waits until serve returns. A second call does nothing harmful: the thread
// is no longer joinable and every descriptor is already -1.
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
  using namespace std::chrono;
  std::vector<Connection> conns;
  bool stopping = false;
  steady_clock::time_point deadline;
  std::vector<pollfd> fds;
  for (;;) {
    // -1 makes poll wait indefinitely; only a stopping loop has a deadline.
    int timeout = -1;
    if (stopping) {
      // Rounded up, so that less than a millisecond left polls with 1 rather than spinning at 0.
      // The loop ends once no connection is left or the deadline has passed.
      auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
      if (conns.empty() || left <= 0) break;
      timeout = static_cast<int>(left);
    }
    // While running, fds holds the wake pipe at 0 and the listener at 1, with connections from
    // first on. Once stopping it holds only connections, so first is 0.
    fds.clear();
    if (!stopping) {
      fds.push_back({wake_[0], POLLIN, 0});
      fds.push_back({listener_, POLLIN, 0});
    }
    size_t first = fds.size();
    for (const Connection& c : conns) fds.push_back({c.fd, static_cast<short>(c.replying ? POLLOUT : POLLIN), 0});
    // An interrupted poll is retried. Any other failure leaves the loop, and the connections are
    // closed below.
    if (poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The wake byte is never drained; once stopping, the pipe is no longer polled.
    if (!stopping && fds[0].revents != 0) {
      // Replies being written get the grace period; idle connections go now.
      stopping = true;
      deadline = steady_clock::now() + milliseconds(grace_.load());
      std::erase_if(conns, [](const Connection& c) {
        if (!c.replying) close(c.fd);
        return !c.replying;
      });
      // conns has changed, so fds no longer lines up with it; the loop restarts to rebuild it.
      continue;
    }
    // conns still matches the fds built this round, so entry i sits at first + i. POLLHUP or
    // POLLERR also land here, and the failing recv or send then marks the connection done.
    for (size_t i = 0; i < conns.size(); i++) {
      Connection& c = conns[i];
      short revents = fds[first + i].revents;
      if (revents == 0) continue;
      if (c.replying) {
        writeTo(c);
      } else {
        readFrom(c, handler_);
        // Tries to send at once instead of waiting for another poll round.
        if (c.replying) writeTo(c);
      }
    }
    std::erase_if(conns, [](const Connection& c) {
      if (c.done) close(c.fd);
      return c.done;
    });
    // Accepts until the backlog is empty, where accept4 fails on the non-blocking listener. New
    // connections join the next round's fds.
    if (!stopping && fds[1].revents != 0) {
      for (;;) {
        int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) break;
        if (conns.size() >= kMaxConnections) {
          close(fd);
          continue;
        }
        conns.push_back({fd});
      }
    }
  }
  // Connections still replying at the deadline, or left when poll failed, are cut here.
  for (const Connection& c : conns) close(c.fd);
}

}  // namespace cmd
