#pragma once
// Secrets found by their shape in any text, JSON or not: it promises that
// every rule here reads the text as written and that their masks, with
// those of the named values and credentials, are joined before the text is
// written anew, so no mask can hide the name of another secret.
#include <string>
#include <string_view>
#include <vector>

#include "client/edits.h"

namespace client {

/// The text with its secrets in these shapes masked: private keys between
/// their BEGIN and END lines, the values of secret names (plain, quoted, in
/// a query percent-encoded inside another value), Bearer and Basic
/// credentials, the content of elements named like a secret, tokens after
/// their kind prefix and the password of an address.
void maskTextShapes(std::string& text);

/// The masks maskTextShapes writes, to join with others found on the same
/// text.
void findTextShapes(std::string_view s, std::vector<Edit>& edits);

/// The masks of token-shaped values alone, their kind kept: for a name,
/// which no rule of free text reads.
void findTokenShapes(std::string_view s, std::vector<Edit>& edits);

}  // namespace client
