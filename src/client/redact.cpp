#include "client/redact.h"

#include <re2/re2.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "output/output.h"
#include "text/text.h"

namespace client {
namespace {

constexpr std::string_view kMasked = "\"<redacted>\"";
constexpr std::string_view kMaskedText = "<redacted>";
constexpr size_t kMaxPlainArgBytes = 256;

// Compared with names as comparedName writes them.
constexpr std::string_view kSecretWords[] = {"token",         "secret",     "password",         "passwd",    "apikey",
                                             "authorization", "privatekey", "connectionstring", "credential"};
constexpr std::string_view kSecretNames[] = {"code", "codeverifier", "devicecode", "keyhash"};

// The kinds of token: user, company and agent secret. Masking keeps them.
constexpr std::string_view kTokenKinds[] = {"bxv_u_", "bxv_c_", "bxv_as_"};

// A name as the rules compare it: lower case, without "-" and "_", so that
// api-key, API_KEY and apiKey read alike.
std::string comparedName(std::string_view name) {
  std::string n = text::lower(name);
  std::erase_if(n, [](char c) { return c == '-' || c == '_'; });
  return n;
}

bool isComparedSecretName(std::string_view n) {
  for (std::string_view exact : kSecretNames) {
    if (n == exact) return true;
  }
  for (std::string_view word : kSecretWords) {
    if (n.find(word) != std::string_view::npos) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Text rules: they hold in any text, inside JSON strings or not.

// The patterns are byte-oriented (Latin-1) so that bodies that are not
// valid UTF-8 are masked all the same; they are compiled on first use.
RE2::Options byteOptions() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  return o;
}

// A token of any kind; the kind is kept when masking.
const RE2& tokenPattern() {
  // Appended, not "(" + ...: g++ 12 takes that for an overlapping copy at -O3.
  static const RE2 re = [] {
    std::string pattern = "(";
    pattern += text::join(std::vector<std::string>(std::begin(kTokenKinds), std::end(kTokenKinds)), "|");
    pattern += ")[A-Za-z0-9_-]+";
    return RE2(pattern, byteOptions());
  }();
  return re;
}

// An HTTP credential after its scheme name and a blank, a tab escaped as
// JSON writes it, or a colon, quoted or not; the scheme is kept.
const RE2& credentialPattern() {
  static const RE2 re(R"re((?i)\b((?:bearer|basic)(?:[ \t]+|\\t|:[ \t]*)+(?:\\?")?)[A-Za-z0-9._~+/-]+=*)re",
                      byteOptions());
  return re;
}

// A private key in PEM form, from its BEGIN line to its END line with real
// or escaped line breaks, or to the end of the text when it is cut short
// (a stop any earlier could leave the name of a later secret masked and
// its value not). The two lines are kept.
const RE2& privateKeyPattern() {
  static const RE2 re(R"re((?s)(-----BEGIN [A-Z0-9 ]*PRIVATE KEY(?: BLOCK)?-----).*?)re"
                      R"re((-----END [A-Z0-9 ]*PRIVATE KEY(?: BLOCK)?-----|\z))re",
                      byteOptions());
  return re;
}

// The password of scheme://user:password@host, slashes JSON-escaped or not.
// It runs to the last "@" before the path, so an "@" inside it is masked too.
const RE2& urlPasswordPattern() {
  static const RE2 re(R"re(([A-Za-z][A-Za-z0-9+.-]*:(?:\\?/){2}[^\s/?#@:"'\\]*:)[^\s/?#"']+@)re", byteOptions());
  return re;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isSpace(char c) { return isBlank(c) || c == '\n' || c == '\r'; }

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Longer runs of name characters are no names: the look back stays short.
constexpr size_t kMaxNameBytes = 64;

// Whether a name before "=" or ":" names a secret; in a query or form text
// also the names that carry access in signed addresses.
bool isSecretNameBefore(std::string_view name, bool inQuery) {
  std::string n = comparedName(name);
  if (isComparedSecretName(n)) return true;
  return inQuery && (n == "key" || n == "sig" || n.find("signature") != std::string::npos);
}

