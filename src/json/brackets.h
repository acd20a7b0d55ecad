#pragma once
// Passing over an array or object by its brackets alone, 64 bytes at a
// time: the quotes that open and close strings are told from escaped ones
// by the backslashes before them, and the brackets outside strings are
// counted. Nothing else is checked, so in a text that is not JSON the end
// found may be anywhere.
#include <bit>
#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace json::detail {

/// Bit i of each mask stands for byte i of a block of 64.
struct BlockMasks {
  uint64_t quotes = 0;
  uint64_t backslashes = 0;
  uint64_t opens = 0;   // "[" and "{"
  uint64_t closes = 0;  // "]" and "}"
};

/// The masks of the 64 bytes at `p`, a byte at a time.
inline BlockMasks blockMasksPortable(const char* p) {
  BlockMasks m;
  for (int i = 0; i < 64; i++) {
    const uint64_t bit = uint64_t{1} << i;
    switch (p[i]) {
      case '"': m.quotes |= bit; break;
      case '\\': m.backslashes |= bit; break;
      case '[':
      case '{': m.opens |= bit; break;
      case ']':
      case '}': m.closes |= bit; break;
      default: break;
    }
  }
  return m;
}

/// The masks of the 64 bytes at `p`.
inline BlockMasks blockMasks(const char* p) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  // "[" and "]" are "{" and "}" without the 0x20 bit; no other byte folds
  // onto either.
  const __m128i fold = _mm_set1_epi8(0x20);
  const __m128i open = _mm_set1_epi8('{');
  const __m128i close = _mm_set1_epi8('}');
  auto bits = [](__m128i hits, int at) { return uint64_t(unsigned(_mm_movemask_epi8(hits))) << at; };
  BlockMasks m;
  for (int at = 0; at < 64; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    const __m128i folded = _mm_or_si128(v, fold);
    m.quotes |= bits(_mm_cmpeq_epi8(v, quote), at);
    m.backslashes |= bits(_mm_cmpeq_epi8(v, backslash), at);
    m.opens |= bits(_mm_cmpeq_epi8(folded, open), at);
    m.closes |= bits(_mm_cmpeq_epi8(folded, close), at);
  }
  return m;
#else
  return blockMasksPortable(p);
#endif
}

/// The bytes a backslash escapes: each right after a run of backslashes of
/// odd length. `carry` is 1 when the block's first byte is escaped by the
/// run the previous block ended with; it is set for the next block.
inline uint64_t escapedBytes(uint64_t backslashes, uint64_t& carry) {
  constexpr uint64_t kEven = 0x5555555555555555;  // the bits at even offsets
  const uint64_t first = carry;
  backslashes &= ~first;  // an escaped backslash begins no run
  const uint64_t starts = backslashes & ~(backslashes << 1);
  // A run's first bit added to the run carries to the byte after it.
  uint64_t afterEven = 0, afterOdd = 0;
  __builtin_add_overflow(backslashes, starts & kEven, &afterEven);
  const bool oddRunAtEnd = __builtin_add_overflow(backslashes, starts & ~kEven, &afterOdd);
  afterEven &= ~backslashes;
  afterOdd &= ~backslashes;
  // A run of odd length from an even offset ends before an odd one, and
  // the other way round; a run reaching the block's end from an odd offset
  // escapes the next block's first byte.
  carry = oddRunAtEnd ? 1 : 0;
  return (afterEven & ~kEven) | (afterOdd & kEven) | first;
}

/// Each bit set from an opening quote up to (not including) its closing one.
inline uint64_t prefixXor(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

/// Follows an array or object from its opening bracket, block by block.
class BracketScan {
 public:
  /// Reads the next 64 bytes (the first block begins with the opening
  /// bracket): the offset just past the bracket that closes the container,
  /// or 0 when it is not among them.
  size_t block(const char* p) {
    const BlockMasks m = blockMasks(p);
    const uint64_t escaped = escapedBytes(m.backslashes, escapeCarry_);
    const uint64_t inString = prefixXor(m.quotes & ~escaped) ^ stringCarry_;
    stringCarry_ = static_cast<uint64_t>(static_cast<int64_t>(inString) >> 63);
    const uint64_t opens = m.opens & ~inString;
    const uint64_t closes = m.closes & ~inString;
    const size_t closing = static_cast<size_t>(std::popcount(closes));
    if (closing < depth_) {
      depth_ += static_cast<size_t>(std::popcount(opens));
      depth_ -= closing;
      return 0;
    }
    for (uint64_t marks = opens | closes; marks != 0; marks &= marks - 1) {
      const int i = std::countr_zero(marks);
      if ((opens >> i) & 1) {
        depth_++;
      } else if (--depth_ == 0) {
        return static_cast<size_t>(i) + 1;
      }
    }
    return 0;
  }

 private:
  size_t depth_ = 0;
  uint64_t escapeCarry_ = 0;
  uint64_t stringCarry_ = 0;  // all ones while a string runs on
};

}  // namespace json::detail
