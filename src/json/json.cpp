#include "json/json.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <system_error>
#include <unordered_map>

#include "text/text.h"

namespace json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendU4(std::string& out, unsigned v) {
  out += "\\u";
  out += kHex[(v >> 12) & 0xF];
  out += kHex[(v >> 8) & 0xF];
  out += kHex[(v >> 4) & 0xF];
  out += kHex[v & 0xF];
}

// ---------------------------------------------------------------- encoding

void encodeValue(std::string& out, const Value& v, const EncodeOptions& opts, int level);

void newline(std::string& out, const EncodeOptions& opts, int level) {
  out += '\n';
  out.append(static_cast<size_t>(opts.indent) * level, ' ');
}

void encodeArray(std::string& out, const Array& a, const EncodeOptions& opts, int level) {
  if (a.empty()) {
    out += "[]";
    return;
  }
  out += '[';
  for (size_t i = 0; i < a.size(); i++) {
    if (i > 0) out += ',';
    if (opts.indent > 0) newline(out, opts, level + 1);
    encodeValue(out, a[i], opts, level + 1);
  }
  if (opts.indent > 0) newline(out, opts, level);
  out += ']';
}

void encodeObject(std::string& out, const Object& o, const EncodeOptions& opts, int level) {
  if (o.empty()) {
    out += "{}";
    return;
  }
  using Member = std::pair<std::string, Value>;
  std::vector<const Member*> members;
  members.reserve(o.members.size());
  for (const Member& m : o.members) members.push_back(&m);
  if (!o.ordered) {
    std::sort(members.begin(), members.end(),
              [](const Member* a, const Member* b) { return a->first < b->first; });
  }
  out += '{';
  for (size_t i = 0; i < members.size(); i++) {
    if (i > 0) out += ',';
    if (opts.indent > 0) newline(out, opts, level + 1);
    appendQuoted(out, members[i]->first, opts.escapeHTML);
    out += opts.indent > 0 ? ": " : ":";
    encodeValue(out, members[i]->second, opts, level + 1);
  }
  if (opts.indent > 0) newline(out, opts, level);
  out += '}';
}

void encodeValue(std::string& out, const Value& v, const EncodeOptions& opts, int level) {
  switch (v.type()) {
    case Value::Type::Null:
      out += "null";
      break;
    case Value::Type::Bool:
      out += v.asBool() ? "true" : "false";
      break;
    case Value::Type::Number:
      out += v.numberText();
      break;
    case Value::Type::String:
      appendQuoted(out, v.asString(), opts.escapeHTML);
      break;
    case Value::Type::Array:
      encodeArray(out, v.asArray(), opts, level);
      break;
    case Value::Type::Object:
      encodeObject(out, v.asObject(), opts, level);
      break;
  }
}

// ---------------------------------------------------------------- decoding

// Members above which an object gets a key index while it is decoded, so a
// large object is not quadratic in its duplicate-key checks.
constexpr size_t kIndexThreshold = 16;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

