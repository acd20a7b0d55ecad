/*
 * Reads typed members out of decoded JSON records while keeping one error string. The first fault
 * recorded wins, and once it is set every read returns an empty result: null, "", 0, false or an
 * empty list. Document readers check the top value; member readers all go through member(), which
 * treats absent and null alike. Member and element faults pass through memberFault, which a
 * lenient reader skips, so callers read every field and check ok() once at the end.
 */
#include "json/record.h"

#include <cmath>
#include <utility>

namespace json {

namespace {

// The trailing return covers a type value outside the listed cases.
std::string_view typeName(const Value& v) {
  switch (v.type()) {
    case Value::Type::Null: return "null";
    case Value::Type::Bool: return "boolean";
    case Value::Type::Number: return "number";
    case Value::Type::String: return "string";
    case Value::Type::Array: return "array";
    case Value::Type::Object: return "object";
  }
  return "value";
}

}  // namespace

// Only the first message is kept, so the error names the earliest fault even when later reads fail
// too.
void RecordReader::fault(std::string message) {
  if (err_.empty()) err_ = std::move(message);
}

void RecordReader::memberFault(std::string message) {
  if (!lenient_) fault(std::move(message));
}

// For a number found where a string was wanted under key "name", the message reads: cannot read
// number as string for "name".
void RecordReader::mismatch(std::string_view key, std::string_view want, const Value& got) {
  memberFault("cannot read " + std::string(typeName(got)) + " as " + std::string(want) + " for \"" + std::string(key) +
              "\"");
}

const Value* RecordReader::record(const Value& doc) {
  if (!err_.empty() || doc.isNull()) return nullptr;
  if (doc.isObject()) return &doc;
  fault("expected a JSON object");
  return nullptr;
}

std::vector<const Value*> RecordReader::records(const Value& doc) {
  std::vector<const Value*> out;
  if (!err_.empty() || doc.isNull()) return out;
  if (!doc.isArray()) {
    fault("expected a JSON array");
    return out;
  }
  for (const Value& item : doc.asArray()) {
    if (!item.isObject() && !item.isNull()) {
      memberFault("expected a JSON array of objects");
      // A strict reader drops the whole list at the first bad element; a lenient one stores null
      // in its place, so indices still match the document's.
      if (!lenient_) return {};
    }
    out.push_back(item.isObject() ? &item : nullptr);
  }
  return out;
}

const Value* RecordReader::member(const Value* obj, std::string_view key, Value::Type want, std::string_view wantName) {
  // A null record and an earlier fault both read as absent, without a new fault.
  if (obj == nullptr || !err_.empty()) return nullptr;
  const Value* v = obj->find(key);
  if (v == nullptr || v->isNull()) return nullptr;
  if (v->type() != want) {
    mismatch(key, wantName, *v);
    return nullptr;
  }
  return v;
}

std::string RecordReader::text(const Value* obj, std::string_view key) {
  const Value* v = member(obj, key, Value::Type::String, "string");
  return v != nullptr ? v->asString() : std::string();
}

const std::string* RecordReader::optionalText(const Value* obj, std::string_view key) {
  const Value* v = member(obj, key, Value::Type::String, "string");
  return v != nullptr ? &v->asString() : nullptr;
}

Value RecordReader::textOrNull(const Value* obj, std::string_view key) {
  const std::string* s = optionalText(obj, key);
  return s != nullptr ? Value(*s) : Value();
}

double RecordReader::number(const Value* obj, std::string_view key) {
  const Value* v = member(obj, key, Value::Type::Number, "number");
  if (v == nullptr) return 0;
  double d = v->asDouble();
  // A number whose double is infinite or NaN reads as 0 with a fault, rather than passing a
  // non-finite value on.
  if (!std::isfinite(d)) {
    memberFault("number " + v->numberText() + " out of range for \"" + std::string(key) + "\"");
    return 0;
  }
  return d;
}

int64_t RecordReader::integer(const Value* obj, std::string_view key) {
  const Value* v = member(obj, key, Value::Type::Number, "integer");
  if (v == nullptr) return 0;
  std::optional<int64_t> n = v->asInt64();
  // A number asInt64 rejects reads as 0, with a fault quoting the number as written.
  if (!n) {
    memberFault("number " + v->numberText() + " is not an integer for \"" + std::string(key) + "\"");
    return 0;
  }
  return *n;
}

bool RecordReader::boolean(const Value* obj, std::string_view key) {
  const Value* v = member(obj, key, Value::Type::Bool, "boolean");
  return v != nullptr && v->asBool();
}

const Value* RecordReader::object(const Value* obj, std::string_view key) {
  return member(obj, key, Value::Type::Object, "object");
}

const Value* RecordReader::array(const Value* obj, std::string_view key) {
  return member(obj, key, Value::Type::Array, "array");
}

std::vector<const Value*> RecordReader::records(const Value* obj, std::string_view key) {
  std::vector<const Value*> out;
  const Value* list = array(obj, key);
  if (list == nullptr) return out;
  for (const Value& item : list->asArray()) {
    if (!item.isObject() && !item.isNull()) {
      mismatch(key, "list of objects", item);
      if (!lenient_) return {};
    }
    out.push_back(item.isObject() ? &item : nullptr);
  }
  return out;
}

std::optional<std::vector<std::string>> RecordReader::texts(const Value* obj, std::string_view key) {
  const Value* list = array(obj, key);
  if (list == nullptr) return std::nullopt;
  std::vector<std::string> out;
  for (const Value& item : list->asArray()) {
    if (!item.isString() && !item.isNull()) {
      mismatch(key, "string", item);
      // A strict reader gives no list at all on a wrong element; a lenient one reads it as "",
      // like a null element.
      if (!lenient_) return std::nullopt;
    }
    out.push_back(item.isString() ? item.asString() : std::string());
  }
  return out;
}

}  // namespace json
