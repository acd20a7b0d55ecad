// The encoder: the wire rules for texts (HTML characters and U+2028/9
// escaped, bad UTF-8 as U+FFFD), sorted keys, indentation, and the
// shortest form of a double.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "json/json.h"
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
    std::sort(members.begin(), members.end(), [](const Member* a, const Member* b) { return a->first < b->first; });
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
    case Value::Type::Null: out.put("null", 4); break;
    case Value::Type::Bool:
      if (v.asBool()) {
        out.put("true", 4);
      } else {
        out.put("false", 5);
      }
      break;
    case Value::Type::Number: out.put(v.numberText()); break;
    case Value::Type::String: putQuoted(out, v.asString(), opts.escapeHTML); break;
    case Value::Type::Array: encodeArray(out, v.asArray(), opts, level); break;
    case Value::Type::Object: encodeObject(out, v.asObject(), opts, level); break;
  }
}

}  // namespace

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

}  // namespace json
