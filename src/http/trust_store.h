#pragma once
// Where HTTPS requests verify certificates from. OpenSSL 3 reads a CA
// bundle whole, every certificate of it parsed on every transfer (some 20 ms
// for Debian's); from a directory of hash links it reads only the
// certificates a chain names.
#include <string>

namespace http {

struct TrustStore {
  bool chosen = false;  // false: libcurl's own defaults
  std::string file;     // empty: no bundle
  std::string dir;      // empty: no directory
};

/// SSL_CERT_FILE and SSL_CERT_DIR when either is set; else the system's CA
/// directory (`systemDir`, the one libcurl was built with, or Debian's when
/// null) when it holds OpenSSL's hash links; else nothing chosen.
TrustStore findTrustStore(const char* systemDir);

}  // namespace http
