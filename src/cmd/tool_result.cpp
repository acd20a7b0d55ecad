#include "cmd/tool_result.h"

#include <cmath>
#include <cstdlib>

#include "output/output.h"

namespace cmd {

namespace {

std::string_view typeName(json::Value::Type t) {
  switch (t) {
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

std::string mismatch(const json::Value& got, std::string_view want, std::string_view what) {
  std::string s = "cannot read ";
  s += got.isNumber() ? "number " + got.numberText() : std::string(typeName(got.type()));
  s += " as ";
  s += want;
  s += " for ";
  s += what;
  return s;
}

std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

}  // namespace

RecordReader::RecordReader(const json::Value& record, std::string path, std::string& error)
    : path_(std::move(path)), error_(error) {
  if (record.isObject()) {
    record_ = &record;
  } else if (!record.isNull() && error_.empty()) {
    error_ = mismatch(record, "object", quoted(path_));
  }
}

std::string RecordReader::name(std::string_view key) const { return path_ + "." + std::string(key); }

const json::Value* RecordReader::member(std::string_view key, json::Value::Type want, std::string_view wantName) {
  if (record_ == nullptr || !error_.empty()) return nullptr;
  const json::Value* v = record_->find(key);
  if (v == nullptr || v->isNull()) return nullptr;
  if (v->type() != want) {
    error_ = mismatch(*v, wantName.empty() ? typeName(want) : wantName, quoted(name(key)));
    return nullptr;
  }
  return v;
}

RecordReader RecordReader::element(std::string_view key, size_t i, const json::Value& item) {
  return RecordReader(item, name(key) + "[" + std::to_string(i) + "]", error_);
}

void RecordReader::text(std::string_view key, std::string& out) {
  if (const json::Value* v = member(key, json::Value::Type::String)) out = v->asString();
}

void RecordReader::integer(std::string_view key, int64_t& out) {
  const json::Value* v = member(key, json::Value::Type::Number, "integer");
  if (v == nullptr) return;
  if (auto n = v->asInt64()) {
    out = *n;
  } else {
    error_ = mismatch(*v, "integer", quoted(name(key)));
  }
}

void RecordReader::number(std::string_view key, double& out) {
  const json::Value* v = member(key, json::Value::Type::Number);
  if (v == nullptr) return;
  double d = v->asDouble();
  if (std::isfinite(d)) {
    out = d;
  } else {
    error_ = mismatch(*v, "finite number", quoted(name(key)));
  }
}

void RecordReader::boolean(std::string_view key, bool& out) {
  if (const json::Value* v = member(key, json::Value::Type::Bool)) out = v->asBool();
}

Envelope openEnvelope(std::string_view body) {
  Envelope env;
  json::Decoded d = json::decode(body);
  if (!d) {
    env.error = d.error;
    return env;
  }
  env.doc = std::move(*d.value);
  if (env.doc.isNull()) {  // no members at all: no success either
    env.failed = true;
    return env;
  }
  if (!env.doc.isObject()) {
    env.error = mismatch(env.doc, "object", "the reply");
    return env;
  }
  const json::Value* success = env.doc.find("success");
  if (success != nullptr && !success->isNull() && !success->isBool()) {
    env.error = mismatch(*success, "boolean", quoted("success"));
    return env;
  }
  if (success == nullptr || success->isNull() || !success->asBool()) {
    env.failed = true;
    return env;
  }
  env.result = env.doc.find("result");
  if (env.result == nullptr) env.error = "the reply has no \"result\"";
  return env;
}

void exitUnlessDecoded(std::string_view passThrough, const std::string& error) {
  if (!error.empty()) output::PrintError(error);
  if (!passThrough.empty()) {
    output::PrintResult(passThrough);
    std::exit(1);
  }
}

}  // namespace cmd
