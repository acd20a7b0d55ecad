/*
 * Checks the SHA-256 function against fixed digests: the standard short messages, a million-byte
 * input, and lengths on either side of the points where the padding needs one more block. Each
 * digest is turned into lowercase hex before it is compared, so a failure prints readably and
 * names the input's size.
 */
#include "util/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Two hex digits per byte, high nibble first. For example, byte 0x3a gives 3 and then a.
std::string hex(const util::SHA256Digest& d) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : d) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Bytes 0, 1, 2 and so on up to n-1. Every length used here is below 256, so no byte value
// repeats.
std::string counting(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) s += static_cast<char>(i);
  return s;
}

TEST(SHA256, Vectors) {
  // 55 bytes, plus 1 padding byte and 8 length bytes, fill one 64-byte block exactly, while 56
  // bytes spill into a second block. 63 and 64 sit at the block's own edge, and 119 and 120 repeat
  // the 55/56 split at two blocks (119 + 1 + 8 = 128).
  const std::pair<std::string, const char*> cases[] = {
      // FIPS 180-4 examples.
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Around the block size, where the padding takes one block or two.
      {counting(55), "463eb28e72f82e0a96c0a4cc53690c571281131f672aa229e0d45ae59b598b59"},
      {counting(56), "da2ae4d6b36748f2a318f23e7ab1dfdf45acdc9d049bd80e59de82a60895f562"},
      {counting(63), "29af2686fd53374a36b0846694cc342177e428d1647515f078784d69cdb9e488"},
      {counting(64), "fdeab9acf3710362bd2658cdc9a29e8f9c757fcf9811603a8c447cd1d9151108"},
      {counting(119), "da18797ed7c3a777f0847f429724a2d8cd5138e6ed2895c3fa1a6d39d18f7ec6"},
      {counting(120), "f52b23db1fbb6ded89ef42a23ce0c8922c45f25c50b568a93bf1c075420bbb7c"},
  };
  // A failure prints the input's size, since the inputs can be long or unprintable.
  for (const auto& [input, want] : cases) EXPECT_EQ(hex(util::sha256(input)), want) << input.size() << " bytes";
}

}  // namespace
