#pragma once
// The characters every masking rule reads alike, defined once.
namespace client {

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }
inline bool isLineEnd(char c) { return c == '\n' || c == '\r'; }
inline bool isSpace(char c) { return isBlank(c) || isLineEnd(c); }
inline bool isQuote(char c) { return c == '"' || c == '\'' || c == '`'; }

/// A character of a name: letters, digits, "_" and "-".
inline bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

/// A character of a word, for where a scheme name starts and ends.
inline bool isWordChar(char c) { return isNameChar(c) && c != '-'; }

}  // namespace client
