#include "client/redact.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "client/edits.h"
#include "client/named_value.h"
#include "client/text_shapes.h"
#include "output/output.h"
#include "text/text.h"

namespace client {
namespace {

constexpr std::string_view kMasked = "\"<redacted>\"";
constexpr std::string_view kMaskedText = "<redacted>";
constexpr size_t kMaxPlainArgBytes = 256;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isSpace(char c) { return isBlank(c) || c == '\n' || c == '\r'; }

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
// end of the text when none does; strings inside are passed over.
size_t groupEnd(std::string_view s, size_t at) {
  size_t depth = 0;
  for (size_t i = at; i < s.size(); ++i) {
    if (s[i] == '"') {
      i = stringEnd(s, i) - 1;
    } else if (s[i] == '{' || s[i] == '[') {
      ++depth;
    } else if ((s[i] == '}' || s[i] == ']') && --depth == 0) {
      return i + 1;
    }
  }
  return s.size();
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
    // What JSON does not write (a tuple, a call, a Python text) ends as
    // any other text's value does.
    if (c == '(' || c == '\'' || c == '`') {
      i = std::max(i + 1, bareValueEnd(s, i));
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

// An open object or array, for the {"name": N, "value": V} rule. Those
// opened inside it that have seen no member yet are only counted, so that a
// reply of brackets never closed costs no frame each.
struct Frame {
  bool pairSecret = false;  // a "key" or "name" member names a secret
  bool inValue = false;     // inside the value of a "value" member
  size_t valueBegin = 0;
  size_t plainInside = 0;  // brackets open inside it with nothing seen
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

// The edits of the member rules: secret members, {"name", "value"} pairs
// and JSON held in a text, written anew.
void findMembers(std::string_view s, std::vector<Edit>& edits) {
  std::vector<Frame> frames;
  auto closeValue = [&](Frame& f, size_t at) {
    if (!f.inValue) return;
    while (at > f.valueBegin && isSpace(s[at - 1])) --at;
    f.values.emplace_back(f.valueBegin, at);
    f.inValue = false;
  };
  // The innermost open bracket as a frame of its own.
  auto innermost = [&]() -> Frame& {
    if (frames.back().plainInside > 0) {
      --frames.back().plainInside;
      frames.emplace_back();
    }
    return frames.back();
  };
  auto closeFrame = [&](size_t at) {
    if (frames.back().plainInside > 0) {
      --frames.back().plainInside;  // it saw nothing: there is nothing to mask
      return;
    }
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
        if (!frames.empty()) closeValue(innermost(), i);
        const std::string name = literalText(s.substr(i, end - i), closed);
        const size_t value = skipSpace(s, next + 1);
        if (isSecretName(name)) {
          const size_t valueStop = valueEnd(s, value);
          if (valueStop > value && s.substr(value, valueStop - value) != kMaskedText)
            edits.push_back({value, valueStop, std::string(kMasked)});
          i = std::max(valueStop, next + 1);
          continue;
        }
        if (!frames.empty()) {
          std::string lower = text::lower(name);
          Frame& f = innermost();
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
      if (frames.empty()) frames.emplace_back();
      else ++frames.back().plainInside;
    } else if ((c == '}' || c == ']') && !frames.empty()) {
      closeFrame(i);
    } else if (c == ',' && !frames.empty() && frames.back().plainInside == 0) {
      closeValue(frames.back(), i);
    }
    ++i;
  }
  while (!frames.empty()) closeFrame(s.size());
}

std::string maskMembers(std::string_view s) {
  std::vector<Edit> edits;
  findMembers(s, edits);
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

std::string redactSecrets(std::string_view text, output::Ending ending) {
  // The member rules and the text rules find their masks on the text as
  // written, and they are joined. JSON held in a text is written anew with
  // its members masked, and the text rules read that once more; but where a
  // text rule masked inside it too, it is left as written and masked so,
  // and the member rules read the masked text again.
  const std::string known = output::maskKnownSecrets(text, ending);
  std::vector<Edit> edits, texts;
  findMembers(known, edits);
  if (std::all_of(edits.begin(), edits.end(), [](const Edit& e) { return e.with == kMasked; })) {
    findTextShapes(known, edits);
    return applyEdits(known, edits);
  }
  findTextShapes(known, texts);
  std::sort(texts.begin(), texts.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
  std::vector<size_t> reach(texts.size());  // the furthest end of the masks up to each
  for (size_t k = 0; k < texts.size(); ++k) reach[k] = std::max(texts[k].end, k > 0 ? reach[k - 1] : 0);
  auto masked = [&](const Edit& e) {
    const auto after =
        std::lower_bound(texts.begin(), texts.end(), e.end, [](const Edit& t, size_t end) { return t.begin < end; });
    return after != texts.begin() && reach[after - texts.begin() - 1] > e.begin;
  };
  bool rewritten = false, again = false;
  std::erase_if(edits, [&](const Edit& e) {
    if (e.with == kMasked) return false;
    if (masked(e)) {
      again = true;
      return true;
    }
    rewritten = true;
    return false;
  });
  edits.insert(edits.end(), std::make_move_iterator(texts.begin()), std::make_move_iterator(texts.end()));
  std::string s = applyEdits(known, edits);
  if (again) {
    s = maskMembers(s);
    rewritten = true;
  }
  if (rewritten) maskTextShapes(s);
  return s;
}

std::string redactBody(const json::Value& args) {
  if (!args.isObject()) return json::encode(args);
  json::Value out = json::Value::object();
  for (const auto& [key, value] : args.asObject().members) out.set(key, redactArgValue(key, value));
  return json::encode(out);
}

}  // namespace client
