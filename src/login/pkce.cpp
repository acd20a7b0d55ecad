// The proof key of the browser login: a random verifier and its S256 challenge.
#include "login/pkce.h"

#include "util/base64.h"
#include "util/random.h"
#include "util/sha256.h"

namespace login {

util::Result<std::string> generateVerifier() {
  unsigned char raw[48];
  if (auto s = util::randomBytes(raw, sizeof raw); !s) return util::Error{s.error()};
  return util::base64URLEncode(std::string_view(reinterpret_cast<const char*>(raw), sizeof raw));
}

std::string s256Challenge(std::string_view verifier) {
  util::SHA256Digest digest = util::sha256(verifier);
  return util::base64URLEncode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace login