// Where an unquoted value after "name=" or "name: " ends.
bool endsPlainValue(char c) { return isSpace(c) || std::string_view("\"'`<>\\&,;").find(c) != std::string_view::npos; }

// Where the line holding s[i] ends, line break and blanks before it aside.
size_t lineEndFrom(std::string_view s, size_t i) {
  size_t end = std::min(s.find('\n', i), s.size());
  while (end > i && isSpace(s[end - 1])) --end;
  return end;
}

// A quote at s[i]: ' or " as written, or " escaped as JSON writes it; its
// length, else 0.
size_t quoteAt(std::string_view s, size_t i) {
  if (s[i] == '\'' || s[i] == '"') return 1;
  return s.substr(i, 2) == "\\\"" ? 2 : 0;
}

// Where `quote` closes a quoted text starting at `from` (past its opening
// quote), on the same line; npos when it does not. A quote after a
// backslash is escaped, by the text's own escape (\') or by JSON's escape of
// that escape (\\'): a text ending in a backslash is masked on, to the safe
// side.
size_t closingQuote(std::string_view s, size_t from, std::string_view quote) {
  for (size_t i = from; i < s.size() && s[i] != '\n'; ++i) {
    if (s.compare(i, quote.size(), quote) == 0 && s[i - 1] != '\\') return i;
  }
  return std::string_view::npos;
}

// Where the value of an authorization field ends: it is a scheme and its
// credential, parameters and all, so it runs over blanks, "," and ";" (and
// a tab or "/" escaped as JSON writes them), and over quoted parameters
// (token="S", or the credential quoted after the scheme), to the end of its
// line, text or enclosing quotes. A quote whose closing one a name follows
// was an enclosing one: what it met was the next member's name.
size_t fieldValueEnd(std::string_view s, size_t v) {
  size_t end = v, words = 0;
  bool inWord = false;
  for (size_t i = v; i < s.size(); ++i) {
    const char c = s[i];
    if (const size_t q = quoteAt(s, i); q && i > v && (s[i - 1] == '=' || (words == 1 && !inWord))) {
      const size_t close = closingQuote(s, i + q, s.substr(i, q));
      if (close == std::string_view::npos) return lineEndFrom(s, i);
      const size_t after = close + q;
      if (after < s.size() && (isNameChar(s[after]) || s[after] == ':')) break;
      end = after;
      i = after - 1;
      inWord = true;
      continue;
    }
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == 't' || s[i + 1] == '/')) {
      end = ++i + 1;
      if (s[i] == '/' && !inWord) ++words;
      inWord = s[i] == '/';
      continue;
    }
    if (endsPlainValue(c) && !isBlank(c) && c != ',' && c != ';') break;
    if (!isBlank(c)) {
      end = i + 1;
      if (!inWord) ++words;
    }
    inWord = !isBlank(c);
  }
  return end;
}

// A value in two or more backticks (``S``): what they hold, to as many
// backticks on its line, or to the line's end.
std::optional<std::pair<size_t, size_t>> backtickedValue(std::string_view s, size_t v) {
  size_t open = v;
  while (open < s.size() && s[open] == '`') ++open;
  const size_t ticks = open - v;
  if (ticks < 2) return std::nullopt;
  for (size_t i = open; i < s.size() && s[i] != '\n';) {
    size_t run = i;
    while (run < s.size() && s[run] == '`') ++run;
    if (run - i == ticks) return std::pair{open, i};
    i = std::max(run, i + 1);
  }
  return std::pair{open, lineEndFrom(s, open)};
}

// Past the bracket closing the one at s[at], counting the brackets in
// `opens` and `closes` and passing over the texts inside (`textEnd(i)`:
// past the text starting at s[i], 0 when none does); the end of the text
// when none closes it.
template <class TextEnd>
size_t bracketEnd(std::string_view s, size_t at, std::string_view opens, std::string_view closes, TextEnd textEnd) {
  size_t depth = 0;
  for (size_t i = at; i < s.size(); ++i) {
    if (const size_t end = textEnd(i)) {
      i = end - 1;
    } else if (opens.find(s[i]) != std::string_view::npos) {
      ++depth;
    } else if (closes.find(s[i]) != std::string_view::npos && --depth == 0) {
      return i + 1;
    }
  }
  return s.size();
}

