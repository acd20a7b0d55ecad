// `locate`: the reader of `decode` with a consumer that keeps nothing but
// the text of the value at one path.
#include <cstring>
#include <span>

#include "json/follow.h"
#include "json/json.h"
#include "json/parser.h"

namespace json {

namespace {

// A key sink that keeps up to `cap` bytes and notes whether there were more:
// enough to compare a key with a path name.
struct ShortText {
  static constexpr bool kUTF8 = true;
  static constexpr size_t kCap = 64;
  bool overflow = false;
  size_t size = 0;
  char bytes[kCap];
  void append(const char* b, const char* e) {
    if (overflow) return;
    size_t n = static_cast<size_t>(e - b);
    if (n > kCap - size) {
      overflow = true;
      return;
    }
    std::memcpy(bytes + size, b, n);
    size += n;
  }
  void rune(char32_t r) {
    if (overflow) return;
    std::string utf8;
    text::appendUTF8(utf8, r);
    append(utf8.data(), utf8.data() + utf8.size());
  }
  bool equals(std::string_view name) const { return !overflow && name == std::string_view(bytes, size); }
};

struct Locator {
  struct Slot {};
  using ValueText = detail::Discard;
  using KeyText = ShortText;
  // An object the path's first `depth - 1` names led to: the reader hands
  // over no other (see keeps).
  struct Obj {
    int depth;
    bool memberMatches = false;
  };

  const std::string_view* path;
  size_t length;
  Check check;
  // How many names of the path the objects open now have matched.
  size_t matched = 0;
  std::optional<std::string_view> found;
  Slot scratch;

  ValueText valueText() { return {}; }
  void string(Slot&, ValueText&&) {}
  void number(Slot&, const char*, const char*) {}
  void boolean(Slot&, bool) {}
  void null(Slot&) {}
  Slot* array(Slot&) { return &scratch; }
  Slot& element(Slot*) { return scratch; }

  // Only an object the path leads to is looked into.
  bool keeps(int depth) const { return matched == static_cast<size_t>(depth - 1) && matched < length; }
  bool passesOver() const { return check == Check::Path; }
  Obj object(Slot&, int depth) { return Obj{depth}; }
  KeyText keyText(Obj&) { return {}; }
  Slot& member(Obj& o, KeyText&& key) {
    o.memberMatches = key.equals(path[o.depth - 1]);
    if (o.memberMatches) {
      // A later member of the same name replaces whatever an earlier one led to.
      found.reset();
      matched = static_cast<size_t>(o.depth);
    }
    return scratch;
  }
  void memberDone(Obj& o, Slot&, const char* begin, const char* end) {
    if (!o.memberMatches) return;
    if (static_cast<size_t>(o.depth) == length) found = std::string_view(begin, static_cast<size_t>(end - begin));
    matched = static_cast<size_t>(o.depth - 1);
  }
};

template <class Source>
Located locateIn(std::string_view text, Source& source, std::span<const std::string_view> path, Check check) {
  Locator locator{path.data(), path.size(), check};
  detail::Parser<Locator, Source> parser(text, locator, source);
  Located out;
  Locator::Slot top;
  if (!parser.run(top)) {
    out.error = std::move(parser.error());
    return out;
  }
  out.valid = true;
  if (!path.empty()) out.value = locator.found;
  return out;
}

}  // namespace

Located locate(std::string_view text, std::initializer_list<std::string_view> path, Check check) {
  detail::WholeText whole;
  return locateIn(text, whole, path, check);
}

Located locate(GrowingText& text, std::span<const std::string_view> path, Check check) {
  // NOLINTNEXTLINE(bugprone-string-constructor): none of it yet, the source hands it over as it grows
  return locateIn(std::string_view(text.data(), 0), text, path, check);
}

}  // namespace json
