#pragma once
// Text helpers shared by every layer: the quoting and number forms the
// program's messages use, UTF-8 walking and edit distance.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

/// True for the runes a terminal may act on: the C0 controls (newline and
/// tab too), DEL and the C1 controls.
bool isControl(char32_t r);

/// Text from outside made safe to show a person: each control character
/// written as quote() writes it (\x1b, \a, \n, \u009b), each byte of
/// malformed UTF-8 as \xNN; everything else as it is.
std::string escapeControls(std::string_view s);

/// A finite double as the shortest decimal digits that read back as it (the
/// closest to it when several are as short): |d| = 0.<digits> x 10^point,
/// e.g. 0.0125 is {"125", -1} and 1200 is {"12", 4}. Zero is {"0", 1}.
struct Decimal {
  bool negative = false;
  std::string digits;
  int point = 0;
};
Decimal shortestDecimal(double d);

/// The digits with their decimal point, no exponent: "1200", "0.0125".
std::string fixedLayout(const Decimal& d);
/// One digit before the point and a signed exponent of at least
/// `minExpDigits` digits: "1.25e-2" (1), "1.25e-02" (2).
std::string exponentLayout(const Decimal& d, int minExpDigits);

/// %v of a float: shortest form that reads back; plain for decimal exponents
/// -4..5, else exponent notation with a sign and at least two digits
/// (1e+06, 1.5e-05); infinities as +Inf / -Inf, NaN as NaN.
std::string formatFloat(double d);

/// A duration as 850ms, 1.234s, 1m2.5s or 0s (hours as the largest unit;
/// below a second in ms, µs or ns).
std::string formatDuration(std::chrono::nanoseconds d);

/// The value of a hexadecimal digit (either case), or -1.
int hexDigit(char c);

/// Levenshtein distance over bytes.
int editDistance(std::string_view a, std::string_view b);

/// ASCII lower-casing.
std::string lower(std::string_view s);

/// Decodes one rune at s[i]; advances i. Malformed input gives U+FFFD and
/// advances one byte; `ok` tells which.
char32_t decodeRune(std::string_view s, size_t& i, bool* ok = nullptr);
void appendUTF8(std::string& out, char32_t r);
/// Number of code points (each malformed byte counts as one).
size_t runeCount(std::string_view s);
bool validUTF8(std::string_view s);

std::string trimSpace(std::string_view s);  // Unicode-agnostic: ASCII white space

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

/// printf-style formatting into a std::string.
std::string sprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace text
