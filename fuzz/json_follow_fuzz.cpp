// locate over a growing text against locate over the whole text: the text
// arrives in pieces cut where the input's first byte says, and the verdict,
// the message and the located bytes are the same, with either check.
#include <algorithm>
#include <cstring>
#include <memory>

#include "fuzz.h"
#include "json/follow.h"
#include "json/json.h"

namespace {

void compare(std::string_view input, const std::vector<std::string>& path, json::Check check) {
  if (input.empty()) return;
  // The first byte seeds the cuts; the rest is the text.
  uint32_t seed = static_cast<unsigned char>(input[0]) * 2654435761u + 1;
  std::string_view text = input.substr(1);
  // Exactly the text's size, so that a read past its end is a sanitizer's
  // report; bytes not yet published read as a closing brace.
  auto room = std::make_unique<char[]>(text.size());
  std::memset(room.get(), '}', text.size());
  json::LocateFollower follower(path, check);
  follower.start(room.get());
  size_t at = 0;
  while (at < text.size()) {
    seed = seed * 1103515245u + 12345u;
    size_t n = 1 + (seed >> 16) % (text.size() - at);
    if ((seed >> 8) & 1) n = std::min<size_t>(n, 1 + (seed >> 20) % 8);  // often short pieces
    std::memcpy(room.get() + at, text.data() + at, n);
    at += n;
    follower.publish(at);
  }
  follower.finish(true);
  std::string_view whole(room.get(), text.size());
  std::optional<json::Located> got = follower.result(whole);
  fuzz::check(got.has_value(), "the follower has no result", text);
  json::Located want =
      path.size() == 1 ? json::locate(whole, {path[0]}, check) : json::locate(whole, {path[0], path[1]}, check);
  fuzz::check(got->valid == want.valid, "growing and whole locate disagree on validity", text);
  fuzz::check(got->error == want.error, "growing and whole locate give different messages", text);
  fuzz::check(got->value.has_value() == want.value.has_value(), "growing and whole locate disagree on the member",
              text);
  if (want.value) {
    fuzz::check(got->value->data() == want.value->data() && got->value->size() == want.value->size(),
                "growing and whole locate find other bytes", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::asText(data, size);
  for (json::Check check : {json::Check::Whole, json::Check::Path}) {
    compare(input, {"success"}, check);
    compare(input, {"result", "a"}, check);
  }
  return 0;
}
