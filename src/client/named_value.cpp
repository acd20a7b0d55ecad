#include "client/named_value.h"

#include <algorithm>
#include <bit>
#include <optional>

#include "client/redact.h"
#include "text/text.h"

namespace client {
namespace {

constexpr std::string_view kMaskedText = "<redacted>";

// Compared with names as comparedName writes them.
constexpr std::string_view kSecretWords[] = {"token",         "secret",     "password",         "passwd",    "apikey",
                                             "authorization", "privatekey", "connectionstring", "credential"};
constexpr std::string_view kSecretNames[] = {"code", "codeverifier", "devicecode", "keyhash"};

// Longer runs of name characters are no names: the look back stays short.
constexpr size_t kMaxNameBytes = 64;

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

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\n' || c == '\r'; }
bool isQuote(char c) { return c == '"' || c == '\'' || c == '`'; }

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool isWordChar(char c) { return isNameChar(c) && c != '-'; }

// The JSON depth of a double quote after `n` backslashes: 0 as written, 1
// escaped once (\"), 2 for JSON quoted in JSON (\\\"); an even run is
// escaped backslashes before a quote of depth 0.
int quoteLevel(size_t n) {
  int level = 0;
  for (; n % 2 == 1; n = (n - 1) / 2) ++level;
  return level;
}

// The backslashes that write a double quote at `level`.
size_t quoteEscapes(int level) { return (size_t{1} << std::min(level, 30)) - 1; }

// The strings and texts a place on a line lies in, as the quotes before it
// on its line tell: a JSON string at each depth whose quotes came an odd
// number of times, a Python text, backticked text.
struct Enclosing {
  unsigned doubles = 0;  // bit L: inside a string quoted at depth L
  bool single = false, backtick = false;
  // How many times the text is JSON-escaped here.
  int depth() const { return std::popcount(doubles); }
  bool inDouble(int level) const { return level < 32 && ((doubles >> level) & 1) != 0; }
};

// The enclosing strings of places asked in order: each byte is read once.
class EnclosingAt {
 public:
  explicit EnclosingAt(std::string_view s) : s_(s) {}
  Enclosing at(size_t pos) {
    for (; at_ < pos; ++at_) {
      const char c = s_[at_];
      if (c == '\\') {
        ++run_;
        continue;
      }
      if (isLineEnd(c)) {
        e_ = {};
      } else if (c == '"') {
        if (const int level = quoteLevel(run_); level < 32) e_.doubles ^= 1u << level;
      } else if (c == '\'' && run_ % 2 == 0) {
        e_.single = !e_.single;
      } else if (c == '`' && run_ % 2 == 0) {
        e_.backtick = !e_.backtick;
      }
      run_ = 0;
    }
    return e_;
  }

