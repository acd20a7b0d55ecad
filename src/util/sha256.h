#pragma once
// SHA-256 (FIPS 180-4). Small enough to carry, so no crypto library is
// linked or loaded for the two digests the program takes.
#include <array>
#include <cstdint>
#include <string_view>

namespace util {

using SHA256Digest = std::array<uint8_t, 32>;

SHA256Digest sha256(std::string_view data);

}  // namespace util
