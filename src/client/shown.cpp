#include "client/shown.h"

#include "client/redact.h"
#include "text/quote.h"

namespace client {

// Masked first: a secret is found as the backend wrote it, before escapes
// change its bytes.
std::string shownText(std::string_view backendText) { return text::escapeControls(redactSecrets(backendText)); }

std::string quotedText(std::string_view backendText) { return text::quote(redactSecrets(backendText)); }

}  // namespace client
