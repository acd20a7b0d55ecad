#include "client/redact.h"

#include <utility>
#include <vector>

#include "client/members.h"
#include "client/named_value.h"
#include "client/text_shapes.h"
#include "client/views.h"
#include "output/masks.h"
#include "output/output.h"
#include "text/text.h"

namespace client {
namespace {

constexpr size_t kMaxPlainArgBytes = 256;

// Whether a view that reads its part as written could hold what its parent
// does not already mask there: a separator, a scheme word, an escape or an
// element. The rules that read a text whole (shapes, known secrets) have
// read it in the parent.
bool mayHoldMore(std::string_view s) {
  if (s.find_first_of(":=%&<\\") != std::string_view::npos) return true;
  for (size_t b = s.find_first_of("bB"); b != std::string_view::npos; b = s.find_first_of("bB", b + 1)) {
    if (text::iequals(s.substr(b, 5), "basic") || text::iequals(s.substr(b, 6), "bearer")) return true;
  }
  return false;
}

// What a walk through the views holds: the spans found so far, in one
// vector, and the bytes of the decoded views open at once, within a room of
// a few times the text (a text escaped over and over could make each view
// as long as itself).
struct Walk {
  output::Ending ending;
  std::vector<output::Span> spans;
  size_t held = 0, room = 0;
};

// Every rule on one view, then on each view inside it: the spans found,
// joined, are left at the end of walk.spans as spans of the view's parent.
void readView(const View& view, Walk& walk) {
  std::vector<output::Span>& spans = walk.spans;
  const size_t mark = spans.size();
  const std::string_view s = view.text();
  if (!view.identical() || view.isRoot()) {
    findMembers(view, spans);
    findTextShapes(s, spans);
    output::findKnownSecrets(s, view.isRoot() ? walk.ending : output::Ending::Whole, spans);
  }
  findNamedValues(view, spans);
  findCredentials(view, spans);
  view.forEachPart([&](ViewKind kind, size_t from, size_t to) {
    if (!view.canRead(kind) || walk.held + (to - from) > walk.room) {
      spans.emplace_back(from, to);  // too deep, or past the room: masked whole, unread
      return;
    }
    const View part(view, kind, from, to);
    if (part.identical() && !mayHoldMore(part.text())) return;
    walk.held += part.held();
    readView(part, walk);
    walk.held -= part.held();
  });
  output::joinSpans(spans, mark);
  view.toParent(spans, mark);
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
  // Every rule reads every view as it stands; the spans all find are joined
  // and the text is written once.
  if (text.size() > output::kMaxMaskedText) return std::string(output::kMaskText);
  Walk walk{ending, {}, 0, 2 * text.size() + 65536};
  const View written(text);
  readView(written, walk);
  return output::writeMasked(text, walk.spans);
}

std::string redactBody(const json::Value& args) {
  if (!args.isObject()) return json::encode(args);
  json::Value out = json::Value::object();
  for (const auto& [key, value] : args.asObject().members) out.set(key, redactArgValue(key, value));
  return json::encode(out);
}

}  // namespace client
