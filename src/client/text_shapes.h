#pragma once
// Secrets found by their shape in any text, JSON or not: private keys
// between their BEGIN and END lines (or the text's end when it is cut
// there), the content of elements named like a secret, tokens after their
// kind prefix, and the password of an address, from the user name's ":" to
// the last "@" before the host. It promises that each rule reads the text
// as it stands and only finds spans, which the caller joins with the
// others'.
#include <string_view>
#include <vector>

#include "output/masks.h"

namespace client {

/// The spans of the secrets in these shapes.
void findTextShapes(std::string_view s, std::vector<output::Span>& spans);

/// The masks of token-shaped values alone, their kind kept: for a name,
/// which no rule of free text reads.
void findTokenShapes(std::string_view s, std::vector<output::Span>& spans);

}  // namespace client
