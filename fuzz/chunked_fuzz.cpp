// The reading of a chunked body on any bytes, fed whole, in pieces and a
// byte at a time: the piece boundaries change neither the data, nor the
// error, nor whether the body is whole, and a whole body has no error.
#include "fuzz.h"
#include "http/chunked.h"

namespace {

struct Run {
  std::string data, error;
  bool complete = false;
};

Run readChunks(std::string_view input, size_t piece) {
  http::ChunkedReader r;
  Run run;
  auto sink = [&](std::string_view data) {
    fuzz::check(!data.empty(), "an empty piece of data", input);
    run.data.append(data);
    return true;
  };
  bool ok = true;
  for (size_t at = 0; ok && at < input.size(); at += piece) ok = r.write(input.substr(at, piece), sink);
  run.complete = r.complete();
  if (ok) r.finish();
  run.error = r.error();
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the size of the pieces.
  const size_t piece = data[0] % 32 + 1;
  std::string_view input = fuzz::asText(data + 1, size - 1);
  const Run whole = readChunks(input, input.size() + 1);
  for (size_t step : {piece, size_t(1)}) {
    const Run pieces = readChunks(input, step);
    fuzz::check(whole.error == pieces.error, "pieces give another error", input);
    fuzz::check(whole.data == pieces.data, "pieces give other data", input);
    fuzz::check(whole.complete == pieces.complete, "pieces end the body elsewhere", input);
  }
  fuzz::check(whole.complete == whole.error.empty(), "a whole body with an error, or none without one", input);
  fuzz::check(whole.data.size() < input.size() || input.empty(), "more data than bytes", input);
  return 0;
}