// Past the bracket closing the one at s[at] in a Python value, its texts
// passed over (one not closed, to its line's end).
size_t pythonGroupEnd(std::string_view s, size_t at) {
  return bracketEnd(s, at, "[({", "])}", [s](size_t i) -> size_t {
    const size_t q = quoteAt(s, i);
    if (q == 0) return 0;
    const size_t close = closingQuote(s, i + q, s.substr(i, q));
    return close == std::string_view::npos ? std::min(s.find('\n', i), s.size()) + 1 : close + q;
  });
}

// A Python value at s[v] as repr writes it, when it is a text (b'S', u'S')
// or a list, tuple, set or dict: what to mask, between the text's quotes
// (to the line's end when it is not closed) or the whole bracket.
std::optional<std::pair<size_t, size_t>> pythonValue(std::string_view s, size_t v) {
  if (v >= s.size()) return std::nullopt;
  if (std::string_view("[({").find(s[v]) != std::string_view::npos) return std::pair{v, pythonGroupEnd(s, v)};
  size_t at = v;
  while (at < s.size() && at - v < 2 && std::string_view("bBrRuU").find(s[at]) != std::string_view::npos) ++at;
  const size_t q = at < s.size() ? quoteAt(s, at) : 0;
  if (q == 0) return std::nullopt;
  const size_t open = at + q, close = closingQuote(s, open, s.substr(at, q));
  return std::pair{open, close == std::string_view::npos ? lineEndFrom(s, open) : close};
}

// An Authorization or Proxy-Authorization field, or another name ending so.
bool isAuthorizationName(std::string_view name) { return comparedName(name).ends_with("authorization"); }

// The next place of a text at or after a position: while the positions
// asked for grow, each byte is looked at once, however often it is asked.
class NextPlace {
 public:
  NextPlace(std::string_view s, std::string_view what) : s_(s), what_(what) {}
  size_t from(size_t pos) {
    if (!searched_ || pos < asked_ || found_ < pos) found_ = s_.find(what_, pos);
    searched_ = true;
    asked_ = pos;
    return found_;
  }

 private:
  std::string_view s_, what_;
  bool searched_ = false;
  size_t asked_ = 0, found_ = 0;
};

// A part of a text to write anew.
struct Edit {
  size_t begin, end;
  std::string with;
};

std::string applyEdits(std::string_view s, std::vector<Edit>& edits) {
  if (edits.empty()) return std::string(s);
  // The outermost edit wins over the ones inside it.
  std::sort(edits.begin(), edits.end(),
            [](const Edit& a, const Edit& b) { return a.begin != b.begin ? a.begin < b.begin : a.end > b.end; });
  std::string out;
  out.reserve(s.size());
  size_t at = 0;
  for (const Edit& e : edits) {
    if (e.begin < at) continue;
    out.append(s.substr(at, e.begin - at));
    out += e.with;
    at = e.end;
  }
  out.append(s.substr(at));
  return out;
}

void applyEditsTo(std::string& text, std::vector<Edit>& edits) {
  if (!edits.empty()) text = applyEdits(text, edits);
}

