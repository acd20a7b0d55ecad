// The proof key of the browser login: a random verifier and its S256 challenge.


#include "cmd/auth.h"
#include "util/random.h"
#include "util/sha256.h"

namespace cmd {

// Unpadded base64url. Each full group of 3 bytes gives 4 characters, and a leftover 1 or 2 bytes
// gives 2 or 3 characters. The reserve is that exact length, e.g. 64 characters for 48 bytes.
std::string base64URL(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    for (int shift : {18, 12, 6, 0}) out += alphabet[(n >> shift) & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t n = at(i) << 16;
    if (rest == 2) n |= at(i + 1) << 8;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    if (rest == 2) out += alphabet[(n >> 6) & 63];
  }
  return out;
}

util::Result<std::string> generateVerifier() {
  // 48 random bytes are 16 full groups, so the verifier is 64 characters with no tail.
  unsigned char raw[48];
  if (auto s = util::randomBytes(raw, sizeof raw); !s) return util::Error{s.error()};
  return base64URL(std::string_view(reinterpret_cast<const char*>(raw), sizeof raw));
}

// The 32-byte SHA-256 digest encodes to 43 characters: ten full groups plus a 2-byte tail.
std::string s256Challenge(std::string_view verifier) {
  util::Sha256Digest digest = util::sha256(verifier);
  return base64URL(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace cmd
