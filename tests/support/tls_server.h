#pragma once
// A TLS server on 127.0.0.1 with a certificate of tests/fixtures/tls that
// answers every request with one fixed reply, written as HTTP/1.1 would
// send it: over HTTP/1.1, or over HTTP/2 when it is built to offer that
// (ALPN "h2") and the client takes it. A reply over HTTP/2 carries the same
// status, fields (those of an HTTP/1.1 connection left out) and body.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness.h"
#include "text/text.h"
#include "tls_request.h"

namespace bvtest {

inline const std::string kTLSFixtures = std::string(BRIXVALE_TEST_DIR) + "/fixtures/tls/";

namespace http2 {

// A frame: its length, type, flags and stream, then its payload.
inline std::string frame(uint8_t type, uint8_t flags, uint32_t stream, std::string_view payload) {
  const auto n = static_cast<uint32_t>(payload.size());
  std::string out = {static_cast<char>(n >> 16),      static_cast<char>(n >> 8),      static_cast<char>(n),
                     static_cast<char>(type),         static_cast<char>(flags),       static_cast<char>(stream >> 24),
                     static_cast<char>(stream >> 16), static_cast<char>(stream >> 8), static_cast<char>(stream)};
  return out.append(payload);
}

// A string of a header block: its length on a 7-bit prefix, no Huffman code.
inline std::string literal(std::string_view s) {
  std::string out;
  size_t n = s.size();
  if (n < 127) {
    out += static_cast<char>(n);
  } else {
    out += '\x7f';
    for (n -= 127; n >= 128; n >>= 7) out += static_cast<char>((n & 0x7f) | 0x80);
    out += static_cast<char>(n);
  }
  return out.append(s);
}

constexpr uint8_t kData = 0, kHeaders = 1, kSettings = 4, kPing = 6, kGoAway = 7, kContinuation = 9;
constexpr uint8_t kEndStream = 1, kAck = 1, kEndHeaders = 4;

// The largest frame payload a peer takes unless it says otherwise.
constexpr size_t kMaxFrame = 16384;

// The reply's head and body as frames of `stream`: the status (":status",
// entry 8 of the static table) and each field as literals never indexed, in
// a HEADERS frame and as many CONTINUATION frames as the block needs.
inline std::string replyFrames(const std::string& reply, uint32_t stream) {
  const size_t end = reply.find("\r\n\r\n");
  const std::string body = reply.substr(end + 4);
  std::vector<std::string> lines = text::split(reply.substr(0, end), "\r\n");
  std::string block(1, '\x08');
  block += literal(lines[0].substr(lines[0].find(' ') + 1, 3));
  for (size_t i = 1; i < lines.size(); ++i) {
    const size_t colon = lines[i].find(':');
    const std::string name = text::lower(lines[i].substr(0, colon));
    if (name == "connection" || name == "transfer-encoding" || name == "keep-alive") continue;
    block += '\0';
    block += literal(name);
    block += literal(text::trimSpace(lines[i].substr(colon + 1)));
  }
  EXPECT_LE(body.size(), kMaxFrame) << "one DATA frame of the default size";
  std::string out;
  for (size_t at = 0; at == 0 || at < block.size(); at += kMaxFrame) {
    const bool last = at + kMaxFrame >= block.size();
    const uint8_t flags = (last ? kEndHeaders : 0) | (at == 0 && body.empty() ? kEndStream : 0);
    out += frame(at == 0 ? kHeaders : kContinuation, flags, stream, std::string_view(block).substr(at, kMaxFrame));
  }
  return body.empty() ? out : out + frame(kData, kEndStream, stream, body);
}

inline bool readExactly(SSL* ssl, std::string& out, size_t n) {
  out.resize(n);
  for (size_t got = 0; got < n;) {
    int r = SSL_read(ssl, out.data() + got, static_cast<int>(n - got));
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// Answers the first request of a connection, then ends it, or, `idle`,
// leaves it open and idle for the client to end; false when the client ends
// it before its request.
inline bool serve(SSL* ssl, const std::string& reply, bool idle) {
  std::string in;
  if (!readExactly(ssl, in, 24) || in != std::string_view("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n")) return false;
  std::string out = frame(kSettings, 0, 0, "");
  SSL_write(ssl, out.data(), static_cast<int>(out.size()));
  bool answered = false;
  for (std::string head, payload; readExactly(ssl, head, 9);) {
    const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(head[i])); };
    const uint32_t length = byte(0) << 16 | byte(1) << 8 | byte(2),
                   stream = (byte(5) & 0x7f) << 24 | byte(6) << 16 | byte(7) << 8 | byte(8);
    const uint8_t type = head[3], flags = head[4];
    if (!readExactly(ssl, payload, length)) return false;
    if ((type == kSettings || type == kPing) && !(flags & kAck)) {
      out = frame(type, kAck, 0, type == kPing ? payload : "");
    } else if ((type == kHeaders || type == kData) && (flags & kEndStream) && !answered) {
      out = replyFrames(reply, stream);
      if (!idle) out += frame(kGoAway, 0, 0, std::string(8, '\0'));
      SSL_write(ssl, out.data(), static_cast<int>(out.size()));
      answered = true;
      if (!idle) return true;
      continue;
    } else {
      continue;
    }
    SSL_write(ssl, out.data(), static_cast<int>(out.size()));
  }
  return answered;
}

}  // namespace http2

class TLSServer {
 public:
  /// `name` names the certificate and key of the fixtures. Over HTTP/2,
  /// `idle` leaves a connection open after its reply, as a server keeps one
  /// for the next request, until the client ends it.
  TLSServer(const std::string& name, std::string reply, bool offerHTTP2 = false, bool idle = false)
      : reply_(std::move(reply)), http2_(offerHTTP2), idle_(idle) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    EXPECT_EQ(SSL_CTX_use_certificate_file(ctx_, (kTLSFixtures + name + ".pem").c_str(), SSL_FILETYPE_PEM), 1);
    EXPECT_EQ(SSL_CTX_use_PrivateKey_file(ctx_, (kTLSFixtures + name + ".key").c_str(), SSL_FILETYPE_PEM), 1);
    if (http2_) {
      SSL_CTX_set_alpn_select_cb(
          ctx_,
          [](SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in, unsigned int inlen,
             void*) {
            static const unsigned char kH2[] = "\x02h2";
            return SSL_select_next_proto(const_cast<unsigned char**>(out), outlen, kH2, sizeof kH2 - 1, in, inlen) ==
                           OPENSSL_NPN_NEGOTIATED
                       ? SSL_TLSEXT_ERR_OK
                       : SSL_TLSEXT_ERR_NOACK;
          },
          nullptr);
    }
    fd_ = listenOnLoopback(port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~TLSServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
    SSL_CTX_free(ctx_);
  }
  TLSServer(const TLSServer&) = delete;
  TLSServer& operator=(const TLSServer&) = delete;
  int port() const { return port_; }
  /// Requests answered after a completed handshake, over HTTP/2 where it
  /// was offered.
  int answered() const { return answered_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int conn = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, conn);
      const bool answered = SSL_accept(ssl) == 1 && (http2_ ? http2::serve(ssl, reply_, idle_) : readTLSRequest(ssl));
      if (answered) {
        if (!http2_) SSL_write(ssl, reply_.data(), static_cast<int>(reply_.size()));
        answered_++;
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      if (answered) lingerUntilClosed(conn);
      close(conn);
    }
  }

  // What the client sent after its request (an HTTP/2 client's
  // acknowledgements) and was never read would make close() reset the
  // connection, and a reset may overtake the reply: the write side is shut
  // and the rest read until the client closes, a second at most.
  static void lingerUntilClosed(int conn) {
    shutdown(conn, SHUT_WR);
    char buf[4096];
    for (pollfd p{conn, POLLIN, 0}; poll(&p, 1, 1000) > 0 && read(conn, buf, sizeof buf) > 0;) {
    }
  }

  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  int port_ = 0;
  std::string reply_;
  bool http2_;
  bool idle_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
};

}  // namespace bvtest
