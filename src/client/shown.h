#pragma once
// Backend text as a person is shown it in a notice or a block: whatever the
// backend sends, its secrets never reach the terminal, nor its controls. A
// name is not free text: the rules that read a secret's name or a
// credential's scheme in prose would take its words for one.
#include <string>
#include <string_view>

namespace client {

/// The text with its secrets masked (redactSecrets), then every rune that
/// could act on a terminal escaped (text::escapeControls).
std::string shownText(std::string_view backendText);

/// The text with its secrets masked, then quoted as %q quotes it
/// (text::quote): backend text named in an error or a notice.
std::string quotedText(std::string_view backendText);

/// A name, handle or file name shown from one field of a reply, or a path
/// the user gave, masked by value alone: the secrets this run knows
/// (output::AddKnownSecret) and token-shaped values, their kind kept. Its
/// words show as they are ("Bearer Brewing Co", "secret=sauce bistro").
/// Nothing is escaped: for an error line, which escapes as it is written.
std::string maskedName(std::string_view name);

/// maskedName, then every rune that could act on a terminal escaped.
std::string shownName(std::string_view name);

/// maskedName, then quoted as %q quotes it.
std::string quotedName(std::string_view name);

}  // namespace client
