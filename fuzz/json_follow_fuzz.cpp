// locate over a growing text against locate over the whole text: the text
// arrives in pieces cut where the input's first byte says, and the verdict,
// the message and the located bytes are the same, with either check. The
// pieces are written on the reader's own thread as it asks for them, so the
// reader sees each cut, the same ones on every run of an input, and no
// thread is started per input.
#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

#include "fuzz.h"
#include "json/follow.h"
#include "json/json.h"

namespace {

void compare(std::string_view input, std::initializer_list<std::string_view> path, json::Check check) {
  if (input.empty()) return;
  // The first byte seeds the cuts; the rest is the text.
  uint32_t seed = static_cast<unsigned char>(input[0]) * 2654435761u + 1;
  std::string_view text = input.substr(1);
  // Exactly the text's size, so that a read past its end is a sanitizer's
  // report; bytes not yet published read as a closing brace.
  auto room = std::make_unique<char[]>(text.size());
  std::memset(room.get(), '}', text.size());
  size_t at = 0;
  json::GrowingText growing(room.get(), [&] {
    if (at == text.size()) {
      growing.close();
      return;
    }
    seed = seed * 1103515245u + 12345u;
    size_t n = 1 + (seed >> 16) % (text.size() - at);
    if ((seed >> 8) & 1) n = std::min<size_t>(n, 1 + (seed >> 20) % 8);  // often short pieces
    std::memcpy(room.get() + at, text.data() + at, n);
    at += n;
    growing.publish(at);
  });
  json::Located got = json::locate(growing, std::span(path.begin(), path.size()), check);
  // The reader may stop at an error before the last piece: the whole text, as the writer would finish it.
  std::memcpy(room.get() + at, text.data() + at, text.size() - at);
  json::Located want = json::locate(std::string_view(room.get(), text.size()), path, check);
  fuzz::check(got.valid == want.valid, "growing and whole locate disagree on validity", text);
  fuzz::check(got.error == want.error, "growing and whole locate give different messages", text);
  fuzz::check(got.value.has_value() == want.value.has_value(), "growing and whole locate disagree on the member", text);
  if (want.value) {
    fuzz::check(got.value->data() == want.value->data() && got.value->size() == want.value->size(),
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
