#pragma once
// Backend text as a person is shown it in a notice or a block: whatever the
// backend sends, its secrets never reach the terminal, nor its controls.
#include <string>
#include <string_view>

namespace client {

/// The text with its secrets masked (redactSecrets), then every rune that
/// could act on a terminal escaped (text::escapeControls).
std::string shownText(std::string_view backendText);

/// The text with its secrets masked, then quoted as %q quotes it
/// (text::quote): backend text named in an error or a notice.
std::string quotedText(std::string_view backendText);

}  // namespace client
