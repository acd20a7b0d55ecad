// `decode`: the reader of parser.h with a consumer that builds the tree of
// values.
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "json/json.h"
#include "json/parser.h"

namespace json {

namespace {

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
    // An index beyond 32 bits would take an object of hundreds of gigabytes.
    if (o.object.repeated == 0 && slot < UINT32_MAX) o.object.repeated = static_cast<uint32_t>(slot + 1);
    members[slot].second = Value();
    return members[slot].second;
  }
  void memberDone(Obj&, Value&, const char*, const char*) {}
};

}  // namespace

Decoded decode(std::string_view text) {
  Decoded d;
  try {
    TreeBuilder builder;
    detail::Parser<TreeBuilder> parser(text, builder);
    Value v;
    if (!parser.run(v)) {
      d.error = std::move(parser.error());
      return d;
    }
    d.value = std::move(v);
  } catch (const std::bad_alloc&) {
    // A text too large for the memory left is a text that does not decode
    // here, whatever step asked.
    d.error = "out of memory";
  }
  return d;
}

}  // namespace json