 private:
  std::string_view s_;
  size_t at_ = 0, run_ = 0;
  Enclosing e_;
};

// Whether a quote of an enclosing string that ends at s[j] closes that
// string: JSON or a sentence goes on after it, not the value.
bool closesEnclosing(std::string_view s, size_t j) {
  return j >= s.size() || isBlank(s[j]) || isLineEnd(s[j]) || isQuote(s[j]) ||
         std::string_view(",;:)]}>&<\\").find(s[j]) != std::string_view::npos;
}

// An end tag ("</", "<\/", or "<" escaped as JSON writes it) at s[i].
bool endTagAt(std::string_view s, size_t i) {
  size_t at = i;
  if (s[at] == '<') {
    ++at;
  } else if (text::iequals(s.substr(at, 6), "\\u003c")) {
    at += 6;
  } else {
    return false;
  }
  return s.substr(at, 1) == "/" || s.substr(at, 2) == "\\/";
}

// Where a value ends, and the quoted text it is, when it is one (after a
// prefix such as b or u at most): masking keeps its quotes.
struct Value {
  size_t end = 0;
  std::optional<std::pair<size_t, size_t>> text;
};

// The scan of values. A value's brackets are kept as their closers,
// innermost last, beside the one quote that may be open inside them; the
// buffer is kept from value to value.
class ValueScan {
 public:
  // The value starting at s[v]; `field`: an authorization field's value,
  // which blanks, ",", ";" and "&" do not end.
  Value at(std::string_view s, size_t v, Enclosing enc, bool field) {
    s_ = s;
    v_ = v;
    enc_ = enc;
    field_ = field;
    depth_ = enc.depth();
    closers_.clear();
    quote_ = 0;
    textOpen_ = textClose_ = textEnd_ = std::string_view::npos;
    size_t run = 0;  // backslashes just before s[i]
    for (size_t i = v; i < s.size(); ++i) {
      const char c = s[i];
      if (c == '\\') {
        ++run;
        continue;
      }
      const size_t escapes = run;
      run = 0;
      if (isLineEnd(c)) return done(i);
      if (isQuote(c)) {
        if (auto end = quoteAt(i, escapes)) return done(*end);
        continue;
      }
      if (quote_ != 0) continue;  // inside a text all is its own
      if (escapes > 0 && depth_ > 0 && ((escapes >> (depth_ - 1)) & 1) != 0) {
        // An escape of the JSON string the value is in: \n, \t, \u0026 ...
        const size_t at = i - (size_t{1} << (depth_ - 1));
        if (c == 'n' || c == 'r') return done(at);
        const bool ends = c == 't' || text::iequals(s.substr(i, 5), "u0026") || text::iequals(s.substr(i, 5), "u0020");
        if (closers_.empty() && ((!field_ && ends) || (c == 'u' && endTagAt(s, i - 1)))) return done(at);
        continue;
      }
      if (c == '(' || c == '[' || c == '{') {
        closers_ += c == '(' ? ')' : static_cast<char>(c + 2);
        continue;
      }
      if (c == ')' || c == ']' || c == '}') {
        if (closers_.empty()) return done(i);  // a bracket the value did not open
        if (closers_.back() == c) closers_.pop_back();
        continue;  // one that closes another is the value's own
      }
      if (!closers_.empty()) continue;
      if (c == '<' && endTagAt(s, i)) return done(i);
      if (!field_ && (isBlank(c) || c == ',' || c == ';' || c == '&')) return done(i);
    }
    return done(s.size());
  }

 private:
  // A quote at s[i] after `escapes` backslashes: opened, closed, or taken as
  // text; where the value ends when it ends the enclosing string.
  std::optional<size_t> quoteAt(size_t& i, size_t escapes) {
    const char c = s_[i];
    size_t ticks = 1;
    if (c == '`') {
      while (i + ticks < s_.size() && s_[i + ticks] == '`') ++ticks;
    }
    const int level = c == '"' ? quoteLevel(escapes) : 0;
    // A quote JSON does not escape is escaped by the text itself (\') when
    // its backslashes, read through the JSON depth, are odd in number.
    const bool escaped = c != '"' && ((escapes >> depth_) & 1) != 0;
    const size_t start = c == '"' ? i - std::min(quoteEscapes(level), escapes) : i;
    const size_t after = i + ticks;
    i = after - 1;
    if (quote_ != 0) {
      if (c == quote_ && !escaped && (c != '"' || level == level_) && (c != '`' || ticks == ticks_)) {
        quote_ = 0;
        if (textOpen_ != std::string_view::npos && textClose_ == std::string_view::npos) {
          textClose_ = start;
          textEnd_ = after;
        }
        return std::nullopt;
      }
      // A quote of a string the value is in, below the value's own: that
      // string ends here, and what the value opened with it.
      if (c == '"' && enc_.inDouble(level) && (quote_ != '"' || level < level_)) return start;
      return std::nullopt;
    }
    if (escaped) return std::nullopt;
    const bool enclosing = c == '"' ? enc_.inDouble(level) : (c == '\'' ? enc_.single : enc_.backtick && ticks == 1);
    if (enclosing && closesEnclosing(s_, after)) return start;
    quote_ = c;
    level_ = level;
    ticks_ = ticks;
    if (closers_.empty() && textOpen_ == std::string_view::npos && start - v_ <= 2 &&
        std::all_of(s_.begin() + v_, s_.begin() + start,
                    [](char p) { return std::string_view("bBrRuUfF").find(p) != std::string_view::npos; })) {
      textOpen_ = after;
    } else if (textOpen_ == std::string_view::npos) {
      textOpen_ = textClose_ = textEnd_ = 0;  // not one text: never kept
    }
    return std::nullopt;
  }

