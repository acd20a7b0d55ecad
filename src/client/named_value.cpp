#include "client/named_value.h"

#include <algorithm>

#include "client/mask_chars.h"
#include "client/redact.h"
#include "client/value_end.h"
#include "text/text.h"

namespace client {
namespace {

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

// Past the blanks at s[i], and tabs escaped as JSON writes them.
size_t pastBlanks(std::string_view s, size_t i) {
  while (i < s.size()) {
    if (isBlank(s[i])) {
      ++i;
    } else if (s.substr(i, 2) == "\\t") {
      i += 2;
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
  while (at < s.size() && (isBlank(s[at]) || s[at] == ':' || s.substr(at, 2) == "\\t")) at += s[at] == '\\' ? 2 : 1;
  return at;
}

// The Bearer or Basic scheme name at s[i], a word of its own: its length,
// else 0.
size_t schemeAt(std::string_view s, size_t i) {
  // A word starts after a break or tab escaped as JSON writes it, after any
  // character JSON writes as \uXXXX, or after a percent escape, too.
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

// Whether what follows a scheme word and a blank at s[v] could be a
// credential: a capitalized word of four letters or more is a name's next
// word instead ("Bearer Brewing Co").
bool couldBeCredential(std::string_view s, size_t v) {
  size_t end = v;
  while (end < s.size() && !isSpace(s[end]) && s[end] != ',' && s[end] != ';') ++end;
  if (end == v) return false;
  if (end - v < 4 || s[v] < 'A' || s[v] > 'Z' || !isBlank(s[v - 1])) return true;
  return !std::all_of(s.begin() + v + 1, s.begin() + end, [](char c) { return c >= 'a' && c <= 'z'; });
}

// Calls f(i) for each place of a view's text outside the closed JSON
// strings that are views of their own (one cut short is read here too, as
// its start may be a guess).
template <typename F>
void forEachOutsideStrings(const View& view, F f) {
  const std::string_view s = view.text();
  const bool strings = view.readsStrings();
  for (size_t i = 0; i < s.size(); ++i) {
    if (strings && s[i] == '"') {
      bool closed = false;
      if (const size_t end = view.stringEndAt(i, &closed); end != std::string_view::npos && closed) {
        // A string that ends in a separator may hold a name whose value was
        // cut from it by a quote: it is read as if the value followed.
        size_t j = end - 2;
        while (j > i && isBlank(s[j])) --j;
        if (j > i + 1 && (s[j] == '>' || s[j] == '=') && (s[j - 1] == '=' || s[j - 1] == ':')) --j;
        if (j > i && (s[j] == ':' || s[j] == '=')) f(j);
        i = end - 1;
        continue;
      }
    }
    f(i);
  }
}

}  // namespace

bool isSecretName(std::string_view name) { return isComparedSecretName(comparedName(name)); }

bool isSecretNameBefore(std::string_view name, bool inQuery) {
  std::string n = comparedName(name);
  if (isComparedSecretName(n)) return true;
  return inQuery && (n == "key" || n == "sig" || n.find("signature") != std::string::npos);
}

void findNamedValues(const View& view, std::vector<output::Span>& spans) {
  const std::string_view s = view.text();
  ValueMasker masker(s, spans);
  size_t runStop = 0;  // where the run of the last form value ends
  forEachOutsideStrings(view, [&](size_t i) {
    if (s[i] != '=' && s[i] != ':') return;
    size_t end = i;
    while (end > 0 && (isBlank(s[end - 1]) || (end > 1 && s[end - 2] == '\\' && s[end - 1] == 't')))
      end -= isBlank(s[end - 1]) ? 1 : 2;
    const bool blankBefore = end < i;
    // A name in quotes of any kind and depth, as a dict or JSON writes it,
    // a quote escaped as \u0022 or \u0027 too.
    const bool unicodeQuote =
        end >= 6 && (text::iequals(s.substr(end - 6, 6), "\\u0022") || text::iequals(s.substr(end - 6, 6), "\\u0027"));
    if (unicodeQuote) end -= 5;
    const bool quoted = end > 0 && (isQuote(s[end - 1]) || unicodeQuote);
    bool plainDoubleQuote = false;
    if (quoted) {
      plainDoubleQuote = s[end - 1] == '"' && !unicodeQuote;
      --end;
      while (end > 0 && s[end - 1] == '\\' && i - end < 16) {
        --end;
        plainDoubleQuote = false;
      }
    }
    // A JSON member's name: the member rules read its value.
    if (plainDoubleQuote && s[i] == ':') return;
    size_t begin = end;
    while (begin > 0 && end - begin <= kMaxNameBytes && isNameChar(s[begin - 1])) --begin;
    if (begin == end || end - begin > kMaxNameBytes) return;
    std::string_view name = s.substr(begin, end - begin);
    bool inQuery = begin > 0 && std::string_view("?&;").find(s[begin - 1]) != std::string_view::npos;
    // A character escaped as JSON writes it comes before the name: "&" as
    // \u0026, or a line break or tab ("\ncode=") whose letter then starts
    // the name as read (the name as written is tried first).
    bool escaped = begin > 0 && s[begin - 1] == '\\';
    if (escaped && name.size() > 5 && (name[0] == 'u' || name[0] == 'U') &&
        std::all_of(name.begin() + 1, name.begin() + 5, [](char c) { return text::hexDigit(c) >= 0; })) {
      inQuery = text::iequals(name.substr(0, 5), "u0026");
      name.remove_prefix(5);
      escaped = false;
    }
    bool secret = isSecretNameBefore(name, inQuery && s[i] == '=');
    if (!secret && escaped && name.size() > 1 && std::string_view("bfnrt").find(name[0]) != std::string_view::npos) {
      name.remove_prefix(1);
      secret = isSecretNameBefore(name, false);
    }
    if (!secret) return;
    // The separator: ":" or "=", or ":=" and "=>".
    size_t sepEnd = i + 1;
    if (sepEnd < s.size() && ((s[i] == ':' && s[sepEnd] == '=') || (s[i] == '=' && s[sepEnd] == '>'))) ++sepEnd;
    if (s[i] == ':' && sepEnd < s.size() && s[sepEnd] == ':') return;  // a scope (a::b), no separator
    const size_t v = pastBlanks(s, sepEnd);
    if (!quoted && comparedName(name).ends_with("authorization")) {
      // A Bearer or Basic scheme name that one blank follows stays.
      size_t from = v;
      if (const size_t scheme = v < s.size() ? schemeAt(s, v) : 0;
          scheme > 0 && v + scheme + 1 < s.size() && isBlank(s[v + scheme]) && !isSpace(s[v + scheme + 1]))
        from = v + scheme + 1;
      masker.mask(begin, v, ValueKind::Field, from);
      return;
    }
    bool form = false;
    if (s[i] == '=' && sepEnd == i + 1 && !blankBefore && v == sepEnd) {
      // Whether an "&" comes before the next blank: found once per run.
      if (v >= runStop) {
        runStop = v;
        while (runStop < s.size() && !isSpace(s[runStop]) && s[runStop] != '&') ++runStop;
      }
      form = inQuery || (runStop < s.size() && s[runStop] == '&');
    }
    masker.mask(begin, v, form ? ValueKind::Query : ValueKind::Named);
  });
}

void findCredentials(const View& view, std::vector<output::Span>& spans) {
  const std::string_view s = view.text();
  ValueMasker masker(s, spans);
  size_t skipTo = 0;
  forEachOutsideStrings(view, [&](size_t i) {
    if (i < skipTo || (s[i] != 'b' && s[i] != 'B')) return;
    const size_t scheme = schemeAt(s, i);
    if (scheme == 0) return;
    const size_t v = pastSchemeSeparators(s, i + scheme);
    if (v == i + scheme || !couldBeCredential(s, v)) return;
    masker.mask(i, v, ValueKind::Credential);
    skipTo = v;
  });
}

}  // namespace client
