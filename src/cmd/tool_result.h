#pragma once
// Typed decoding of a tool's reply ({"success", "error", "result"}) for the
// commands that act on the result themselves: web fetch, files get and
// history pull.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace cmd {

/// Reads the members of one record with the types they must have. An
/// absent or null member leaves its field as it was; the first member of
/// the wrong type is recorded in the shared error text (named by its path,
/// as "result.results[2].title") and every later read does nothing.
class RecordReader {
 public:
  /// `record` must be an object or null (an empty record).
  RecordReader(const json::Value& record, std::string path, std::string& error);

  void text(std::string_view key, std::string& out);
  void integer(std::string_view key, int64_t& out);
  void number(std::string_view key, double& out);
  void boolean(std::string_view key, bool& out);
  /// A list member whose elements are records, each read by `read`.
  template <class T>
  void list(std::string_view key, std::vector<T>& out, void (*read)(RecordReader&, T&));

 private:
  const json::Value* member(std::string_view key, json::Value::Type want, std::string_view wantName = {});
  RecordReader element(std::string_view key, size_t i, const json::Value& item);
  std::string name(std::string_view key) const;

  const json::Value* record_ = nullptr;  // null: nothing to read
  std::string path_;
  std::string& error_;
};

/// Opens a reply: the document, and either its "result" (the reply reports
/// success), or `failed` ("success" false or absent), or an error text (not
/// a JSON object with a boolean "success", or no "result").
struct Envelope {
  json::Value doc;
  const json::Value* result = nullptr;
  bool failed = false;
  std::string error;
};
Envelope openEnvelope(std::string_view body);

/// A decoded reply: the record, or the reply itself to pass through when it
/// reports failure, or "failed to parse backend response: " and the fault.
template <class T>
struct DecodedReply {
  T record{};
  std::string_view passThrough;  // the reply itself
  std::string error;
};

template <class T>
DecodedReply<T> decodeEnvelope(std::string_view body, void (*read)(RecordReader&, T&)) {
  DecodedReply<T> d;
  Envelope env = openEnvelope(body);
  if (env.failed) d.passThrough = body;
  if (env.result != nullptr) {
    RecordReader r(*env.result, "result", env.error);
    read(r, d.record);
  }
  if (!env.error.empty()) d.error = "failed to parse backend response: " + env.error;
  return d;
}

/// Ends the run when the reply did not decode (the error) or reports
/// failure (the reply unchanged on standard output, status 1).
void exitUnlessDecoded(std::string_view passThrough, const std::string& error);

template <class T>
T recordOrExit(DecodedReply<T> d) {
  exitUnlessDecoded(d.passThrough, d.error);
  return std::move(d.record);
}

// ---------------------------------------------------------------- templates

template <class T>
void RecordReader::list(std::string_view key, std::vector<T>& out, void (*read)(RecordReader&, T&)) {
  const json::Value* v = member(key, json::Value::Type::Array);
  if (v == nullptr) return;
  const json::Array& items = v->asArray();
  out.assign(items.size(), T{});
  for (size_t i = 0; i < items.size() && error_.empty(); ++i) {
    RecordReader r = element(key, i, items[i]);
    read(r, out[i]);
  }
}

}  // namespace cmd
