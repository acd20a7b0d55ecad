// The login callback server's reading of a request head, on any bytes.
#include "fuzz.h"
#include "login/loopback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view head = fuzz::asText(data, size);
  login::RequestHead h = login::parseRequestHead(head);
  fuzz::check(h.valid || h.target.empty(), "a target from a malformed request line", head);
  fuzz::check(h.target.size() < head.size() || head.empty(), "a target as long as the head", head);
  return 0;
}
