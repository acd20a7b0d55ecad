#pragma once
// The backend client and the HTTP layer against servers in this process: a
// fixture with a temporary HOME, a known token and no settings from the
// outside, servers that answer with bytes of their own, and the helpers the
// client's tests share.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "client/client.h"
#include "harness.h"
#include "text/text.h"

namespace bvtest {

// The value of a JSON text, failing the test when it does not decode.
inline json::Value parseJSON(std::string_view text) {
  json::Decoded d = json::decode(text);
  EXPECT_TRUE(d) << d.error;
  return d ? *d.value : json::Value();
}

// A server that answers one connection with a fixed reply and keeps the
// request's bytes; with `hold` it then waits for the client to hang up.
class RawServer {
 public:
  RawServer(std::string reply, bool hold) {
    fd_ = listenOnLoopback(port_);
    thread_ = std::thread([this, reply = std::move(reply), hold] {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      while (request_.find("\r\n\r\n") == std::string::npos) {  // its only writer
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        std::lock_guard<std::mutex> lock(mu_);
        request_.append(buf, static_cast<size_t>(n));
      }
      send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      while (hold && recv(c, buf, sizeof buf, 0) > 0) {
      }
      close(c);
    });
  }
  ~RawServer() {
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Whole once the client's call has returned. Guarded: a client in another
  // process gives no order between its end and the server's writes.
  std::string request() const {
    std::lock_guard<std::mutex> lock(mu_);
    return request_;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::string request_;
};

// A server that keeps its connections open and answers the requests, in the
// order they arrive on any connection, with the replies of its script; an
// empty reply, and every request past the script, closes the connection
// without a word: a keep-alive connection that the server dropped just as
// the client sent a request on it. With `closeAfterLast` the connection
// that carried the script's last reply ends after it, so that a body framed
// by the close ends there.
class ScriptedServer {
 public:
  struct Arrival {
    std::string request;  // method and target, e.g. "POST /x"
    bool reused;          // came on a connection that had carried a request before
    bool operator==(const Arrival&) const = default;
    friend void PrintTo(const Arrival& a, std::ostream* os) {
      *os << a.request << (a.reused ? " (reused connection)" : " (new connection)");
    }
  };
  explicit ScriptedServer(std::vector<std::string> script, bool closeAfterLast = false)
      : script_(std::move(script)), closeAfterLast_(closeAfterLast) {
    fd_ = listenOnLoopback(port_);
    acceptor_ = std::thread([this] {
      for (int c; (c = accept(fd_, nullptr, nullptr)) >= 0;) {
        std::lock_guard<std::mutex> lock(mu_);
        connections_.push_back(c);
        workers_.emplace_back([this, c] { serve(c); });
      }
    });
  }
  ~ScriptedServer() {
    shutdown(fd_, SHUT_RDWR);
    acceptor_.join();
    {
      std::lock_guard<std::mutex> lock(mu_);
      for (int c : connections_) shutdown(c, SHUT_RDWR);
    }
    for (std::thread& t : workers_) t.join();
    for (int c : connections_) close(c);
    close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<Arrival> arrivals() const {
    std::lock_guard<std::mutex> lock(mu_);
    return arrivals_;
  }

 private:
  void serve(int c) {
    std::string buf;
    char chunk[4096];
    auto fill = [&] {
      ssize_t n = recv(c, chunk, sizeof chunk, 0);
      if (n > 0) buf.append(chunk, static_cast<size_t>(n));
      return n > 0;
    };
    for (bool reused = false;; reused = true) {
      size_t end;
      while ((end = buf.find("\r\n\r\n")) == std::string::npos)
        if (!fill()) return;
      std::string head = text::lower(buf.substr(0, end));
      size_t length = 0;
      if (size_t at = head.find("\r\ncontent-length:"); at != std::string::npos)
        length = std::stoul(head.substr(at + 17));
      while (buf.size() < end + 4 + length)
        if (!fill()) return;
      std::string line = buf.substr(0, buf.find(" HTTP/"));
      buf.erase(0, end + 4 + length);
      std::string reply;
      bool last = false;
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (arrivals_.size() < script_.size()) reply = script_[arrivals_.size()];
        arrivals_.push_back({line, reused});
        last = arrivals_.size() == script_.size();
      }
      if (reply.empty()) {
        shutdown(c, SHUT_RDWR);
        return;
      }
      send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      if (last && closeAfterLast_) {
        shutdown(c, SHUT_WR);
        return;
      }
    }
  }

  std::vector<std::string> script_;
  bool closeAfterLast_;
  int fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::vector<int> connections_;
  std::vector<std::thread> workers_;
  std::vector<Arrival> arrivals_;
};

// A reply that keeps the connection open.
inline std::string keepAlive(std::string_view status, std::string_view body, std::string_view headers = "") {
  return "HTTP/1.1 " + std::string(status) +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         std::string(headers) + "\r\n" + std::string(body);
}

inline constexpr const char* kStreamHead = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n";

// Records the events of a stream as name=data.
struct Seen {
  std::vector<std::string> events;
  client::EventHandler handler = [this](std::string_view name, std::string_view data) {
    events.push_back(std::string(name) + "=" + std::string(data));
    return client::EventResult{};
  };
};

// Every test of the client runs with a temporary HOME, a known token and no
// settings from the outside.
class ClientFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = bvtest::makeTempDir();
    env_.set("HOME", home_.c_str());
    env_.set("BRIXVALE_TOKEN", "bxv_u_testtoken");
    env_.set("BRIXVALE_NO_UPDATE_CHECK", "1");
    for (const char* name : {"BRIXVALE_BACKEND_URL", "BRIXVALE_COMPANY", "AGENT_SECRET", "HTTP_PROXY", "http_proxy",
                             "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"}) {
      env_.set(name, nullptr);
    }
    client::Debug = false;
    client::TokenOverride.clear();
    client::CompanyOverride.clear();
    client::CommandName.clear();
    client::InvocationID.clear();
  }
  void TearDown() override {
    client::Debug = false;
    bvtest::removeAll(home_);
  }
  client::Client clientFor(const std::string& url) {
    env_.set("BRIXVALE_BACKEND_URL", url.c_str());
    auto c = client::Client::New();
    EXPECT_TRUE(c) << c.error();
    return std::move(c.value());
  }
  EnvGuard env_;
  std::string home_;
};

// Replies close their connection: the client keeps connections for reuse,
// and a server with an open keep-alive connection takes seconds to stop.
inline Reply reply(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
  headers.emplace_back("Connection", "close");
  return Reply{status, std::move(body), std::move(headers)};
}

inline void onTool(FakeBackend& backend, const std::string& tool, std::string body, int status = 200) {
  backend.on("POST", "/internal/tools/" + tool + "/execute", reply(status, std::move(body)));
}

// Header lines of a raw request, without the request line.
inline std::vector<std::string> headerLines(const std::string& raw) {
  std::vector<std::string> lines;
  size_t start = raw.find("\r\n") + 2;
  for (size_t end; (end = raw.find("\r\n", start)) != std::string::npos && end != start; start = end + 2) {
    lines.push_back(raw.substr(start, end - start));
  }
  return lines;
}

// Runs `fn` with standard error captured.
template <class F>
std::string capturingStderr(F fn) {
  testing::internal::CaptureStderr();
  fn();
  return testing::internal::GetCapturedStderr();
}

// A gzip stream of `size` zero bytes: a small reply that unpacks to a great
// deal. Each MiB is compressed on its own (a full flush ends it), so one
// compressed MiB serves for all of them.
inline std::string gzipZeros(size_t size) {
  constexpr size_t kChunk = 1 << 20;
  const std::string zeros(kChunk, '\0');
  auto deflateRaw = [&](size_t n, bool last) { return bvtest::compressed(zeros.substr(0, n), -15, last); };
  const std::string chunk = deflateRaw(kChunk, false);
  const uLong chunkCRC = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), kChunk);
  std::string out("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10);
  uLong crc = crc32(0, nullptr, 0);
  size_t left = size;
  for (; left > kChunk; left -= kChunk) {
    out += chunk;
    crc = crc32_combine(crc, chunkCRC, kChunk);
  }
  out += deflateRaw(left, true);
  crc = crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(left)),
                      static_cast<z_off_t>(left));
  for (uint32_t word : {static_cast<uint32_t>(crc), static_cast<uint32_t>(size)}) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((word >> (8 * i)) & 0xff);
  }
  return out;
}

}  // namespace bvtest
