#include "json/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace json {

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

Value* Object::find(std::string_view key) { return const_cast<Value*>(static_cast<const Object*>(this)->find(key)); }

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

}  // namespace json