// name=value and name: value in query strings, form text, plain text and
// HTML, for a secret name, and 'name': value as Python writes a dict: the
// value is masked, a Python value whole. A scheme name after it (Bearer,
// Basic) stays: the credential rule masks what follows; any other scheme
// is masked with its credential, the value of an authorization field.
void findNamedValues(std::string_view s, std::vector<Edit>& edits) {
  NextPlace lineEnd(s, "\n");
  // A quoted value, its quotes written as they are or escaped as in JSON,
  // runs to its closing quote on the same line.
  NextPlace quotes[] = {{s, "\\\""}, {s, "\""}, {s, "'"}, {s, "`"}};
  auto valueAfter = [&](size_t sep, bool authorization, bool inDict) -> std::pair<size_t, size_t> {
    size_t v = sep + 1;
    while (v < s.size() && isBlank(s[v])) ++v;
    if (auto value = inDict ? pythonValue(s, v) : std::nullopt) return *value;
    if (auto value = backtickedValue(s, v)) return *value;
    for (NextPlace& quote : quotes) {
      if (quote.from(v) != v) continue;
      const size_t open = v + (&quote == &quotes[0] ? 2 : 1);
      const size_t close = quote.from(open);
      if (close != std::string_view::npos && close < lineEnd.from(open)) return {open, close};
      v = open;
      break;
    }
    size_t end = v;
    while (end < s.size() && !endsPlainValue(s[end]) &&
           !(inDict && std::string_view("})]").find(s[end]) != std::string_view::npos))
      ++end;
    std::string_view word = s.substr(v, end - v);
    if (text::iequals(word, "bearer") || text::iequals(word, "basic")) return {v, v};
    // A dict's value is Python's (None, a number), no field's.
    if (authorization && !inDict) end = std::max(end, fieldValueEnd(s, v));
    return {v, end};
  };
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '=' && s[i] != ':') continue;
    size_t end = i;
    while (end > 0 && isBlank(s[end - 1])) --end;
    // A name in single quotes before a colon, as Python writes a dict.
    const bool inDict = s[i] == ':' && end > 0 && s[end - 1] == '\'';
    if (inDict) --end;
    size_t begin = end;
    while (begin > 0 && end - begin <= kMaxNameBytes && isNameChar(s[begin - 1])) --begin;
    if (begin == end || end - begin > kMaxNameBytes || (inDict && (begin == 0 || s[begin - 1] != '\''))) continue;
    std::string_view name = s.substr(begin, end - begin);
    bool inQuery = begin > 0 && std::string_view("?&;").find(s[begin - 1]) != std::string_view::npos;
    // A character escaped as JSON writes it in a string comes before the
    // name: "&" as \u0026, or a line break or tab ("\ncode=") whose letter
    // then starts the name as read (the name as written is tried first).
    bool escaped = begin > 0 && s[begin - 1] == '\\';
    if (escaped && name.size() > 5 && (name[0] == 'u' || name[0] == 'U') &&
        std::all_of(name.begin() + 1, name.begin() + 5, [](char c) { return text::hexDigit(c) >= 0; })) {
      inQuery = text::iequals(name.substr(0, 5), "u0026");
      name.remove_prefix(5);
      escaped = false;
    }
    bool secret = isSecretNameBefore(name, inQuery && s[i] == '=');
    if (!secret && escaped && name.size() > 1 && std::string_view("bfnrt").find(name[0]) != std::string_view::npos)
      secret = isSecretNameBefore(name.substr(1), false);
    if (!secret) continue;
    auto [from, to] = valueAfter(i, isAuthorizationName(name), inDict);
    std::string_view value = s.substr(from, to - from);
    if (value.empty() || value == kMaskedText || text::iequals(value, "bearer") || text::iequals(value, "basic"))
      continue;
    edits.push_back({from, to, std::string(kMaskedText)});
    i = to - 1;
  }
}

void maskNamedValues(std::string& text) {
  std::vector<Edit> edits;
  findNamedValues(text, edits);
  applyEditsTo(text, edits);
}

// Query text percent-encoded inside another value (a return address,
// next=%2Flogin%3Fnext%3D...%26access_token%3D...): a plain run that holds
// an encoded "=" is decoded once, and what the rule of names masks there is
// masked where it stands in the run.
void maskEncodedQueries(std::string& text) {
  const std::string_view s = text;
  std::vector<Edit> edits, inRun;
  size_t looked = 0;  // the runs before this place are done with
  for (size_t at = s.find("%3"); at != std::string_view::npos; at = s.find("%3", at + 1)) {
    if (at < looked || at + 2 >= s.size() || (s[at + 2] != 'D' && s[at + 2] != 'd')) continue;
    size_t begin = at, end = at;
    while (begin > looked && !endsPlainValue(s[begin - 1])) --begin;
    while (end < s.size() && !endsPlainValue(s[end])) ++end;
    const std::string_view run = s.substr(begin, end - begin);
    inRun.clear();
    findNamedValues(text::percentDecode(run), inRun);
    // The edits come in order: one walk through the run finds their places.
    size_t place = 0, decoded = 0;
    auto placeOf = [&](size_t to) {
      for (; decoded < to; ++decoded) place += text::percentEscapeAt(run, place) ? 3 : 1;
      return begin + place;
    };
    for (const Edit& e : inRun) {
      const size_t from = placeOf(e.begin);
      edits.push_back({from, placeOf(e.end), e.with});
    }
    looked = end;
  }
  applyEditsTo(text, edits);
}

