#pragma once
// The one JSON reader behind `decode` and `locate`: a recursive descent over
// the text that hands what it reads to a consumer. Both consumers share every
// rule (white space, numbers, escapes, nesting limit, trailing bytes) and
// every message, so a document one accepts the other accepts too.
//
// A consumer supplies:
//   Slot                        where one value goes
//   ValueText / KeyText         sinks for string contents (see below)
//   ValueText valueText()       a sink for a string value
//   void string(Slot&, ValueText&&), number(Slot&, const char* b, const char* e),
//        boolean(Slot&, bool), null(Slot&)
//   Arr array(Slot&)            an array begins; Slot& element(Arr&) before each element
//   Obj object(Slot&, int depth)  an object begins (depth 1: the top level)
//   KeyText keyText(Obj&)       a sink for the next key
//   Slot& member(Obj&, KeyText&&)  where the member's value goes
//   void memberDone(Obj&, Slot&, const char* begin, const char* end)  after it,
//        with the value's text
// and may supply
//   bool keeps(int depth)       false when an array or object that opens at
//        `depth` need not be handed over: it is then read (by the same rules)
//        with nothing handed over at all, which is faster.
//   bool passesOver()           true when such an array or object need not
//        even be checked: it is then passed over by its brackets alone
//        (brackets.h), faster still.
// A text sink has append(const char* b, const char* e) and rune(char32_t),
// and kUTF8: whether bytes above ASCII are decoded (malformed ones become
// U+FFFD) or passed through as they are.
//
// A source says whether the text goes on past its current end:
// bool more(const char*& end) moves `end` further and returns true, or
// returns false when the text ends there. The text's bytes never move.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/brackets.h"
#include "json/json.h"
#include "text/text.h"

namespace json::detail {

// Eight bytes at a time: a mask whose lowest set bit marks the first byte
// (in memory order) that is a quote, a backslash or a control character, or
// (with `high`) at or above 0x80, or (with `html`) one of "<", ">" and "&".
// Bits above the lowest may be false alarms; the lowest never is.
inline uint64_t wordNeedsCare(uint64_t w, bool high, bool html) {
  constexpr uint64_t kOnes = ~uint64_t{0} / 255;
  constexpr uint64_t kTop = kOnes * 0x80;
  auto zeroByte = [](uint64_t x) { return (x - kOnes) & ~x & kTop; };
  uint64_t hits = zeroByte(w ^ (kOnes * '"')) | zeroByte(w ^ (kOnes * '\\')) | ((w - kOnes * 0x20) & ~w & kTop);
  if (high) hits |= w & kTop;
  if (html) hits |= zeroByte(w ^ (kOnes * '<')) | zeroByte(w ^ (kOnes * '>')) | zeroByte(w ^ (kOnes * '&'));
  return hits;
}

inline bool byteNeedsCare(unsigned char c, bool high, bool html) {
  return c == '"' || c == '\\' || c < 0x20 || (high && c >= 0x80) || (html && (c == '<' || c == '>' || c == '&'));
}

/// The first byte from `p` that needs care (see wordNeedsCare); `end` if none.
inline const char* plainRun(const char* p, const char* end, bool high, bool html = false) {
#if defined(__SSE2__)
  // Sixteen bytes at a time where the machine has them (every x86-64 does).
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash));
    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(_mm_min_epu8(v, control), v));  // below 0x20
    if (html) {
      hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
      hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
      hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
    }
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (high) mask |= static_cast<unsigned>(_mm_movemask_epi8(v));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (uint64_t hits = wordNeedsCare(w, high, html)) {
      if constexpr (std::endian::native == std::endian::little) return p + (std::countr_zero(hits) >> 3);
      break;
    }
    p += 8;
  }
  while (p != end && !byteNeedsCare(static_cast<unsigned char>(*p), high, html)) p++;
  return p;
}

/// A text sink that keeps nothing.
struct Discard {
  static constexpr bool kUTF8 = false;
  void append(const char*, const char*) {}
  void rune(char32_t) {}
};