class Decoder {
 public:
  explicit Decoder(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  Decoded run() {
    Decoded d;
    Value v;
    skipSpace();
    if (!parseValue(v, 0)) {
      d.error = std::move(err_);
      return d;
    }
    skipSpace();
    if (p_ != end_) {
      fail("after top-level value");
      d.error = std::move(err_);
      return d;
    }
    d.value = std::move(v);
    return d;
  }

 private:
  const char* p_;
  const char* end_;
  std::string err_;

  // Records an error at the current byte; always returns false.
  bool fail(const char* context) {
    if (p_ == end_) {
      err_ = "unexpected end of JSON input";
    } else {
      err_ = "invalid character " + text::quoteRune(static_cast<unsigned char>(*p_)) + " " + context;
    }
    return false;
  }

  void skipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) p_++;
  }

  bool parseValue(Value& out, int depth) {
    if (p_ == end_) return fail("");
    switch (*p_) {
      case '{':
        return parseObject(out, depth + 1);
      case '[':
        return parseArray(out, depth + 1);
      case '"': {
        std::string s;
        if (!parseString(s)) return false;
        out = Value(std::move(s));
        return true;
      }
      case 't':
        return parseLiteral("true", out, Value(true));
      case 'f':
        return parseLiteral("false", out, Value(false));
      case 'n':
        return parseLiteral("null", out, Value());
      default:
        if (*p_ == '-' || isDigit(*p_)) return parseNumber(out);
        return fail("looking for beginning of value");
    }
  }

  bool parseLiteral(std::string_view word, Value& out, Value v) {
    p_++;
    for (size_t i = 1; i < word.size(); i++, p_++) {
      if (p_ == end_ || *p_ != word[i]) {
        std::string context = "in literal " + std::string(word) + " (expecting '" + word[i] + "')";
        return fail(context.c_str());
      }
    }
    out = std::move(v);
    return true;
  }

  bool parseNumber(Value& out) {
    const char* start = p_;
    if (*p_ == '-') {
      p_++;
      if (p_ == end_ || !isDigit(*p_)) return fail("in numeric literal");
    }
    if (*p_ == '0') {
      p_++;
    } else {
      while (p_ != end_ && isDigit(*p_)) p_++;
    }
    if (p_ != end_ && *p_ == '.') {
      p_++;
      if (p_ == end_ || !isDigit(*p_)) return fail("after decimal point in numeric literal");
      while (p_ != end_ && isDigit(*p_)) p_++;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      p_++;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) p_++;
      if (p_ == end_ || !isDigit(*p_)) return fail("in exponent of numeric literal");
      while (p_ != end_ && isDigit(*p_)) p_++;
    }
    out = Value(Number{std::string(start, p_)});
    return true;
  }

  // Four hex digits after "\u" at p_; -1 when they are not all there.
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

  bool parseEscape(std::string& out) {
    p_++;  // the backslash
    if (p_ == end_) return fail("");
    char c = *p_;
    switch (c) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        p_++;
        for (int i = 0; i < 4; i++, p_++) {
          if (p_ == end_ || text::hexDigit(*p_) < 0) return fail("in \\u hexadecimal character escape");
        }
        uint32_t r = static_cast<uint32_t>(peekU4(p_ - 6));
        if (r >= 0xD800 && r < 0xE000) {
          // A high surrogate followed by an escaped low one is a pair;
          // anything else is a lone surrogate and reads as U+FFFD.
          int lo = peekU4(p_);
          if (r < 0xDC00 && lo >= 0xDC00 && lo < 0xE000) {
            r = 0x10000 + ((r - 0xD800) << 10) + (static_cast<uint32_t>(lo) - 0xDC00);
            p_ += 6;
          } else {
            r = 0xFFFD;
          }
        }
        text::appendUTF8(out, r);
        return true;
      }
      default:
        return fail("in string escape code");
    }
    p_++;
    return true;
  }

  bool parseString(std::string& out) {
    p_++;  // the opening quote
    for (;;) {
      const char* run = p_;
      while (p_ != end_) {
        unsigned char c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        p_++;
      }
      out.append(run, p_);
      if (p_ == end_) return fail("");
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        p_++;
        return true;
      }
      if (c == '\\') {
        if (!parseEscape(out)) return false;
      } else if (c < 0x20) {
        return fail("in string literal");
      } else {
        // A malformed byte reads as U+FFFD.
        size_t n = 0;
        text::appendUTF8(out, text::decodeRune(std::string_view(p_, end_ - p_), n));
        p_ += n;
      }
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
    if (p_ != end_ && *p_ == close) {
      p_++;
      done = true;
      return true;
    }
    if (p_ == end_ || *p_ != ',') return fail(context);
    p_++;
    skipSpace();
    return true;
  }

  bool parseArray(Value& out, int depth) {
    if (!enter(depth)) return false;
    out = Value::array();
    Array& a = out.asArray();
    bool done = p_ != end_ && *p_ == ']';
    if (done) p_++;
    while (!done) {
      a.emplace_back();
      if (!parseValue(a.back(), depth) || !next(']', "after array element", done)) return false;
    }
    return true;
  }

  bool parseObject(Value& out, int depth) {
    if (!enter(depth)) return false;
    out = Value::object();
    auto& members = out.asObject().members;
    bool done = p_ != end_ && *p_ == '}';
    if (done) p_++;
    std::unordered_map<std::string, size_t> index;
    while (!done) {
      if (p_ == end_ || *p_ != '"') return fail("looking for beginning of object key string");
      std::string key;
      if (!parseString(key)) return false;
      skipSpace();
      if (p_ == end_ || *p_ != ':') return fail("after object key");
      p_++;
      skipSpace();

      // A repeated key keeps its first position and takes the last value.
      size_t slot = members.size();
      if (index.empty()) {
        for (size_t i = 0; i < members.size(); i++) {
          if (members[i].first == key) {
            slot = i;
            break;
          }
        }
      } else if (auto it = index.find(key); it != index.end()) {
        slot = it->second;
      }
      if (slot == members.size()) {
        if (!index.empty()) {
          index.emplace(key, slot);
        } else if (members.size() == kIndexThreshold) {
          for (size_t i = 0; i < members.size(); i++) index.emplace(members[i].first, i);
          index.emplace(key, slot);
        }
        members.emplace_back(std::move(key), Value());
      } else {
        members[slot].second = Value();
      }
      if (!parseValue(members[slot].second, depth) ||
          !next('}', "after object key:value pair", done)) {
        return false;
      }
    }
    return true;
  }
};

}  // namespace