// "<" and ">" as written, or escaped as JSON writes them with HTML escapes:
// the length of the one at s[i], else 0.
size_t bracketAt(std::string_view s, size_t i, char bracket) {
  if (i < s.size() && s[i] == bracket) return 1;
  const std::string_view escaped = bracket == '<' ? "\\u003c" : "\\u003e";
  return text::iequals(s.substr(i, escaped.size()), escaped) ? escaped.size() : 0;
}

// A tag at s[i], an end tag when `endTag`: its name and where it ends.
// Attributes of a start tag are passed over to the bracket closing it on
// the same line.
struct Tag {
  std::string_view name;
  size_t after = 0;
};
std::optional<Tag> tagAt(std::string_view s, size_t i, bool endTag) {
  size_t at = bracketAt(s, i, '<');
  if (at == 0) return std::nullopt;
  at += i;
  if (endTag) {
    if (s.substr(at, 1) == "/") at += 1;
    else if (s.substr(at, 2) == "\\/") at += 2;
    else return std::nullopt;
  }
  size_t nameEnd = at;
  while (nameEnd < s.size() && nameEnd - at <= kMaxNameBytes && isNameChar(s[nameEnd])) ++nameEnd;
  if (nameEnd == at || nameEnd - at > kMaxNameBytes) return std::nullopt;
  for (size_t j = nameEnd; j < s.size() && s[j] != '\n' && bracketAt(s, j, '<') == 0; ++j) {
    if (size_t close = bracketAt(s, j, '>')) return Tag{s.substr(at, nameEnd - at), j + close};
    if (endTag || (j == nameEnd && !isBlank(s[j]))) break;
  }
  return std::nullopt;
}

// The open elements named like a secret that are followed, innermost last,
// so that the work stays linear; nested deeper, all that the outermost
// holds is masked to the end of the text, as no end tag can be missed then.
constexpr size_t kMaxOpenElements = 64;

// An element named like a secret (as written, or JSON-escaped): what it
// holds, up to its end tag, is masked. One never closed is left alone, as
// "<token>" stands for a value to fill in in many a message, and so is
// HTML's <code>, which holds program text.
void maskSecretElements(std::string& text) {
  const std::string_view s = text;
  struct Open {
    std::string_view name;
    size_t content;
  };
  std::vector<Open> open;
  std::vector<Edit> edits;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '<' && s[i] != '\\') continue;
    if (auto end = tagAt(s, i, true)) {
      auto named = [&](const Open& o) { return text::iequals(o.name, end->name); };
      if (auto o = std::find_if(open.rbegin(), open.rend(), named); o != open.rend()) {
        std::string_view content = s.substr(o->content, i - o->content);
        if (content.find_first_not_of(" \t\r\n") != std::string_view::npos && content != kMaskedText)
          edits.push_back({o->content, i, std::string(kMaskedText)});
        open.erase(std::prev(o.base()), open.end());  // it and what it holds
      }
      i = end->after - 1;
    } else if (auto start = tagAt(s, i, false);
               start && !text::iequals(start->name, "code") && isSecretName(start->name)) {
      if (open.size() == kMaxOpenElements) {
        edits.push_back({open.front().content, s.size(), std::string(kMaskedText)});
        break;
      }
      open.push_back({start->name, start->after});
      i = start->after - 1;
    }
  }
  applyEditsTo(text, edits);
}

void maskTexts(std::string& s) {
  RE2::GlobalReplace(&s, privateKeyPattern(), R"(\1<redacted>\2)");
  maskEncodedQueries(s);
  maskNamedValues(s);
  maskSecretElements(s);
  RE2::GlobalReplace(&s, tokenPattern(), R"(\1<redacted>)");
  RE2::GlobalReplace(&s, credentialPattern(), R"(\1<redacted>)");
  RE2::GlobalReplace(&s, urlPasswordPattern(), R"(\1<redacted>@)");
}

