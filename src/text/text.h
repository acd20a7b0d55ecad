#pragma once
// Text helpers shared by every layer: UTF-8 walking, trimming, splitting,
// edit distance and printf into a string. The quoting (quote.h) and number
// forms (number.h) the program's messages use come with it.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/number.h"
#include "text/quote.h"

namespace text {

/// The value of a hexadecimal digit (either case), or -1. Inline: the JSON
/// reader calls it for every digit of a \u escape.
inline int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// Levenshtein distance over bytes.
int editDistance(std::string_view a, std::string_view b);

/// ASCII lower-casing.
std::string lower(std::string_view s);
/// Equal but for the letter case of ASCII letters (schemes, host and
/// header names).
bool iequals(std::string_view a, std::string_view b);

/// Decodes one rune at s[i]; advances i. Malformed input gives U+FFFD and
/// advances one byte; `ok` tells which.
char32_t decodeRune(std::string_view s, size_t& i, bool* ok = nullptr);
/// Whether a code point may stand in UTF-8: at most U+10FFFF, no surrogate.
bool isValidRune(char32_t r);
/// Appends the UTF-8 of a rune; one that is not valid as U+FFFD.
void appendUTF8(std::string& out, char32_t r);
/// Number of code points (each malformed byte counts as one).
size_t runeCount(std::string_view s);
bool validUTF8(std::string_view s);

std::string trimSpace(std::string_view s);  // Unicode-agnostic: ASCII white space
/// Without leading and trailing blanks and tabs, the white space HTTP
/// allows around a field's value or a list's element.
std::string_view trimBlanks(std::string_view s);

/// White space in the Unicode sense: \t \n \v \f \r, the space, U+0085,
/// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool isUnicodeSpace(char32_t r);
/// Without leading and trailing Unicode white space; malformed bytes are
/// never white space.
std::string trimUnicodeSpace(std::string_view s);
/// Without trailing Unicode white space.
std::string_view trimUnicodeSpaceRight(std::string_view s);
std::vector<std::string> split(std::string_view s, std::string_view sep);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);

/// Whether a %XX escape (hex digits of either case) starts at s[i].
bool percentEscapeAt(std::string_view s, size_t i);
/// The text with each %XX escape replaced by its byte, once; a "%" that
/// starts no escape stays as it is.
std::string percentDecode(std::string_view s);
/// Every byte but the letters, digits, "-", ".", "_" and "~" as %XX, the
/// hex digits in upper or lower case.
std::string percentEncode(std::string_view s, bool upperHex);

/// printf-style formatting into a std::string.
std::string sprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace text
