#pragma once
// Reading backend replies as records: a tool's envelope ({"success",
// "error", "result"}) for the callers that act on the result themselves,
// and the reply of a direct JSON call. Members are read with
// json::RecordReader either way.
#include <functional>
#include <string>
#include <string_view>

#include "client/client.h"
#include "json/json.h"
#include "json/record.h"

namespace client {

/// Decodes a tool's reply body and reads its envelope; the result's members
/// are read with the inherited typed readers. A body that is not a JSON
/// object, or a member of the wrong type, becomes error().
class ReplyReader : public json::RecordReader {
 public:
  explicit ReplyReader(std::string_view body);
  /// Reads only "success": "error" is never looked at and "result" waits for
  /// readResult(), so a failed reply passes through whatever its other
  /// members hold.
  static ReplyReader envelopeOnly(std::string_view body);
  /// Reads "result" as an object (null when absent or null).
  const json::Value* readResult() { return result_ = object(&doc_, "result"); }

  /// The envelope: "success", "error" and the "result" object (null when
  /// absent). The "error" is only ever shown, so its secrets are masked.
  bool success() const { return success_; }
  const std::string& failure() const { return failure_; }
  const json::Value* result() const { return result_; }
  /// Whether the reply has a "result" member at all (null included).
  bool hasResult() const { return hasResult_; }

 private:
  ReplyReader(std::string_view body, bool envelopeOnly);
  json::Value doc_;
  bool success_ = false;
  std::string failure_;
  const json::Value* result_ = nullptr;
  bool hasResult_ = false;
};

/// Reads the decoded reply of a JSON call into the caller's record.
using ReadReply = std::function<void(json::RecordReader&, const json::Value& reply)>;

/// A JSON call whose 2xx reply is read by `read`: a member of the wrong type
/// fails the call as a reply that does not decode does ("failed to decode
/// response: ..." with the reply's status).
JSONResult callForRecord(Client& c, std::string_view method, std::string_view path, const json::Value* body,
                         const ReadReply& read);

}  // namespace client
