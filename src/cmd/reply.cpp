/*
 * Decodes a backend reply once in the constructor and reads typed members out of the held
 * document. Every read goes through member(), which records only the first type mismatch in err_
 * and gives null for every read after it. The constructor reads the envelope ("success", and
 * unless envelope-only, "error" and "result"). Callers then read result members with the same
 * reader, so pointers it returns point into doc_.
 */
#include "cmd/reply.h"

#include <cmath>
#include <optional>

#include "output/output.h"

namespace cmd {

namespace {

// Gives the JSON name of the value's actual type for mismatch messages; "value" is returned only
// when no case matches.
std::string_view typeName(const json::Value& v) {
  switch (v.type()) {
    case json::Value::Type::Null:
      return "null";
    case json::Value::Type::Bool:
      return "boolean";
    case json::Value::Type::Number:
      return "number";
    case json::Value::Type::String:
      return "string";
    case json::Value::Type::Array:
      return "array";
    case json::Value::Type::Object:
      return "object";
  }
  return "value";
}

}  // namespace

ReplyReader::ReplyReader(std::string_view body) : ReplyReader(body, false) {}

ReplyReader ReplyReader::envelopeOnly(std::string_view body) { return ReplyReader(body, true); }

ReplyReader::ReplyReader(std::string_view body, bool envelopeOnly) {
  json::Decoded d = json::decode(body);
  // On a decode failure err_ holds the decoder's message and every other member keeps its default,
  // so success() stays false.
  if (!d) {
    err_ = d.error;
    return;
  }
  doc_ = std::move(*d.value);
  if (doc_.isNull()) doc_ = json::Value::object();  // "null" carries no members
  // Any other top level, e.g. [1], becomes "cannot read array as object for \"reply\"" and leaves
  // success false.
  if (!doc_.isObject()) {
    mismatch("reply", "object", doc_);
    return;
  }
  success_ = boolean(&doc_, "success");
  // Set from find() directly, so "result": null counts here even though result_ stays null.
  hasResult_ = doc_.find("result") != nullptr;
  if (envelopeOnly) return;
  failure_ = text(&doc_, "error");
  result_ = object(&doc_, "result");
}

void requireSucceeded(const ReplyReader& reply, std::string_view fallback) {
  // The parse error is checked first, so a "success" that read as false only because of a mismatch
  // is not reported as a backend failure; an empty "error" falls back to the caller's text.
  if (!reply.error().empty()) output::PrintError("failed to parse backend response: " + reply.error());
  if (!reply.success()) output::PrintError(reply.failure().empty() ? std::string(fallback) : reply.failure());
}

void ReplyReader::mismatch(std::string_view key, std::string_view want, const json::Value& got) {
  if (!err_.empty()) return;
  err_ = "cannot read ";
  err_ += typeName(got);
  err_ += " as ";
  err_ += want;
  err_ += " for \"";
  err_ += key;
  err_ += "\"";
}

const json::Value* ReplyReader::member(const json::Value* obj, std::string_view key, json::Value::Type want,
                                       std::string_view wantName) {
  // Once err_ is set every read gives null, so the first error is kept and reads from a null
  // parent need no checks.
  if (obj == nullptr || !err_.empty()) return nullptr;
  const json::Value* v = obj->find(key);
  if (v == nullptr || v->isNull()) return nullptr;
  if (v->type() != want) {
    mismatch(key, wantName, *v);
    return nullptr;
  }
  return v;
}

std::string ReplyReader::text(const json::Value* obj, std::string_view key) {
  const json::Value* v = member(obj, key, json::Value::Type::String, "string");
  return v != nullptr ? v->asString() : std::string();
}

const std::string* ReplyReader::optionalText(const json::Value* obj, std::string_view key) {
  const json::Value* v = member(obj, key, json::Value::Type::String, "string");
  return v != nullptr ? &v->asString() : nullptr;
}

double ReplyReader::number(const json::Value* obj, std::string_view key) {
  const json::Value* v = member(obj, key, json::Value::Type::Number, "number");
  if (v == nullptr) return 0;
  double d = v->asDouble();
  // A literal such as 1e999 decodes to infinity; it is reported with the number's own text and
  // read as 0.
  if (!std::isfinite(d)) {
    if (err_.empty()) err_ = "number " + v->numberText() + " out of range for \"" + std::string(key) + "\"";
    return 0;
  }
  return d;
}

int64_t ReplyReader::integer(const json::Value* obj, std::string_view key) {
  const json::Value* v = member(obj, key, json::Value::Type::Number, "integer");
  if (v == nullptr) return 0;
  std::optional<int64_t> n = v->asInt64();
  // A number such as 1.5 reads as 0 and sets the error when err_ is still empty.
  if (!n) {
    if (err_.empty()) err_ = "number " + v->numberText() + " is not an integer for \"" + std::string(key) + "\"";
    return 0;
  }
  return *n;
}

bool ReplyReader::boolean(const json::Value* obj, std::string_view key) {
  const json::Value* v = member(obj, key, json::Value::Type::Bool, "boolean");
  return v != nullptr && v->asBool();
}

const json::Value* ReplyReader::object(const json::Value* obj, std::string_view key) {
  return member(obj, key, json::Value::Type::Object, "object");
}

const json::Value* ReplyReader::array(const json::Value* obj, std::string_view key) {
  return member(obj, key, json::Value::Type::Array, "array");
}

std::vector<const json::Value*> ReplyReader::records(const json::Value* obj, std::string_view key) {
  std::vector<const json::Value*> out;
  const json::Value* list = array(obj, key);
  if (list == nullptr) return out;
  for (const json::Value& item : list->asArray()) {
    // A null element keeps its slot as nullptr, so indexes match the reply; any other non-object
    // empties the whole list.
    if (!item.isObject() && !item.isNull()) {
      mismatch(key, "list of objects", item);
      return {};
    }
    out.push_back(item.isObject() ? &item : nullptr);
  }
  return out;
}

}  // namespace cmd