/// A consumer that keeps nothing: the reader of what another consumer does
/// not keep.
struct Skim {
  struct Slot {};
  using ValueText = Discard;
  using KeyText = Discard;
  struct Obj {};
  ValueText valueText() { return {}; }
  void string(Slot&, ValueText&&) {}
  void number(Slot&, const char*, const char*) {}
  void boolean(Slot&, bool) {}
  void null(Slot&) {}
  Slot* array(Slot& s) { return &s; }
  Slot& element(Slot* s) { return *s; }
  Obj object(Slot&, int) { return {}; }
  KeyText keyText(Obj&) { return {}; }
  Slot& member(Obj&, KeyText&&) { return slot; }
  void memberDone(Obj&, Slot&, const char*, const char*) {}
  Slot slot;
};

/// A text sink into a std::string.
struct Append {
  static constexpr bool kUTF8 = true;
  std::string text;
  void append(const char* b, const char* e) { text.append(b, static_cast<size_t>(e - b)); }
  void rune(char32_t r) { text::appendUTF8(text, r); }
};

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// A text that is all there: the reader's tests of its end are those of a
/// plain buffer.
struct WholeText {
  static constexpr bool more(const char*&) { return false; }
};

template <class Consumer, class Source = WholeText>
class Parser {
  using Slot = typename Consumer::Slot;
  template <class, class>
  friend class Parser;

 public:
  Parser(std::string_view text, Consumer& consumer, Source& source)
      : p_(text.data()), end_(text.data() + text.size()), c_(consumer), src_(source) {}
  Parser(std::string_view text, Consumer& consumer) requires std::is_same_v<Source, WholeText>
      : Parser(text, consumer, whole_) {}

  /// Reads the one value of the text into `out`; false with error().
  bool run(Slot& out) {
    skipSpace();
    if (!parseValue(out, 0)) return false;
    skipSpace();
    if (!atEnd()) return fail("after top-level value");
    return true;
  }

  std::string& error() { return err_; }

 private:
  const char* p_;
  const char* end_;
  Consumer& c_;
  static inline WholeText whole_;
  Source& src_;
  std::string err_;

  // At the end of the text: no byte at p_, and none to come.
  bool atEnd() { return p_ == end_ && !src_.more(end_); }

  // Makes `n` bytes from p_ readable, or as many as the text has.
  void need(size_t n) {
    while (static_cast<size_t>(end_ - p_) < n && src_.more(end_)) {
    }
  }

  // Records an error at the current byte; always returns false.
  bool fail(const char* context) {
    if (atEnd()) {
      err_ = "unexpected end of JSON input";
    } else {
      err_ = "invalid character " + text::quoteRune(static_cast<unsigned char>(*p_)) + " " + context;
    }
    return false;
  }

  void skipSpace() {
    // Most often the next byte is no white space at all, or one space
    // stands before a byte that is none.
    if (end_ - p_ >= 2) {
      if (static_cast<unsigned char>(p_[0]) > ' ') return;
      if (p_[0] == ' ' && static_cast<unsigned char>(p_[1]) > ' ') {
        p_++;
        return;
      }
    }
    while (!atEnd() && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) p_++;
  }

  bool parseValue(Slot& out, int depth) {
    if (atEnd()) return fail("");
    switch (*p_) {
      case '{':
        if (!keeps(depth + 1)) return skim(depth);
        return parseObject(out, depth + 1);
      case '[':
        if (!keeps(depth + 1)) return skim(depth);
        return parseArray(out, depth + 1);
      case '"': {
        auto text = c_.valueText();
        if (!parseString(text)) return false;
        c_.string(out, std::move(text));
        return true;
      }
      case 't':
        if (!parseLiteral("true")) return false;
        c_.boolean(out, true);
        return true;
      case 'f':
        if (!parseLiteral("false")) return false;
        c_.boolean(out, false);
        return true;
      case 'n':
        if (!parseLiteral("null")) return false;
        c_.null(out);
        return true;
      default:
        if (*p_ == '-' || isDigit(*p_)) return parseNumber(out);
        return fail("looking for beginning of value");
    }
  }

