/*
 * Encodes bytes as Base64 in either of two alphabets and decodes the padded standard form. encode
 * packs each three bytes into 24 bits and emits four 6-bit symbols. A one- or two-byte tail gives
 * two or three symbols, with optional "=" padding. base64Decode first converts whole four-symbol
 * quanta straight into preallocated room and stops at the first quantum holding any byte outside
 * the alphabet. It then trims the output and goes on one quantum at a time, skipping CR and LF,
 * accepting padding only at the very end, and reporting an offset through corrupt.
 */
#include "util/base64.h"

#include <array>
#include <cstdint>

#include "util/room.h"

namespace util {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xff;

// Maps each byte to its 6-bit value, or kInvalid for bytes outside the alphabet; built at compile
// time so decoding costs one lookup per byte.
constexpr std::array<uint8_t, 256> decodeTable() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  return t;
}
constexpr std::array<uint8_t, 256> kDecode = decodeTable();

bool isNewline(char c) { return c == '\n' || c == '\r'; }

Error corrupt(size_t at) { return Error{"illegal base64 data at input byte " + std::to_string(at)}; }

}  // namespace

namespace {

constexpr char kURLAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::string_view data, const char* alphabet, bool pad) {
  std::string out;
  // Four symbols per started group of three bytes, the padded length; e.g. 5 bytes reserve 8.
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    uint32_t v = static_cast<uint8_t>(data[i]) << 16 | static_cast<uint8_t>(data[i + 1]) << 8 |
                 static_cast<uint8_t>(data[i + 2]);
    out += alphabet[v >> 18 & 63];
    out += alphabet[v >> 12 & 63];
    out += alphabet[v >> 6 & 63];
    out += alphabet[v & 63];
  }
  size_t rest = data.size() - i;
  // One leftover byte yields two symbols plus "==", two leftover bytes three symbols plus "=".
  if (rest > 0) {
    uint32_t v = static_cast<uint8_t>(data[i]) << 16;
    if (rest == 2) v |= static_cast<uint8_t>(data[i + 1]) << 8;
    out += alphabet[v >> 18 & 63];
    out += alphabet[v >> 12 & 63];
    if (rest == 2) out += alphabet[v >> 6 & 63];
    if (pad) out.append(rest == 2 ? 1 : 2, '=');
  }
  return out;
}

}  // namespace

std::string base64Encode(std::string_view data) { return encode(data, kAlphabet, true); }

std::string base64URLEncode(std::string_view data) { return encode(data, kURLAlphabet, false); }

Result<std::string> base64Decode(std::string_view in) {
  // Whole quanta of four symbols are decoded straight into the room the
  // longest result needs; from the first byte that needs care (a newline,
  // padding, an error, the tail), one quantum at a time.
  std::string out;
  // in.size() / 4 * 3 is the most the fast pass can write; e.g. 10 input bytes give room for 6.
  reserveRoom(out, in.size() / 4 * 3);
  out.resize(in.size() / 4 * 3);
  char* o = out.data();
  size_t si = 0;
  for (; si + 4 <= in.size(); si += 4, o += 3) {
    uint8_t a = kDecode[static_cast<uint8_t>(in[si])], b = kDecode[static_cast<uint8_t>(in[si + 1])],
            c = kDecode[static_cast<uint8_t>(in[si + 2])], d = kDecode[static_cast<uint8_t>(in[si + 3])];
    // Valid values are below 64, so an invalid symbol, a newline or "=" pushes the OR to 64 or
    // more; that quantum is left unread at si for the careful loop.
    if ((a | b | c | d) >= 64) break;
    uint32_t v = uint32_t{a} << 18 | uint32_t{b} << 12 | uint32_t{c} << 6 | d;
    o[0] = static_cast<char>(v >> 16);
    o[1] = static_cast<char>(v >> 8 & 0xff);
    o[2] = static_cast<char>(v & 0xff);
  }
  // Drops the unused room, so the careful loop appends after the last decoded byte.
  out.resize(static_cast<size_t>(o - out.data()));
  for (;;) {
    // One quantum: up to four symbols, newlines skipped.
    uint8_t sym[4] = {};
    size_t have = 0;
    bool end = false;
    while (have < 4) {
      if (si == in.size()) {
        // Input that ends on a quantum boundary is complete.
        if (have == 0) return out;
        return corrupt(si - have);  // unpadded tail
      }
      char c = in[si++];
      uint8_t v = kDecode[static_cast<uint8_t>(c)];
      if (v != kInvalid) {
        sym[have++] = v;
        continue;
      }
      if (isNewline(c)) continue;
      // "=" may only follow two or three symbols; any other non-alphabet byte is reported at its
      // own offset.
      if (c != '=' || have < 2) return corrupt(si - 1);
      // With two symbols, a second "=" must follow, newlines allowed in between.
      if (have == 2) {  // "==" expected: find the second "="
        while (si < in.size() && isNewline(in[si])) ++si;
        if (si == in.size()) return corrupt(in.size());
        if (in[si] != '=') return corrupt(si - 1);
        ++si;
      }
      while (si < in.size() && isNewline(in[si])) ++si;
      if (si < in.size()) return corrupt(si);  // data after the padding
      end = true;
      break;
    }
    // Missing symbols stay zero; two symbols yield one byte and three yield two, e.g. "QQ=="
    // decodes to one byte.
    uint32_t v = uint32_t{sym[0]} << 18 | uint32_t{sym[1]} << 12 | uint32_t{sym[2]} << 6 | sym[3];
    out += static_cast<char>(v >> 16);
    if (have >= 3) out += static_cast<char>(v >> 8 & 0xff);
    if (have == 4) out += static_cast<char>(v & 0xff);
    if (end) return out;
  }
}

}  // namespace util
