// The secrets this run knows, read by value: a text is read through its
// escapes (JSON's, once or twice, and percent's, or none) and each reading
// is matched against every secret in one pass, so the time stays linear in
// the text however many ways it escapes them; what is masked is where the
// secret stands as written. A password is known whole and by the parts an
// address would read as host or path.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "output/masks.h"
#include "output/output.h"
#include "text/text.h"

namespace output {

namespace {

// A secret this run knows, and where Knuth-Morris-Pratt goes back to when
// the next byte breaks a partial match.
struct Known {
  std::string text;
  std::vector<size_t> back;
};

std::vector<Known>& knownSecrets() {
  static std::vector<Known> secrets;
  return secrets;
}

void addKnown(std::string text) {
  auto& known = knownSecrets();
  if (text.empty() || std::any_of(known.begin(), known.end(), [&](const Known& k) { return k.text == text; })) return;
  std::vector<size_t> back(text.size(), 0);
  for (size_t i = 1, k = 0; i < text.size(); ++i) {
    while (k > 0 && text[i] != text[k]) k = back[k - 1];
    if (text[i] == text[k]) ++k;
    back[i] = k;
  }
  known.push_back({std::move(text), std::move(back)});
}

// A character of a text read through its escapes: the value it stands for
// and where it ends in the text.
struct Piece {
  char32_t value;
  bool rune;  // a rune from a \u escape, written as UTF-8; else one byte
  size_t end;
};

// A text read as JSON-escaped `depth` times (0, once, or JSON quoted in
// JSON), then percent-decoded or not: each place decodes on its own, so a
// reading goes through the text once.
class Reading {
 public:
  Reading(std::string_view s, int depth, bool percent) : s_(s), depth_(depth), percent_(percent) {}

  Piece at(size_t p) const {
    const Piece c = json(depth_, p);
    if (!percent_ || c.value != '%') return c;
    size_t q = c.end;
    const int high = hexAt(depth_, q), low = high < 0 ? -1 : hexAt(depth_, q);
    if (low < 0) return c;
    return {static_cast<char32_t>(high * 16 + low), false, q};
  }

 private:
  Piece json(int depth, size_t p) const {
    if (depth == 0) return {static_cast<unsigned char>(s_[p]), false, p + 1};
    const Piece c = json(depth - 1, p);
    if (c.value != '\\' || c.end >= s_.size()) return c;
    const Piece e = json(depth - 1, c.end);
    switch (e.value) {
      case '"':
      case '\\':
      case '/': return {e.value, false, e.end};
      case 'b': return {'\b', false, e.end};
      case 'f': return {'\f', false, e.end};
      case 'n': return {'\n', false, e.end};
      case 'r': return {'\r', false, e.end};
      case 't': return {'\t', false, e.end};
      case 'u': break;
      default: return c;
    }
    size_t q = e.end;
    const long unit = unitAt(depth - 1, q);
    if (unit < 0xD800 || unit >= 0xE000) return unit < 0 ? c : Piece{static_cast<char32_t>(unit), true, q};
    // A surrogate stands for a rune only as the first half of a pair.
    if (unit >= 0xDC00 || q >= s_.size()) return c;
    const Piece slash = json(depth - 1, q);
    if (slash.value != '\\' || slash.end >= s_.size()) return c;
    const Piece u = json(depth - 1, slash.end);
    if (u.value != 'u') return c;
    q = u.end;
    const long low = unitAt(depth - 1, q);
    if (low < 0xDC00 || low >= 0xE000) return c;
    return {static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)), true, q};
  }

  // The hex digit at q, read at `depth`, moving q past it; else -1.
  int hexAt(int depth, size_t& q) const {
    if (q >= s_.size()) return -1;
    const Piece d = json(depth, q);
    if (d.value >= 0x80) return -1;
    q = d.end;
    return text::hexDigit(static_cast<char>(d.value));
  }

  // The four hex digits of a \u escape at q, moving q past them; else -1.
  long unitAt(int depth, size_t& q) const {
    long unit = 0;
    for (int k = 0; k < 4; ++k) {
      const int digit = hexAt(depth, q);
      if (digit < 0) return -1;
      unit = unit * 16 + digit;
    }
    return unit;
  }

