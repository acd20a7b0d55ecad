#pragma once
// Secrets after their name or scheme word in any text: it promises that
// after a secret's name and a separator (":" or "=", with blanks, tabs and
// ">" around it, as in ": ", " = ", ":=", " => "; the name bare or in
// quotes), and after a scheme word that a credential could follow, the value
// is masked to where value_end.h ends it. A name and a blank alone are prose.
#include <string_view>
#include <vector>

#include "client/views.h"
#include "output/masks.h"

namespace client {

/// Whether a name before "=" or ":" names a secret; in a query or form text
/// also the names that carry access in signed addresses (key, sig,
/// signature).
bool isSecretNameBefore(std::string_view name, bool inQuery);

/// The masks of the values of secret names in a view, bare or quoted names
/// (a Python dict, YAML, a header); the names of its JSON members are the
/// member rules' and its JSON strings are views of their own (but for one
/// that ends in a name and its separator, whose value is read on after the
/// string). An authorization field's value is masked to its end but for a
/// Bearer or Basic scheme name that one blank follows.
void findNamedValues(const View& view, std::vector<output::Span>& spans);

/// The masks of the credentials after Bearer and Basic (and a blank, a tab
/// or a colon), where what follows could be one: not a capitalized word, as
/// in a name ("Bearer Brewing Co"). The scheme name stays.
void findCredentials(const View& view, std::vector<output::Span>& spans);

}  // namespace client
