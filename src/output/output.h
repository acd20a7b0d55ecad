#pragma once
// Everything the program prints: results on standard output as they are,
// and on standard error notices, debug lines and the error line, with the
// secrets this run knows masked.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "output/masks.h"

namespace output {

/// Writes the bytes to standard output, then one newline.
void PrintResult(std::string_view bytes);

/// Writes the bytes to standard output as they are, in one write where the
/// system allows (tables and blocks that must not interleave).
void PrintRaw(std::string_view bytes);

/// Writes the text to standard error, known secrets masked: progress
/// lines, debug lines and notes for the person at the terminal.
void PrintNotice(std::string_view text);

/// Writes {"error":"<message>"} and a newline to standard error, known
/// secrets masked, then ends the run with status 1.
[[noreturn]] void PrintError(std::string_view message);

/// Ends the run with the status: what was printed is flushed, and the
/// process leaves without static destructors or exit handlers, since helper
/// threads may still be running. Every end of a run comes through here.
[[noreturn]] void Exit(int status);

/// The one-line JSON error object, without the newline. Beyond JSON's own
/// escapes, every rune that text::escapeControls shows escaped (format
/// characters such as bidirectional overrides, separators, spaces but the
/// blank, DEL) is written as a \u escape: the line decodes to the message,
/// and nothing in it acts on a terminal.
std::string errorLine(std::string_view message);

/// The shortest text taken as a known secret: a shorter one would turn up
/// inside ordinary words and mangle every message.
inline constexpr size_t kMinKnownSecret = 6;

/// A secret this run knows (the credential in use, the password of the
/// backend's or a proxy's address): from now on it is masked, as given and
/// percent-decoded (an address's password goes decoded on the wire), in
/// all that goes to standard error, however a text escapes its characters:
/// JSON escapes of any kind, once or twice (JSON quoted in JSON), then
/// percent escapes in hex of either case, or none. A text shorter than
/// kMinKnownSecret is not taken, nor a place written shorter than that.
void AddKnownSecret(std::string_view secret);

/// How a text to mask ends: whole, or cut short (a reply read only so far),
/// when the start of a secret at its end is masked too.
enum class Ending { Whole, CutShort };

/// The text with every known secret replaced by <redacted>.
std::string maskKnownSecrets(std::string_view text, Ending ending = Ending::Whole);

/// Where the known secrets stand in the text, as spans of the text as
/// written, however it escapes them (as maskKnownSecrets finds them).
void findKnownSecrets(std::string_view text, Ending ending, std::vector<Span>& found);

}  // namespace output
