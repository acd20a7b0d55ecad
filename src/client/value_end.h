#pragma once
// Where a value ends after a secret's name and its separator: the one place
// that decides it, for every rule that masks a value. It promises that a
// value ends where the syntax holding it ends it and nowhere else: a JSON
// member at its own end; a URL query or form pair at "&", "#" or the end of
// the address (the line's end, "<" or ">": a blank in it masks more); an
// authorization field at the end of
// its line or text; a credential after a scheme word at the end of its
// token; a quoted text or a bracket the value opens and closes on its line,
// when a blank, ",", ";", "&", a closing bracket it did not open, an end tag
// or the line's end follows; anything else at the end of its line or text,
// or at an end tag. A quote or bracket left open carries the value on to the
// end of the line where it closes; a name whose line holds no value, or only
// "|" or ">", takes the following lines indented deeper.
// Where it cannot tell, the value runs further. The work stays linear in
// the text however values nest, repeat or hold names.
#include <string_view>
#include <vector>

#include "output/masks.h"

namespace client {

enum class ValueKind {
  Named,       // after a name and ":" or "=" in any text
  Query,       // the value of a URL query or form pair
  Field,       // the value of an authorization field
  Credential,  // the credential after a scheme word
};

/// What of a value is masked, [begin, end) (the inside of a quoted text
/// that is the whole value), and where the value stops.
struct ValueSpan {
  size_t begin = 0, end = 0, stop = 0;
};

/// The value starting at text[v], past the separator and the blanks after
/// it, of the name starting at text[name].
ValueSpan valueAt(std::string_view text, size_t name, size_t v, ValueKind kind);

/// Past the closing quote of the JSON string opening at text[at], or the
/// text's end when it never closes.
size_t jsonStringEnd(std::string_view text, size_t at, bool* closed = nullptr);

/// Where the value of a JSON member starting at text[v] ends, read as JSON
/// is (strings, objects, arrays and bare characters up to a delimiter) but
/// forgiving: a value that is no JSON (a text no delimiter follows, a word, a
/// call, a Python text) ends as any text's value does.
size_t memberValueEnd(std::string_view text, size_t v);

/// Masks values in the order their names come. A value that starts inside
/// one masked already is read again only within a budget of a few times the
/// text; past it, it is masked to the text's end.
class ValueMasker {
 public:
  ValueMasker(std::string_view text, std::vector<output::Span>& spans);
  /// Masks the value of the name at text[name] starting at text[v], from
  /// text[from] on (a scheme name before it may stay), from v when 0.
  void mask(size_t name, size_t v, ValueKind kind, size_t from = 0);

 private:
  std::string_view s_;
  std::vector<output::Span>& spans_;
  size_t maskedTo_ = 0, budget_ = 0;
};

}  // namespace client
