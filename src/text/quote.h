#pragma once
// The escapes of text in messages (%q, %#q) and of outside text shown to a
// person, with the Unicode notion of a printable rune they rest on.
#include <string>
#include <string_view>

namespace text {

/// Double-quoted with backslash escapes (%q): \a \b \f \n \r \t \v, other
/// ASCII controls and DEL as \xNN, non-printable runes as \uNNNN / \UNNNNNNNN,
/// malformed UTF-8 bytes as \xNN.
std::string quote(std::string_view s);

/// A single character in single quotes with the same escapes ('x').
std::string quoteRune(char32_t r);

/// %#q: back-quoted when the text holds no back-quote and no control or
/// non-printable character, else quote().
std::string backquote(std::string_view s);

/// True when the rune is printable (letters, marks, numbers, punctuation,
/// symbols and the ASCII space).
bool isPrint(char32_t r);

/// True for the control characters: the C0 controls (newline and tab too),
/// DEL and the C1 controls.
bool isControl(char32_t r);

/// Text from outside made safe to show a person: every rune that is not
/// printable is written as quote() writes it: the controls (\x1b, \a, \n,
/// \u009b) and the runes a terminal acts on unseen or shows as something
/// else, such as bidirectional marks and overrides (\u202e), other format
/// characters, the line and paragraph separators and every space but the
/// blank (\u00a0); each byte of malformed UTF-8 as \xNN. Printable text
/// (letters of any script, marks, symbols such as ✓, emoji) stays as it is.
std::string escapeControls(std::string_view s);

}  // namespace text
