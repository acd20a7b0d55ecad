#pragma once
// Typed reading of decoded records. Every backend reply the program acts on
// is read through RecordReader, whichever road brought it: a tool envelope,
// a direct JSON call, a raw reply or an event's data.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace json {

/// Reads the members of records with the types they must have. A member
/// that is absent or null reads as the empty value; the first member of the
/// wrong type becomes error(), and every read after that gives empty values.
/// A lenient reader reads a member of the wrong type as empty instead: only
/// for a refusal shown whatever it holds (init's), never for a reply acted
/// on; the document itself must still be a record (or a list) for either.
class RecordReader {
 public:
  enum class Mode { Strict, Lenient };
  explicit RecordReader(Mode mode = Mode::Strict) : lenient_(mode == Mode::Lenient) {}

  /// The first fault found; empty while every read matched.
  const std::string& error() const { return err_; }
  bool ok() const { return err_.empty(); }

  /// A whole document that must be a record: the object, or null (no
  /// members) for JSON null.
  const Value* record(const Value& doc);
  /// A whole document that must be a list of records: each element an
  /// object, or null for a null element (an empty record). JSON null is the
  /// empty list.
  std::vector<const Value*> records(const Value& doc);

  std::string text(const Value* obj, std::string_view key);
  /// A text member that may be absent: null when absent or null.
  const std::string* optionalText(const Value* obj, std::string_view key);
  /// The same as a value to show: the text, or JSON null.
  Value textOrNull(const Value* obj, std::string_view key);
  /// A finite number.
  double number(const Value* obj, std::string_view key);
  /// A number without fraction or exponent that fits in 64 bits.
  int64_t integer(const Value* obj, std::string_view key);
  bool boolean(const Value* obj, std::string_view key);
  /// An object or array member, or null when absent or null.
  const Value* object(const Value* obj, std::string_view key);
  const Value* array(const Value* obj, std::string_view key);
  /// The elements of a list of records: each an object, or null for a null
  /// element (read as an empty record).
  std::vector<const Value*> records(const Value* obj, std::string_view key);
  /// The elements of a list of texts (a null element reads as ""); none
  /// when the list is absent or null.
  std::optional<std::vector<std::string>> texts(const Value* obj, std::string_view key);

  /// Records a member of the wrong type found by the caller (first one wins).
  void mismatch(std::string_view key, std::string_view want, const Value& got);

 protected:
  /// Records a fault of the document itself (first one wins).
  void fault(std::string message);

 private:
  /// A fault of a member or list element: none for a lenient reader.
  void memberFault(std::string message);
  const Value* member(const Value* obj, std::string_view key, Value::Type want, std::string_view wantName);
  bool lenient_;
  std::string err_;
};

}  // namespace json
