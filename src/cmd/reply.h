#pragma once
// Typed reading of a tool's reply envelope ({"success", "error", "result"})
// for the commands that act on the result themselves.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace cmd {

/// Decodes a reply body and reads its members with the types they must
/// have. A member that is absent or null reads as the empty value; the
/// first member of the wrong type (or a body that is not a JSON object)
/// becomes error(), and every read after that gives empty values.
class ReplyReader {
 public:
  explicit ReplyReader(std::string_view body);
  /// Reads only "success" for now: "error" is never looked at and "result"
  /// waits for readResult(), so a failed reply passes through whatever its
  /// other members hold.
  static ReplyReader envelopeOnly(std::string_view body);
  /// Reads "result" as an object (null when absent or null).
  const json::Value* readResult() { return result_ = object(&doc_, "result"); }

  const std::string& error() const { return err_; }
  /// The envelope: "success", "error" and the "result" object (null when absent).
  bool success() const { return success_; }
  const std::string& failure() const { return failure_; }
  const json::Value* result() const { return result_; }
  /// Whether the reply has a "result" member at all (null included).
  bool hasResult() const { return hasResult_; }

  std::string text(const json::Value* obj, std::string_view key);
  /// A text member that may be absent: null when absent or null.
  const std::string* optionalText(const json::Value* obj, std::string_view key);
  double number(const json::Value* obj, std::string_view key);
  /// A number without fraction or exponent that fits in 64 bits.
  int64_t integer(const json::Value* obj, std::string_view key);
  bool boolean(const json::Value* obj, std::string_view key);
  /// An object or array member, or null when absent or null.
  const json::Value* object(const json::Value* obj, std::string_view key);
  const json::Value* array(const json::Value* obj, std::string_view key);
  /// The elements of a list of records: each an object, or null for a null
  /// element (read as an empty record).
  std::vector<const json::Value*> records(const json::Value* obj, std::string_view key);

  /// Records a mismatch found by the caller (first one wins).
  void mismatch(std::string_view key, std::string_view want, const json::Value& got);

 private:
  const json::Value* member(const json::Value* obj, std::string_view key, json::Value::Type want,
                            std::string_view wantName);
  ReplyReader(std::string_view body, bool envelopeOnly);
  json::Value doc_;
  std::string err_;
  bool success_ = false;
  std::string failure_;
  const json::Value* result_ = nullptr;
  bool hasResult_ = false;
};

/// Ends the run when the reply is malformed ("failed to parse backend
/// response: ...") or reports failure (its "error", else `fallback`).
/// Call it after reading the result's members, so their types count too.
void requireSucceeded(const ReplyReader& reply, std::string_view fallback);

}  // namespace cmd