// ---------------------------------------------------------------- Object

Value& Object::set(std::string key, Value v) {
  if (Value* existing = find(key)) {
    *existing = std::move(v);
    return *existing;
  }
  members.emplace_back(std::move(key), std::move(v));
  return members.back().second;
}

const Value* Object::find(std::string_view key) const {
  for (const auto& m : members) {
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

Value* Object::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Object*>(this)->find(key));
}

// ---------------------------------------------------------------- Value

Value::Value(int64_t i) : v_(Number{std::to_string(i)}) {}

Value::Value(double d) : v_(std::monostate{}) {
  // NaN and the infinities have no JSON form; they are kept as null rather
  // than producing text no decoder accepts.
  if (std::isfinite(d)) v_ = Number{formatNumber(d)};
}

double Value::asDouble() const {
  const std::string& t = numberText();
  // The text is a JSON number, which strtod reads alike in the "C" locale
  // the program keeps; beyond the double range it gives zero or an infinity
  // with the literal's sign.
  return std::strtod(t.c_str(), nullptr);
}

std::optional<int64_t> Value::asInt64() const {
  const std::string& t = numberText();
  if (t.find_first_of(".eE") != std::string::npos) return std::nullopt;
  int64_t i = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), i);
  if (ec != std::errc() || ptr != t.data() + t.size()) return std::nullopt;
  return i;
}

const Value* Value::find(std::string_view key) const {
  if (!isObject()) return nullptr;
  return asObject().find(key);
}

std::string Value::str(std::string_view key) const {
  const Value* v = find(key);
  if (v == nullptr || !v->isString()) return {};
  return v->asString();
}

// ---------------------------------------------------------------- free functions

void appendQuoted(std::string& out, std::string_view s, bool escapeHTML) {
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    // Copy the run of plain ASCII in one go.
    size_t run = i;
    while (run < n && b[run] >= 0x20 && b[run] < 0x80 && b[run] != '"' && b[run] != '\\' &&
           !(escapeHTML && (b[run] == '<' || b[run] == '>' || b[run] == '&'))) {
      run++;
    }
    out.append(s.data() + i, run - i);
    i = run;
    if (i == n) break;

    unsigned char c = b[i];
    if (c >= 0x80) {
      size_t start = i;
      bool ok = false;
      char32_t r = text::decodeRune(s, i, &ok);
      if (!ok) {
        out += "\\ufffd";
      } else if (r == 0x2028 || r == 0x2029) {
        appendU4(out, r);
      } else {
        out.append(s.data() + start, i - start);
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default: appendU4(out, c);  // other controls and, here, "<", ">", "&"
    }
    i++;
  }
  out += '"';
}

std::string formatNumber(double d) {
  if (!std::isfinite(d)) return "null";
  text::Decimal dec = text::shortestDecimal(d);
  double a = std::fabs(d);
  if (a == 0 || (a >= 1e-6 && a < 1e21)) return text::fixedLayout(dec);
  return text::exponentLayout(dec, 1);  // 1e-7, 1e+21
}

std::string encode(const Value& v, const EncodeOptions& opts) {
  std::string out;
  encodeValue(out, v, opts, 0);
  return out;
}

Decoded decode(std::string_view text) { return Decoder(text).run(); }

}  // namespace json
