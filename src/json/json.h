#pragma once
// A small JSON codec with the wire rules the backend and our files need:
// numbers keep the exact text they were read with, objects are written with
// sorted keys unless built as ordered records, "<", ">", "&", U+2028 and
// U+2029 are escaped, and decoding never fails on bad UTF-8. The values are
// in json.cpp, the encoder in encode.cpp; `decode` (decode.cpp) and
// `locate` (locate.cpp) share one reader (parser.h).
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace json {

class Value;

/// An object: members in insertion order. Encoding sorts the keys (as a map
/// would) unless `ordered` is set, for records whose member order is fixed.
struct Object {
  std::vector<std::pair<std::string, Value>> members;
  bool ordered = false;
  /// Set by `decode` when the text names a key more than once: 1 + the
  /// index of the first such member, which holds the key's last value; 0
  /// when none. It sits beside `ordered`, so a Value is no larger for it.
  uint32_t repeated = 0;

  /// Sets a member, replacing an earlier value of the same key in place.
  Value& set(std::string key, Value v);
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Defined below Value: the member type must be complete first.
  bool empty() const;
  size_t size() const;
  /// The first key the decoded text named more than once (null when none):
  /// for a reader to whom that is a fault, since only its last value is kept.
  const std::string* repeatedKey() const;
};

using Array = std::vector<Value>;

/// A number as its literal JSON text: "12", "-0.5", "1e+21".
struct Number {
  std::string text;
};

class Value {
 public:
  enum class Type { Null, Bool, Number, String, Array, Object };

  Value() : v_(std::monostate{}) {}
  Value(std::nullptr_t) : v_(std::monostate{}) {}
  Value(bool b) : v_(b) {}
  Value(int i) : Value(static_cast<int64_t>(i)) {}
  Value(int64_t i);
  Value(double d);  // shortest form that reads back; NaN and infinities become null
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}
  Value(Number n) : v_(std::move(n)) {}

  static Value object() { return Value(Object{}); }
  /// An object whose members are written in insertion order.
  static Value record() { return Value(Object{{}, true}); }
  static Value array() { return Value(Array{}); }

  Type type() const { return static_cast<Type>(v_.index()); }
  bool isNull() const { return type() == Type::Null; }
  bool isNumber() const { return type() == Type::Number; }
  bool isString() const { return type() == Type::String; }
  bool isArray() const { return type() == Type::Array; }
  bool isObject() const { return type() == Type::Object; }

  bool asBool() const { return std::get<bool>(v_); }
  const std::string& asString() const { return std::get<std::string>(v_); }
  const std::string& numberText() const { return std::get<Number>(v_).text; }
  /// The number as a double (strtod of its text).
  double asDouble() const;
  /// The number as an int64 when its text is an integer that fits.
  std::optional<int64_t> asInt64() const;
  const Array& asArray() const { return std::get<Array>(v_); }
  Array& asArray() { return std::get<Array>(v_); }
  const Object& asObject() const { return std::get<Object>(v_); }
  Object& asObject() { return std::get<Object>(v_); }

  /// Object member access; `find` returns null when absent or not an object.
  const Value* find(std::string_view key) const;
  /// Sets an object member (the value must be an object).
  Value& set(std::string key, Value v) { return asObject().set(std::move(key), std::move(v)); }
  void push(Value v) { asArray().push_back(std::move(v)); }

  /// The member's text, or "" when absent or not a string: for records the
  /// program built itself. Replies are read with json::RecordReader
  /// (json/record.h), which tells a wrong type from an absent member.
  std::string str(std::string_view key) const;

 private:
  std::variant<std::monostate, bool, Number, std::string, Array, Object> v_;
};

inline bool Object::empty() const { return members.empty(); }
inline size_t Object::size() const { return members.size(); }
inline const std::string* Object::repeatedKey() const { return repeated != 0 ? &members[repeated - 1].first : nullptr; }

struct EncodeOptions {
  int indent = 0;          // 0: compact; n: n blanks per level, one member per line
  bool escapeHTML = true;  // "<", ">", "&" as \u003c \u003e \u0026
};

/// Encodes a value. Invalid UTF-8 in texts is written as U+FFFD.
std::string encode(const Value& v, const EncodeOptions& opts = {});

/// Appends the encoding of a value to `out`.
void appendEncoded(std::string& out, const Value& v, const EncodeOptions& opts = {});

/// The length of the encoding, without writing it: room for a large value
/// can be reserved once rather than grown (and copied) on the way.
size_t encodedSize(const Value& v, const EncodeOptions& opts = {});

/// Writes one JSON string literal (with quotes) using the encoder's escaping.
void appendQuoted(std::string& out, std::string_view s, bool escapeHTML = true);

/// The shortest decimal text that reads back as `d`, in JSON's number form
/// (fixed for 1e-6 <= |d| < 1e21, else exponent like 1e-7 or 1e+21).
std::string formatNumber(double d);

/// Decode result: a value, or a decoder message such as
/// "invalid character 'x' looking for beginning of value".
struct Decoded {
  std::optional<Value> value;
  std::string error;
  explicit operator bool() const { return value.has_value(); }
};

/// Deepest nesting of arrays and objects `decode` accepts. Far beyond real
/// documents, yet shallow enough that decoding, encoding and destroying a
/// decoded value stay well within a thread's stack, sanitizers included.
inline constexpr int kMaxDepth = 1000;

/// Decodes exactly one JSON value; only white space may follow it.
/// Invalid UTF-8 and lone surrogate escapes become U+FFFD; duplicate keys:
/// the last wins (Object::repeatedKey tells of the first). Nesting deeper
/// than kMaxDepth is an error, and so is a value too large for memory
/// ("out of memory").
Decoded decode(std::string_view text);

/// What `locate` found: whether the text is a document `decode` accepts
/// (same rules, same message in `error`), and the JSON text of the value at
/// the path, when there is one.
struct Located {
  bool valid = false;
  std::string error;
  std::optional<std::string_view> value;  // points into the located text
};

/// How much of a text `locate` checks.
enum class Check {
  Whole,  // every byte, by decode's rules
  // Only what leads to the value: arrays and objects off the path are
  // passed over by their brackets alone. In a document `decode` accepts the
  // value found is the same; `valid` says only that nothing read was wrong,
  // and `error` may differ from decode's.
  Path,
};

/// Reads `text` as `decode` would, without building anything, and finds the
/// value at `path`: a chain of object member names from the top-level
/// value (at least one name, each of at most 64 bytes). Where a name
/// repeats, the last member counts, as in `decode`.
Located locate(std::string_view text, std::initializer_list<std::string_view> path, Check check = Check::Whole);

}  // namespace json