  bool keeps(int depth) {
    if constexpr (requires { c_.keeps(depth); }) {
      return c_.keeps(depth);
    } else {
      return true;
    }
  }

  // Reads the value at p_ (a member or element at `depth`) with a reader
  // that hands nothing over, then goes on after it.
  bool skim(int depth) {
    if constexpr (requires { c_.passesOver(); }) {
      if (c_.passesOver()) return passOver();
    }
    Skim none;
    Parser<Skim, Source> reader(std::string_view(p_, static_cast<size_t>(end_ - p_)), none, src_);
    Skim::Slot slot;
    const bool ok = reader.parseValue(slot, depth);
    p_ = reader.p_;
    end_ = reader.end_;
    if (!ok) err_ = std::move(reader.err_);
    return ok;
  }

  // Goes past the array or object at p_, found by its brackets alone.
  bool passOver() {
    BracketScan scan;
    for (;;) {
      need(64);
      const size_t have = static_cast<size_t>(end_ - p_);
      if (have >= 64) {
        if (size_t at = scan.block(p_)) {
          p_ += at;
          return true;
        }
        p_ += 64;
        continue;
      }
      // The text's last bytes, blanks after them.
      char last[64];
      std::memset(last, ' ', sizeof last);
      std::memcpy(last, p_, have);
      if (size_t at = scan.block(last)) {
        p_ += at;
        return true;
      }
      p_ = end_;
      return fail("");
    }
  }

  bool parseLiteral(std::string_view word) {
    need(word.size());
    if (static_cast<size_t>(end_ - p_) >= word.size() && std::memcmp(p_, word.data(), word.size()) == 0) {
      p_ += word.size();
      return true;
    }
    p_++;
    for (size_t i = 1; i < word.size(); i++, p_++) {
      if (atEnd() || *p_ != word[i]) {
        std::string context = "in literal " + std::string(word) + " (expecting '" + word[i] + "')";
        return fail(context.c_str());
      }
    }
    return true;
  }

  void digits() {
    while (!atEnd() && isDigit(*p_)) p_++;
  }

  bool parseNumber(Slot& out) {
    const char* start = p_;
    if (*p_ == '-') {
      p_++;
      if (atEnd() || !isDigit(*p_)) return fail("in numeric literal");
    }
    if (*p_ == '0') {
      p_++;
    } else {
      digits();
    }
    if (!atEnd() && *p_ == '.') {
      p_++;
      if (atEnd() || !isDigit(*p_)) return fail("after decimal point in numeric literal");
      digits();
    }
    if (!atEnd() && (*p_ == 'e' || *p_ == 'E')) {
      p_++;
      if (!atEnd() && (*p_ == '+' || *p_ == '-')) p_++;
      if (atEnd() || !isDigit(*p_)) return fail("in exponent of numeric literal");
      digits();
    }
    c_.number(out, start, p_);
    return true;
  }

