#include "json/json.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <system_error>
#include <unordered_map>

#include "json/parser.h"
#include "text/text.h"

namespace json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Where encoded text goes: into a string, or only counted, so that a large
// value can be given its exact room before it is written.
struct Into {
  std::string& s;
  void put(char c) { s += c; }
  void put(const char* p, size_t n) { s.append(p, n); }
  void put(std::string_view v) { s.append(v); }
};
struct Count {
  size_t n = 0;
  void put(char) { n++; }
  void put(const char*, size_t k) { n += k; }
  void put(std::string_view v) { n += v.size(); }
};

template <class Out>
void putU4(Out& out, unsigned v) {
  char u[6] = {'\\', 'u', kHex[(v >> 12) & 0xF], kHex[(v >> 8) & 0xF], kHex[(v >> 4) & 0xF], kHex[v & 0xF]};
  out.put(u, 6);
}

template <class Out>
void putQuoted(Out& out, std::string_view s, bool escapeHTML) {
  out.put('"');
  const char* p = s.data();
  const char* end = p + s.size();
  const char* run = p;
  for (;;) {
    // Plain bytes and well-formed UTF-8 other than U+2028 and U+2029 are
    // copied in runs.
    p = detail::plainRun(p, end, true, escapeHTML);
    if (p == end) break;
    auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
      size_t n = 0;
      bool ok = false;
      char32_t r = text::decodeRune(std::string_view(p, static_cast<size_t>(end - p)), n, &ok);
      if (ok && r != 0x2028 && r != 0x2029) {
        p += n;
        continue;
      }
      out.put(run, static_cast<size_t>(p - run));
      if (ok) {
        putU4(out, r);
      } else {
        out.put("\\ufffd", 6);
      }
      p += n;
      run = p;
      continue;
    }
    out.put(run, static_cast<size_t>(p - run));
    switch (c) {
      case '"': out.put("\\\"", 2); break;
      case '\\': out.put("\\\\", 2); break;
      case '\n': out.put("\\n", 2); break;
      case '\r': out.put("\\r", 2); break;
      case '\t': out.put("\\t", 2); break;
      case '\b': out.put("\\b", 2); break;
      case '\f': out.put("\\f", 2); break;
      default: putU4(out, c);  // other controls and, here, "<", ">", "&"
    }
    run = ++p;
  }
  out.put(run, static_cast<size_t>(p - run));
  out.put('"');
}

// ---------------------------------------------------------------- encoding

template <class Out>
void encodeValue(Out& out, const Value& v, const EncodeOptions& opts, int level);

template <class Out>
void newline(Out& out, const EncodeOptions& opts, int level) {
  out.put('\n');
  for (size_t n = static_cast<size_t>(opts.indent) * level; n > 0; n--) out.put(' ');
}

template <class Out>
void encodeArray(Out& out, const Array& a, const EncodeOptions& opts, int level) {
  if (a.empty()) {
    out.put("[]", 2);
    return;
  }
  out.put('[');
  for (size_t i = 0; i < a.size(); i++) {
    if (i > 0) out.put(',');
    if (opts.indent > 0) newline(out, opts, level + 1);
    encodeValue(out, a[i], opts, level + 1);
  }
  if (opts.indent > 0) newline(out, opts, level);
  out.put(']');
}

template <class Out>
void encodeObject(Out& out, const Object& o, const EncodeOptions& opts, int level) {
  if (o.empty()) {
    out.put("{}", 2);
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
  out.put('{');
  for (size_t i = 0; i < members.size(); i++) {
    if (i > 0) out.put(',');
    if (opts.indent > 0) newline(out, opts, level + 1);
    putQuoted(out, members[i]->first, opts.escapeHTML);
    if (opts.indent > 0) {
      out.put(": ", 2);
    } else {
      out.put(':');
    }
    encodeValue(out, members[i]->second, opts, level + 1);
  }
  if (opts.indent > 0) newline(out, opts, level);
  out.put('}');
}

template <class Out>
void encodeValue(Out& out, const Value& v, const EncodeOptions& opts, int level) {
  switch (v.type()) {
    case Value::Type::Null:
      out.put("null", 4);
      break;
    case Value::Type::Bool:
      if (v.asBool()) {
        out.put("true", 4);
      } else {
        out.put("false", 5);
      }
      break;
    case Value::Type::Number:
      out.put(v.numberText());
      break;
    case Value::Type::String:
      putQuoted(out, v.asString(), opts.escapeHTML);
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

// Builds the tree of values.
struct TreeBuilder {
  using Slot = Value;
  using ValueText = detail::Append;
  using KeyText = detail::Append;
  struct Obj {
    Object& object;
    std::unordered_map<std::string, size_t> index;
  };

  ValueText valueText() { return {}; }
  void string(Value& out, ValueText&& t) { out = Value(std::move(t.text)); }
  void number(Value& out, const char* b, const char* e) { out = Value(Number{std::string(b, e)}); }
  void boolean(Value& out, bool b) { out = Value(b); }
  void null(Value& out) { out = Value(); }

  Array* array(Value& out) {
    out = Value::array();
    return &out.asArray();
  }
  Value& element(Array* a) { return a->emplace_back(); }

  Obj object(Value& out, int) {
    out = Value::object();
    return Obj{out.asObject(), {}};
  }
  KeyText keyText(Obj&) { return {}; }
  // A repeated key keeps its first position and takes the last value.
  Value& member(Obj& o, KeyText&& k) {
    auto& members = o.object.members;
    std::string& key = k.text;
    size_t slot = members.size();
    if (o.index.empty()) {
      for (size_t i = 0; i < members.size(); i++) {
        if (members[i].first == key) {
          slot = i;
          break;
        }
      }
    } else if (auto it = o.index.find(key); it != o.index.end()) {
      slot = it->second;
    }
    if (slot == members.size()) {
      if (!o.index.empty()) {
        o.index.emplace(key, slot);
      } else if (members.size() == kIndexThreshold) {
        for (size_t i = 0; i < members.size(); i++) o.index.emplace(members[i].first, i);
        o.index.emplace(key, slot);
      }
      return members.emplace_back(std::move(key), nullptr).second;
    }
    members[slot].second = Value();
    return members[slot].second;
  }
  void memberDone(Obj&, Value&, const char*, const char*) {}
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
  Into into{out};
  putQuoted(into, s, escapeHTML);
}

std::string formatNumber(double d) {
  if (!std::isfinite(d)) return "null";
  text::Decimal dec = text::shortestDecimal(d);
  double a = std::fabs(d);
  if (a == 0 || (a >= 1e-6 && a < 1e21)) return text::fixedLayout(dec);
  return text::exponentLayout(dec, 1);  // 1e-7, 1e+21
}

void appendEncoded(std::string& out, const Value& v, const EncodeOptions& opts) {
  Into into{out};
  encodeValue(into, v, opts, 0);
}

size_t encodedSize(const Value& v, const EncodeOptions& opts) {
  Count count;
  encodeValue(count, v, opts, 0);
  return count.n;
}

std::string encode(const Value& v, const EncodeOptions& opts) {
  std::string out;
  appendEncoded(out, v, opts);
  return out;
}

Decoded decode(std::string_view text) {
  Decoded d;
  TreeBuilder builder;
  detail::Parser<TreeBuilder> parser(text, builder);
  Value v;
  if (!parser.run(v)) {
    d.error = std::move(parser.error());
    return d;
  }
  d.value = std::move(v);
  return d;
}

}  // namespace json