// ---------------------------------------------------------------------------
// Members. The scan is forgiving: a reply cut short, JSON inside HTML or a
// stray quote must not let a secret member through, so it never fails; it
// only finds strings, member names and brackets. Every step moves forward
// through the text, so hostile input costs linear time.

size_t skipSpace(std::string_view s, size_t i) {
  while (i < s.size() && isSpace(s[i])) ++i;
  return i;
}

// Past the closing quote of the string opening at `at`, or the end of the
// text when it never closes.
size_t stringEnd(std::string_view s, size_t at, bool* closed = nullptr) {
  for (size_t i = at + 1; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      if (closed) *closed = true;
      return i + 1;
    }
  }
  if (closed) *closed = false;
  return s.size();
}

// Whether a value can end before `i`: the rest of the line starts with a
// delimiter, or there is no more.
bool endsValue(std::string_view s, size_t i) {
  while (i < s.size() && isBlank(s[i])) ++i;
  return i == s.size() || std::string_view(",:}]\r\n").find(s[i]) != std::string_view::npos;
}

// Past the bracket that closes the object or array opening at `at`, or the
// end of the text when none does.
size_t groupEnd(std::string_view s, size_t at) {
  return bracketEnd(s, at, "{[", "}]", [s](size_t i) -> size_t { return s[i] == '"' ? stringEnd(s, i) : 0; });
}

// The end of the value starting at `at`: strings, objects, arrays and bare
// characters up to a delimiter. A string ends at a closing quote that a
// delimiter follows, so a stray quote inside still belongs to it; whatever
// follows a value up to the next delimiter is taken with it.
size_t valueEnd(std::string_view s, size_t at) {
  size_t i = at;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      const size_t start = i;
      i = stringEnd(s, i);
      if (size_t next = skipSpace(s, i); next < s.size() && s[next] == ':') {
        // The name of the next member: the value ended before it.
        i = start;
        break;
      }
      if (endsValue(s, i)) break;
      // Not followed by a delimiter: the closing quote may be a stray one.
      if (s[i - 1] == '"') --i;
      continue;
    }
    if (c == '{' || c == '[') {
      i = groupEnd(s, i);
      if (endsValue(s, i)) break;
      continue;
    }
    if (std::string_view(",}]\r\n").find(c) != std::string_view::npos) break;
    ++i;
  }
  while (i > at && isSpace(s[i - 1])) --i;
  return i;
}

// The text of a string literal: decoded as JSON when it can be (a literal
// cut short is closed first), else as it stands between its quotes.
std::string literalText(std::string_view lit, bool closed) {
  std::string_view inner = lit.substr(1, lit.size() - (closed ? 2 : 1));
  if (inner.find('\\') == std::string_view::npos) return std::string(inner);
  std::string whole(lit);
  if (!closed) {
    size_t slashes = whole.size() - 1 - whole.find_last_not_of('\\');
    if (slashes % 2) whole.pop_back();
    whole += '"';
  }
  json::Decoded d = json::decode(whole);
  if (d && d.value->isString()) return d.value->asString();
  return std::string(inner);
}

std::string literalAt(std::string_view s, size_t at) {
  bool closed = false;
  size_t end = stringEnd(s, at, &closed);
  return literalText(s.substr(at, end - at), closed);
}

// An open object or array, for the {"name": N, "value": V} rule.
struct Frame {
  bool pairSecret = false;  // a "key" or "name" member names a secret
  bool inValue = false;     // inside the value of a "value" member
  size_t valueBegin = 0;
  std::vector<std::pair<size_t, size_t>> values;
};

std::string maskMembers(std::string_view s);

// A string that holds JSON itself (an upstream reply quoted in an error):
// its secret members are masked too, and the string written anew.
void maskQuotedJSON(std::string_view s, size_t at, size_t end, bool closed, std::vector<Edit>& edits) {
  std::string_view lit = s.substr(at, end - at);
  if (lit.find("\\\"") == std::string_view::npos) return;  // no quote inside, so no member
  std::string inner = literalText(lit, closed);
  std::string masked = maskMembers(inner);
  if (masked == inner) return;
  std::string quoted;
  json::appendQuoted(quoted, masked, /*escapeHTML=*/false);
  edits.push_back({at, end, std::move(quoted)});
}