  // Four hex digits after "\u" at q; -1 when they are not all there.
  int peekU4(const char* q) const {
    if (end_ - q < 6 || q[0] != '\\' || q[1] != 'u') return -1;
    int v = 0;
    for (int i = 2; i < 6; i++) {
      int d = text::hexDigit(q[i]);
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  }

  template <class Text>
  bool parseEscape(Text& out) {
    p_++;  // the backslash
    if (atEnd()) return fail("");
    char c = *p_;
    const char* one = nullptr;
    switch (c) {
      case '"': one = "\""; break;
      case '\\': one = "\\"; break;
      case '/': one = "/"; break;
      case 'b': one = "\b"; break;
      case 'f': one = "\f"; break;
      case 'n': one = "\n"; break;
      case 'r': one = "\r"; break;
      case 't': one = "\t"; break;
      case 'u': {
        p_++;
        uint32_t r = 0;
        for (int i = 0; i < 4; i++, p_++) {
          const int d = atEnd() ? -1 : text::hexDigit(*p_);
          if (d < 0) return fail("in \\u hexadecimal character escape");
          r = r * 16 + static_cast<uint32_t>(d);
        }
        if (r >= 0xD800 && r < 0xE000) {
          // A high surrogate followed by an escaped low one is a pair;
          // anything else is a lone surrogate and reads as U+FFFD.
          need(6);
          int lo = peekU4(p_);
          if (r < 0xDC00 && lo >= 0xDC00 && lo < 0xE000) {
            r = 0x10000 + ((r - 0xD800) << 10) + (static_cast<uint32_t>(lo) - 0xDC00);
            p_ += 6;
          } else {
            r = 0xFFFD;
          }
        }
        out.rune(r);
        return true;
      }
      default: return fail("in string escape code");
    }
    out.append(one, one + 1);
    p_++;
    return true;
  }

  // Most strings end at the first byte that needs care: that road is
  // inlined, the rest (escapes, bytes above ASCII, the end of the text so
  // far) is not.
  template <class Text>
  [[gnu::always_inline]] bool parseString(Text& out) {
    const char* run = ++p_;  // past the opening quote
    p_ = plainRun(p_, end_, Text::kUTF8);
    if (p_ != end_ && *p_ == '"') {
      out.append(run, p_);
      p_++;
      return true;
    }
    return stringRest(out, run);
  }

  // The string that began at `run` from p_ on.
  template <class Text>
  [[gnu::noinline]] bool stringRest(Text& out, const char* run) {
    for (;;) {
      p_ = plainRun(p_, end_, Text::kUTF8);
      if (p_ == end_) {
        if (src_.more(end_)) continue;
        out.append(run, p_);
        return fail("");
      }
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out.append(run, p_);
        p_++;
        return true;
      }
      // Without kUTF8 a byte above ASCII never stops the run.
      if (Text::kUTF8 && c >= 0x80) {
        // Well-formed UTF-8 stays in the run; a malformed byte reads as U+FFFD.
        size_t n = 0;
        bool ok = false;
        need(4);
        text::decodeRune(std::string_view(p_, end_ - p_), n, &ok);
        if (ok) {
          p_ += n;
          continue;
        }
        out.append(run, p_);
        out.rune(0xFFFD);
        run = ++p_;
        continue;
      }
      out.append(run, p_);
      if (c != '\\') return fail("in string literal");
      if (!parseEscape(out)) return false;
      run = p_;
    }
  }

  bool enter(int depth) {
    if (depth > kMaxDepth) return fail("exceeded max depth");
    p_++;
    skipSpace();
    return true;
  }

  // After an element or member: the closing bracket ends the container and
  // sets `done`, a comma asks for another.
  bool next(char close, const char* context, bool& done) {
    skipSpace();
    if (!atEnd() && *p_ == close) {
      p_++;
      done = true;
      return true;
    }
    if (atEnd() || *p_ != ',') return fail(context);
    p_++;
    skipSpace();
    return true;
  }

  bool parseArray(Slot& out, int depth) {
    if (!enter(depth)) return false;
    auto arr = c_.array(out);
    bool done = !atEnd() && *p_ == ']';
    if (done) p_++;
    while (!done) {
      if (!parseValue(c_.element(arr), depth) || !next(']', "after array element", done)) return false;
    }
    return true;
  }

  bool parseObject(Slot& out, int depth) {
    if (!enter(depth)) return false;
    auto obj = c_.object(out, depth);
    bool done = !atEnd() && *p_ == '}';
    if (done) p_++;
    while (!done) {
      if (atEnd() || *p_ != '"') return fail("looking for beginning of object key string");
      auto key = c_.keyText(obj);
      if (!parseString(key)) return false;
      skipSpace();
      if (atEnd() || *p_ != ':') return fail("after object key");
      p_++;
      skipSpace();
      Slot& member = c_.member(obj, std::move(key));
      const char* begin = p_;
      if (!parseValue(member, depth)) return false;
      c_.memberDone(obj, member, begin, p_);
      if (!next('}', "after object key:value pair", done)) return false;
    }
    return true;
  }
};

}  // namespace json::detail
