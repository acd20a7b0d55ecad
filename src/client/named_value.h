#pragma once
// A value after a secret's name, and where it ends. It promises: after the
// name and its separator the mask runs to the end of the value, and a value
// ends only at a blank, ",", ";" or "&" outside what it opened, at a closing
// bracket it did not open, at the end of its line, or at the end of the JSON
// string holding it. Anything else (quotes of any kind or JSON depth,
// escapes, "%", brackets, backticks, prefixes, a call's name) belongs to the
// value; what it opens is followed to its close, and what does not close
// masks to the end of the line or string. Where it cannot tell, it masks more.
// The work stays linear in the text, however the values nest or repeat.
#include <string>
#include <string_view>
#include <vector>

#include "client/edits.h"

namespace client {

/// Whether a name before "=" or ":" names a secret; in a query or form text
/// also the names that carry access in signed addresses (key, sig,
/// signature).
bool isSecretNameBefore(std::string_view name, bool inQuery);

/// The masks of the values of secret names in name=value and name: value,
/// the name bare or quoted (a Python dict, JSON, backticks), in any text:
/// whole, or between its quotes when the value is one quoted text. An
/// authorization field's value runs over blanks and parameters to the end of
/// its line or string, but for the Bearer and Basic scheme names, which stay.
void findNamedValues(std::string_view s, std::vector<Edit>& edits);

/// The masks of the credentials after Bearer and Basic (and a blank, a tab
/// escaped as JSON writes it, or a colon); the scheme name stays.
void findCredentials(std::string_view s, std::vector<Edit>& edits);

/// Where a value starting at s[v] ends, outside any quote: for a value no
/// JSON rule reads (a call, a Python text or tuple).
size_t bareValueEnd(std::string_view s, size_t v);

}  // namespace client
