#pragma once
// One HTTP request read over TLS, for the small TLS servers of the tests
// (tls_server.h) and of the benchmark.
#include <openssl/ssl.h>

#include <cstdlib>
#include <string>

namespace bvtest {

/// Reads the head, then as many body bytes as it announces; false when the
/// peer ends the connection first.
inline bool readTLSRequest(SSL* ssl) {
  std::string in;
  char buf[16384];
  for (;;) {
    size_t head = in.find("\r\n\r\n");
    if (head != std::string::npos) {
      size_t length = 0;
      size_t at = in.find("\r\nContent-Length:");
      if (at == std::string::npos) at = in.find("\r\ncontent-length:");
      if (at != std::string::npos && at < head) length = std::strtoul(in.c_str() + at + 17, nullptr, 10);
      if (in.size() >= head + 4 + length) return true;
    }
    int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) return false;
    in.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace bvtest
