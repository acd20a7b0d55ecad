#include "client/text_shapes.h"

#include <re2/re2.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

#include "client/mask_chars.h"
#include "client/redact.h"
#include "text/text.h"

namespace client {
namespace {

// The kinds of token: user, company and agent secret. Masking keeps them.
constexpr std::string_view kTokenKinds[] = {"bxv_u_", "bxv_c_", "bxv_as_"};

// Longer runs of name characters are no names.
constexpr size_t kMaxNameBytes = 64;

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
// It runs to the last "@" before the host, so an "@", "/" or ":" inside it
// is masked too: where the address's end cannot be told, more is masked.
const RE2& urlPasswordPattern() {
  static const RE2 re(R"re(([A-Za-z][A-Za-z0-9+.-]*:(?:\\?/){2}[^\s/?#@:"'\\]*:)[^\s"'<>`]*@)re", byteOptions());
  return re;
}

// The masks of a pattern's matches: from the end of its first group to the
// start of its second, or to the match's end less `keep` bytes.
void findMatches(std::string_view s, const RE2& re, size_t keep, std::vector<output::Span>& spans) {
  re2::StringPiece groups[3];
  const int n = std::min(re.NumberOfCapturingGroups() + 1, 3);
  for (size_t at = 0; at <= s.size();) {
    if (!re.Match(re2::StringPiece(s.data(), s.size()), at, s.size(), RE2::UNANCHORED, groups, n)) break;
    const size_t begin = groups[1].data() - s.data() + groups[1].size();
    const size_t end =
        n > 2 && groups[2].data() ? groups[2].data() - s.data() : groups[0].data() - s.data() + groups[0].size() - keep;
    if (end > begin) spans.emplace_back(begin, end);
    at = std::max<size_t>(groups[0].data() - s.data() + groups[0].size(), at + 1);
  }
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
void findSecretElements(std::string_view s, std::vector<output::Span>& spans) {
  struct Open {
    std::string_view name;
    size_t content;
  };
  std::vector<Open> open;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '<' && s[i] != '\\') continue;
    if (auto end = tagAt(s, i, true)) {
      auto named = [&](const Open& o) { return text::iequals(o.name, end->name); };
      if (auto o = std::find_if(open.rbegin(), open.rend(), named); o != open.rend()) {
        std::string_view content = s.substr(o->content, i - o->content);
        if (content.find_first_not_of(" \t\r\n") != std::string_view::npos && content != output::kMaskText)
          spans.emplace_back(o->content, i);
        open.erase(std::prev(o.base()), open.end());  // it and what it holds
      }
      i = end->after - 1;
    } else if (auto start = tagAt(s, i, false);
               start && !text::iequals(start->name, "code") && isSecretName(start->name)) {
      if (open.size() == kMaxOpenElements) {
        spans.emplace_back(open.front().content, s.size());
        break;
      }
      open.push_back({start->name, start->after});
      i = start->after - 1;
    }
  }
}

}  // namespace

std::string_view withoutTokenKind(std::string_view credential) {
  for (std::string_view kind : kTokenKinds) {
    if (credential.starts_with(kind)) return credential.substr(kind.size());
  }
  return credential;
}

void findTextShapes(std::string_view s, std::vector<output::Span>& spans) {
  if (s.find("-----BEGIN") != std::string_view::npos) findMatches(s, privateKeyPattern(), 0, spans);
  if (s.find('<') != std::string_view::npos || s.find("\\u003") != std::string_view::npos) findSecretElements(s, spans);
  findTokenShapes(s, spans);
  if (s.find('@') != std::string_view::npos) findMatches(s, urlPasswordPattern(), 1, spans);
}

void findTokenShapes(std::string_view s, std::vector<output::Span>& spans) {
  if (s.find("bxv_") != std::string_view::npos) findMatches(s, tokenPattern(), 0, spans);
}

}  // namespace client
