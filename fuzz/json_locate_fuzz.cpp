// `locate` against `decode` on any bytes: the same verdict and message, and
// the located text is the value the tree holds at the same path. A read
// that checks only the path finds the same bytes in every valid text.
#include "fuzz.h"
#include "json/json.h"

namespace {

// The tree's value at the path, or null when there is none.
const json::Value* walk(const json::Value& v, std::initializer_list<std::string_view> path) {
  const json::Value* at = &v;
  for (std::string_view name : path) {
    at = at->find(name);
    if (at == nullptr) return nullptr;
  }
  return at;
}

void compare(std::string_view text, const json::Decoded& tree, std::initializer_list<std::string_view> path) {
  json::Located l = json::locate(text, path);
  fuzz::check(l.valid == tree.value.has_value(), "locate and decode disagree on validity", text);
  fuzz::check(l.error == tree.error, "locate and decode give different messages", text);
  if (!tree) return;
  const json::Value* want = walk(*tree.value, path);
  fuzz::check(l.value.has_value() == (want != nullptr), "locate and decode disagree on the member", text);
  if (want == nullptr) return;
  json::Decoded got = json::decode(*l.value);
  fuzz::check(got.value.has_value(), "the located text does not decode", text);
  fuzz::check(json::encode(*got.value) == json::encode(*want), "the located text is another value", text);
}

void comparePath(std::string_view text, const json::Decoded& tree, std::initializer_list<std::string_view> path) {
  json::Located quick = json::locate(text, path, json::Check::Path);
  if (!tree) return;
  json::Located whole = json::locate(text, path);
  fuzz::check(quick.valid, "a read of the path alone refuses a valid text", text);
  fuzz::check(quick.value.has_value() == whole.value.has_value(), "a read of the path alone disagrees on the member",
              text);
  if (whole.value) {
    fuzz::check(quick.value->data() == whole.value->data() && quick.value->size() == whole.value->size(),
                "a read of the path alone finds other bytes", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::asText(data, size);
  json::Decoded tree = json::decode(text);
  compare(text, tree, {"success"});
  compare(text, tree, {"result", "a"});
  comparePath(text, tree, {"success"});
  comparePath(text, tree, {"result", "a"});
  return 0;
}