  Value done(size_t end) const {
    Value out{end, std::nullopt};
    if (textOpen_ != std::string_view::npos && textEnd_ == end && textOpen_ > 0) out.text = {{textOpen_, textClose_}};
    return out;
  }

  std::string_view s_;
  size_t v_ = 0;
  Enclosing enc_;
  bool field_ = false;
  int depth_ = 0;
  std::string closers_;
  char quote_ = 0;
  int level_ = 0;
  size_t ticks_ = 0;
  size_t textOpen_ = 0, textClose_ = 0, textEnd_ = 0;
};

// Masks values in the order their places come, and keeps the work linear: a
// value that starts inside one masked already to its line's end is in it; one
// that starts inside another mask is scanned again within a budget of a few
// times the text, and past it masked to its line's end (masking more).
class ValueMasker {
 public:
  ValueMasker(std::string_view s, std::vector<Edit>& edits) : s_(s), edits_(edits), enclosing_(s) {
    budget_ = 4 * s.size() + 4096;
  }

  // Masks the value at s[v], between its quotes when it is one quoted text;
  // an empty value, or one masked already, is left.
  void mask(size_t v, bool field) {
    if (v >= s_.size()) return;
    if (v < maskedTo_ && maskedToLineEnd_) return;
    const Enclosing enc = enclosing_.at(v);
    Value value;
    if (v < maskedTo_ && budget_ == 0) {
      value.end = lineEnd(v);
    } else {
      value = scan_.at(s_, v, enc, field);
      if (v < maskedTo_) budget_ -= std::min(budget_, value.end - v);
    }
    auto [from, to] = value.text.value_or(std::pair{v, value.end});
    const std::string_view masked = s_.substr(from, to - from);
    if (masked.empty() || masked == kMaskedText) return;
    edits_.push_back({from, to, std::string(kMaskedText)});
    if (value.end > maskedTo_) {
      maskedTo_ = value.end;
      maskedToLineEnd_ = value.end == s_.size() || isLineEnd(s_[value.end]);
    }
  }

 private:
  size_t lineEnd(size_t v) {
    if (lineEnd_ < v || lineEnd_ == 0) lineEnd_ = std::min(s_.find_first_of("\r\n", v), s_.size());
    return lineEnd_;
  }