std::string maskMembers(std::string_view s) {
  std::vector<Edit> edits;
  std::vector<Frame> frames;
  auto closeValue = [&](Frame& f, size_t at) {
    if (!f.inValue) return;
    while (at > f.valueBegin && isSpace(s[at - 1])) --at;
    f.values.emplace_back(f.valueBegin, at);
    f.inValue = false;
  };
  auto closeFrame = [&](size_t at) {
    Frame f = std::move(frames.back());
    frames.pop_back();
    closeValue(f, at);
    if (!f.pairSecret) return;
    for (auto [begin, end] : f.values) {
      if (end > begin) edits.push_back({begin, end, std::string(kMasked)});
    }
  };
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    // A quote after a backslash opens nothing: it belongs to a string
    // whose start was missed.
    if (c == '"' && (i == 0 || s[i - 1] != '\\')) {
      bool closed = false;
      const size_t end = stringEnd(s, i, &closed);
      const size_t next = skipSpace(s, end);
      if (next < s.size() && s[next] == ':') {
        // A member name: whatever value came before in this object ended.
        if (!frames.empty()) closeValue(frames.back(), i);
        const std::string name = literalText(s.substr(i, end - i), closed);
        const size_t value = skipSpace(s, next + 1);
        if (isSecretName(name)) {
          const size_t valueStop = valueEnd(s, value);
          if (valueStop > value) edits.push_back({value, valueStop, std::string(kMasked)});
          i = std::max(valueStop, next + 1);
          continue;
        }
        if (!frames.empty()) {
          std::string lower = text::lower(name);
          Frame& f = frames.back();
          if ((lower == "key" || lower == "name") && value < s.size() && s[value] == '"') {
            f.pairSecret = f.pairSecret || isSecretName(literalAt(s, value));
          } else if (lower == "value") {
            f.inValue = true;
            f.valueBegin = value;
          }
        }
        i = next + 1;
        continue;
      }
      if (!endsValue(s, end)) {  // a stray quote: look again from the next character
        ++i;
        continue;
      }
      maskQuotedJSON(s, i, end, closed, edits);
      i = end;
      continue;
    }
    if (c == '{' || c == '[') {
      frames.emplace_back();
    } else if ((c == '}' || c == ']') && !frames.empty()) {
      closeFrame(i);
    } else if (c == ',' && !frames.empty()) {
      closeValue(frames.back(), i);
    }
    ++i;
  }
  while (!frames.empty()) closeFrame(s.size());
  return applyEdits(s, edits);
}

// ---------------------------------------------------------------------------
// Tool-call arguments

bool isEncodedDataKey(std::string_view key) { return key == "image_b64" || key == "image" || key == "b64_json"; }

json::Value redactArgValue(std::string_view key, const json::Value& v) {
  if (v.isString()) {
    const std::string& s = v.asString();
    if (isEncodedDataKey(key) || s.size() > kMaxPlainArgBytes) {
      return json::Value(text::sprintf("<redacted %zu chars>", s.size()));
    }
    return v;
  }
  if (v.isArray()) {
    json::Array out;
    out.reserve(v.asArray().size());
    for (const json::Value& e : v.asArray()) out.push_back(redactArgValue(key, e));
    return json::Value(std::move(out));
  }
  return v;
}

}  // namespace

bool isSecretName(std::string_view name) { return isComparedSecretName(comparedName(name)); }

std::string redactSecrets(std::string_view text) {
  std::string s = maskMembers(output::maskKnownSecrets(text));
  maskTexts(s);
  return s;
}

std::string_view withoutTokenKind(std::string_view credential) {
  for (std::string_view kind : kTokenKinds) {
    if (credential.starts_with(kind)) return credential.substr(kind.size());
  }
  return credential;
}

std::string redactBody(const json::Value& args) {
  if (!args.isObject()) return json::encode(args);
  json::Value out = json::Value::object();
  for (const auto& [key, value] : args.asObject().members) out.set(key, redactArgValue(key, value));
  return json::encode(out);
}

}  // namespace client
