#include "client/shown.h"

#include <vector>

#include "client/edits.h"
#include "client/redact.h"
#include "client/text_shapes.h"
#include "output/output.h"
#include "text/quote.h"

namespace client {

// Masked first: a secret is found as the backend wrote it, before escapes
// change its bytes.
std::string shownText(std::string_view backendText) { return text::escapeControls(redactSecrets(backendText)); }

std::string quotedText(std::string_view backendText) { return text::quote(redactSecrets(backendText)); }

// The known secrets first, as redactSecrets takes them.
std::string maskedName(std::string_view name) {
  std::string masked = output::maskKnownSecrets(name);
  std::vector<Edit> edits;
  findTokenShapes(masked, edits);
  applyEditsTo(masked, edits);
  return masked;
}

std::string shownName(std::string_view name) { return text::escapeControls(maskedName(name)); }

std::string quotedName(std::string_view name) { return text::quote(maskedName(name)); }

}  // namespace client