  std::string_view s_;
  std::vector<Edit>& edits_;
  EnclosingAt enclosing_;
  ValueScan scan_;
  size_t maskedTo_ = 0, budget_ = 0, lineEnd_ = 0;
  bool maskedToLineEnd_ = false;
};

// Past the blanks at s[i], a tab escaped as JSON writes it (at any depth)
// too.
size_t pastBlanks(std::string_view s, size_t i) {
  while (i < s.size()) {
    size_t run = 0;
    while (i + run < s.size() && s[i + run] == '\\' && run < 8) ++run;
    if (run == 0 && isBlank(s[i])) {
      ++i;
    } else if (run > 0 && i + run < s.size() && s[i + run] == 't') {
      i += run + 1;
    } else {
      break;
    }
  }
  return i;
}

// Past the separators after a scheme name at s[i] (blanks, a tab escaped as
// JSON writes it, a colon); i when there are none.
size_t pastSchemeSeparators(std::string_view s, size_t i) {
  size_t at = i;
  while (at < s.size()) {
    if (isBlank(s[at]) || s[at] == ':') {
      ++at;
    } else if (s.substr(at, 2) == "\\t") {
      at += 2;
    } else {
      break;
    }
  }
  return at;
}

// The Bearer or Basic scheme name at s[i], a word of its own: its length,
// else 0.
size_t schemeAt(std::string_view s, size_t i) {
  // A word starts after a break or tab escaped as JSON writes it, after
  // any character JSON writes as \uXXXX (an escaped letter may be glued to
  // it), or after a percent escape, too.
  auto unicodeEscapeBefore = [&] {
    return i > 5 && s[i - 6] == '\\' && s[i - 5] == 'u' &&
           std::all_of(s.begin() + static_cast<ptrdiff_t>(i) - 4, s.begin() + static_cast<ptrdiff_t>(i),
                       [](char c) { return text::hexDigit(c) >= 0; });
  };
  const bool escaped =
      (i > 1 && s[i - 2] == '\\' && std::string_view("nrt").find(s[i - 1]) != std::string_view::npos) ||
      unicodeEscapeBefore() || (i > 2 && text::percentEscapeAt(s, i - 3));
  if (i > 0 && isWordChar(s[i - 1]) && !escaped) return 0;
  for (std::string_view scheme : {std::string_view("bearer"), std::string_view("basic")}) {
    if (text::iequals(s.substr(i, scheme.size()), scheme) &&
        (i + scheme.size() == s.size() || !isWordChar(s[i + scheme.size()])))
      return scheme.size();
  }
  return 0;
}

}  // namespace

bool isSecretName(std::string_view name) { return isComparedSecretName(comparedName(name)); }

bool isSecretNameBefore(std::string_view name, bool inQuery) {
  std::string n = comparedName(name);
  if (isComparedSecretName(n)) return true;
  return inQuery && (n == "key" || n == "sig" || n.find("signature") != std::string::npos);
}

void findNamedValues(std::string_view s, std::vector<Edit>& edits) {
  ValueMasker masker(s, edits);
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '=' && s[i] != ':') continue;
    size_t end = i;
    while (end > 0 && isBlank(s[end - 1])) --end;
    // A name in quotes of any kind and depth, as a dict or JSON writes it.
    const bool quoted = end > 0 && isQuote(s[end - 1]);
    if (quoted) {
      --end;
      while (end > 0 && s[end - 1] == '\\' && i - end < 16) --end;
    }
    size_t begin = end;
    while (begin > 0 && end - begin <= kMaxNameBytes && isNameChar(s[begin - 1])) --begin;
    if (begin == end || end - begin > kMaxNameBytes) continue;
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
    const size_t v = pastBlanks(s, i + 1);
    // A header's authorization value: Bearer and Basic keep their scheme
    // (the credential rule masks what follows); any other scheme is masked
    // with its credential and parameters.
    const bool field = !quoted && comparedName(name).ends_with("authorization");
    if (const size_t scheme = v < s.size() ? schemeAt(s, v) : 0; scheme > 0) {
      if (field || pastSchemeSeparators(s, v + scheme) > v + scheme) continue;
      if (v + scheme == s.size()) continue;
    }
    masker.mask(v, field);
  }
}

void findCredentials(std::string_view s, std::vector<Edit>& edits) {
  ValueMasker masker(s, edits);
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != 'b' && s[i] != 'B') continue;
    const size_t scheme = schemeAt(s, i);
    if (scheme == 0) continue;
    const size_t v = pastSchemeSeparators(s, i + scheme);
    if (v == i + scheme) continue;
    masker.mask(v, false);
    i = v - 1;
  }
}

size_t bareValueEnd(std::string_view s, size_t v) {
  ValueScan scan;
  return scan.at(s, v, Enclosing{}, false).end;
}

}  // namespace client
