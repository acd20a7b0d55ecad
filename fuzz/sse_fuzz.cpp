// The event-stream reader on any bytes, fed whole and in chunks: the chunk
// boundaries change nothing about the events delivered.
#include "client/sse.h"
#include "fuzz.h"

namespace {

struct Run {
  std::vector<std::string> events;  // "name\0data"
  bool stopped = false, tooLong = false, tooLarge = false;
  std::string error;
  bool operator==(const Run&) const = default;
};

// A handler that stops on an event named "stop" and fails on one named "fail".
Run read(std::string_view input, size_t chunk, bool brokenOff) {
  Run run;
  client::EventHandler handler = [&run](std::string_view event, std::string_view data) {
    run.events.push_back(std::string(event) + '\0' + std::string(data));
    client::EventResult r;
    r.stop = event == "stop";
    if (event == "fail") r.error = "failed";
    return r;
  };
  client::SSEParser parser(handler);
  bool going = true;
  for (size_t at = 0; going && at < input.size(); at += chunk) going = parser.feed(input.substr(at, chunk));
  if (going) brokenOff ? parser.dispatchPending() : parser.finish();
  run.stopped = parser.stopped();
  run.tooLong = parser.lineTooLong();
  run.tooLarge = parser.eventTooLarge();
  run.error = parser.handlerError();
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the chunk size and how the stream ends.
  const size_t chunk = data[0] % 16 + 1;
  const bool brokenOff = data[0] & 0x80;
  std::string_view input = fuzz::asText(data + 1, size - 1);
  Run whole = read(input, input.size() + 1, brokenOff);
  Run pieces = read(input, chunk, brokenOff);
  fuzz::check(whole == pieces, "chunked input gives other events", input);
  return 0;
}
