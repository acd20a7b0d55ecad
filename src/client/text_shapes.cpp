#include "client/text_shapes.h"

#include <re2/re2.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

#include "client/edits.h"
#include "client/named_value.h"
#include "client/redact.h"
#include "text/text.h"

namespace client {
namespace {

constexpr std::string_view kMaskedText = "<redacted>";

// The kinds of token: user, company and agent secret. Masking keeps them.
constexpr std::string_view kTokenKinds[] = {"bxv_u_", "bxv_c_", "bxv_as_"};

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isSpace(char c) { return isBlank(c) || c == '\n' || c == '\r'; }

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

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
// It runs to the last "@" before the path, so an "@" inside it is masked too.
const RE2& urlPasswordPattern() {
  static const RE2 re(R"re(([A-Za-z][A-Za-z0-9+.-]*:(?:\\?/){2}[^\s/?#@:"'\\]*:)[^\s/?#"']+@)re", byteOptions());
  return re;
}

// Where a plain run of query text ends.
bool endsPlainValue(char c) { return isSpace(c) || std::string_view("\"'`<>\\&,;").find(c) != std::string_view::npos; }

// The masks of a pattern's matches: from the end of its first group to the
// start of its second, or to the match's end less `keep` bytes.
void findMatches(std::string_view s, const RE2& re, size_t keep, std::vector<Edit>& edits) {
  re2::StringPiece groups[3];
  const int n = std::min(re.NumberOfCapturingGroups() + 1, 3);
  for (size_t at = 0; at <= s.size();) {
    if (!re.Match(re2::StringPiece(s.data(), s.size()), at, s.size(), RE2::UNANCHORED, groups, n)) break;
    const size_t begin = groups[1].data() - s.data() + groups[1].size();
    const size_t end =
        n > 2 && groups[2].data() ? groups[2].data() - s.data() : groups[0].data() - s.data() + groups[0].size() - keep;
    if (end > begin) edits.push_back({begin, end, std::string(kMaskedText)});
    at = std::max<size_t>(groups[0].data() - s.data() + groups[0].size(), at + 1);
  }
}

// Query text percent-encoded inside another value (a return address,
// next=%2Flogin%3Fnext%3D...%26access_token%3D...): a plain run that holds
// an encoded "=" is decoded once, and what the rule of names masks there is
// masked where it stands in the run.
void findEncodedQueries(std::string_view s, std::vector<Edit>& edits) {
  std::vector<Edit> inRun;
  size_t looked = 0;  // the runs before this place are done with
  for (size_t at = s.find("%3"); at != std::string_view::npos; at = s.find("%3", at + 1)) {
    if (at < looked || at + 2 >= s.size() || (s[at + 2] != 'D' && s[at + 2] != 'd')) continue;
    size_t begin = at, end = at;
    while (begin > looked && !endsPlainValue(s[begin - 1])) --begin;
    while (end < s.size() && !endsPlainValue(s[end])) ++end;
    const std::string_view run = s.substr(begin, end - begin);
    inRun.clear();
    findNamedValues(text::percentDecode(run), inRun);
    if (inRun.empty()) {
      looked = end;
      continue;
    }
    // Where the edits' ends stand in the run: one walk through it, in the
    // order of the decoded places.
    std::vector<std::pair<size_t, size_t*>> places;
    const size_t first = edits.size();
    for (const Edit& e : inRun) edits.push_back({e.begin, e.end, e.with});
    for (size_t k = first; k < edits.size(); ++k) {
      places.emplace_back(edits[k].begin, &edits[k].begin);
      places.emplace_back(edits[k].end, &edits[k].end);
    }
    std::sort(places.begin(), places.end());
    size_t place = 0, decoded = 0;
    for (auto& [to, where] : places) {
      for (; decoded < to; ++decoded) place += text::percentEscapeAt(run, place) ? 3 : 1;
      *where = begin + place;
    }
    looked = end;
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
void findSecretElements(std::string_view s, std::vector<Edit>& edits) {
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
}

}  // namespace

std::string_view withoutTokenKind(std::string_view credential) {
  for (std::string_view kind : kTokenKinds) {
    if (credential.starts_with(kind)) return credential.substr(kind.size());
  }
  return credential;
}

void findTextShapes(std::string_view s, std::vector<Edit>& edits) {
  findMatches(s, privateKeyPattern(), 0, edits);
  findEncodedQueries(s, edits);
  findNamedValues(s, edits);
  findCredentials(s, edits);
  findSecretElements(s, edits);
  findMatches(s, tokenPattern(), 0, edits);
  findMatches(s, urlPasswordPattern(), 1, edits);
}

void findTokenShapes(std::string_view s, std::vector<Edit>& edits) { findMatches(s, tokenPattern(), 0, edits); }

void maskTextShapes(std::string& text) {
  std::vector<Edit> edits;
  findTextShapes(text, edits);
  applyEditsTo(text, edits);
}

}  // namespace client