  std::string_view s_;
  int depth_;
  bool percent_;
};

// Where the known secrets stand in a text read one way, as [begin, end)
// in the text. A place shorter than kMinKnownSecret is not taken, as the
// secret itself would not be, but for the start of one a cut text ends in.
void findKnown(std::string_view s, int depth, bool percent, Ending ending, std::vector<Span>& found) {
  const auto& known = knownSecrets();
  size_t longest = 0;
  bool starts[256] = {};  // the bytes a place may start with
  for (const Known& k : known) {
    longest = std::max(longest, k.text.size());
    starts[static_cast<unsigned char>(k.text[0])] = true;
  }
  if (depth > 0) starts[static_cast<unsigned char>('\\')] = true;
  if (percent) starts[static_cast<unsigned char>('%')] = true;
  std::vector<size_t> matched(known.size(), 0);
  std::vector<size_t> began(longest);  // where the last bytes read began, in a ring
  size_t read = 0;
  bool partial = false;
  const Reading reading(s, depth, percent);
  for (size_t p = 0; p < s.size();) {
    if (!partial && !starts[static_cast<unsigned char>(s[p])]) {
      ++p;  // stands for itself, and starts no secret
      continue;
    }
    const Piece c = reading.at(p);
    std::string bytes;
    if (c.rune && c.value >= 0x80) text::appendUTF8(bytes, c.value);
    else bytes += static_cast<char>(c.value);
    for (char b : bytes) {
      began[read++ % longest] = p;
      partial = false;
      for (size_t i = 0; i < known.size(); ++i) {
        const Known& k = known[i];
        size_t& m = matched[i];
        while (m > 0 && k.text[m] != b) m = k.back[m - 1];
        if (k.text[m] == b) ++m;
        if (m == k.text.size()) {
          const size_t begin = began[(read - m) % longest];
          if (c.end - begin >= kMinKnownSecret) found.emplace_back(begin, c.end);
          m = k.back[m - 1];
        }
        partial = partial || m > 0;
      }
    }
    p = c.end;
  }
  // A text cut short may end inside a secret: what it holds of its start is
  // masked, however short.
  if (ending != Ending::CutShort) return;
  for (size_t i = 0; i < known.size(); ++i) {
    if (matched[i] > 0) found.emplace_back(began[(read - matched[i]) % longest], s.size());
  }
}
}  // namespace

void AddKnownSecret(std::string_view secret) {
  if (secret.size() < kMinKnownSecret) return;
  // As given and percent-decoded (a password in an address goes decoded on
  // the wire); how a text escapes them is undone as it is read.
  const std::string decoded = text::percentDecode(secret);
  addKnown(std::string(secret));
  addKnown(decoded);
  // A password written with "@", "/" or ":" unencoded is read by libcurl as
  // part user, part host or path, and each part may come back alone (as the
  // host it could not resolve): the parts are known too.
  for (std::string_view whole : {secret, std::string_view(decoded)}) {
    size_t start = 0;
    for (size_t i = 0; i <= whole.size(); ++i) {
      if (i < whole.size() && std::string_view("@/:?#").find(whole[i]) == std::string_view::npos) continue;
      if (i - start >= kMinKnownSecret) addKnown(std::string(whole.substr(start, i - start)));
      start = i + 1;
    }
  }
}

void findKnownSecrets(std::string_view text, Ending ending, std::vector<Span>& found) {
  if (knownSecrets().empty()) return;
  const bool escaped = text.find('\\') != std::string_view::npos;
  const bool encoded = text.find('%') != std::string_view::npos;
  for (int depth = 0; depth <= (escaped ? 2 : 0); ++depth) {
    findKnown(text, depth, false, ending, found);
    if (encoded) findKnown(text, depth, true, ending, found);
  }
}

std::string maskKnownSecrets(std::string_view text, Ending ending) {
  std::vector<Span> found;
  findKnownSecrets(text, ending, found);
  if (found.empty()) return std::string(text);
  return writeMasked(text, found);
}

}  // namespace output
