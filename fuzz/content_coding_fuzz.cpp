// The unpacking of compressed replies on any bytes, fed whole and in
// pieces: the piece boundaries change neither the body nor the error, and
// no piece handed on is larger than promised.
#include <vector>

#include "fuzz.h"
#include "http/content_coding.h"

namespace {

struct Run {
  std::string body, error;
  bool ok = true;
};

Run unpack(const std::vector<http::Coding>& codings, std::string_view input, size_t piece) {
  http::ContentDecoder d(codings);
  Run run;
  auto sink = [&](std::string_view out) {
    fuzz::check(out.size() <= http::ContentDecoder::kPiece, "a piece larger than kPiece", input);
    run.body.append(out);
    return true;
  };
  for (size_t at = 0; run.ok && at < input.size(); at += piece) run.ok = d.write(input.substr(at, piece), sink);
  run.ok = run.ok && d.finish();
  run.error = d.error();
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the codings (one or two, each gzip or deflate)
  // and the size of the pieces.
  std::vector<http::Coding> codings = {data[0] & 1 ? http::Coding::Deflate : http::Coding::Gzip};
  if (data[0] & 2) codings.push_back(data[0] & 4 ? http::Coding::Deflate : http::Coding::Gzip);
  const size_t piece = (data[0] >> 3) % 16 + 1;
  std::string_view input = fuzz::asText(data + 1, size - 1);
  Run whole = unpack(codings, input, input.size() + 1);
  Run pieces = unpack(codings, input, piece);
  fuzz::check(whole.ok == pieces.ok && whole.error == pieces.error, "pieces give another outcome", input);
  // A broken body may have handed on more before the fault showed.
  fuzz::check(!whole.ok || whole.body == pieces.body, "pieces give another body", input);
  return 0;
}
