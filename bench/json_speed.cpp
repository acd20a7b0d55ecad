// The JSON decoder on one document next to RapidJSON's DOM parser: the best
// of five runs each, in MB/s. Built by bench/CMakeLists.txt only when
// RapidJSON's headers are installed; never part of the program or the tests.
#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "json/json.h"

namespace {

double bestSeconds(const std::function<bool()>& run) {
  double best = 1e9;
  for (int i = 0; i < 5; i++) {
    auto start = std::chrono::steady_clock::now();
    if (!run()) {
      std::fprintf(stderr, "the document did not parse\n");
      std::exit(1);
    }
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_json FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  const std::string text = buf.str();
  const double mb = text.size() / 1048576.0;

  double decode = bestSeconds([&] { return json::decode(text).value.has_value(); });
  double locate = bestSeconds([&] { return json::locate(text, {"success"}).valid; });
  double locatePath = bestSeconds([&] { return json::locate(text, {"success"}, json::Check::Path).valid; });
  double rapid = bestSeconds([&] {
    rapidjson::Document d;
    d.Parse(text.data(), text.size());
    return !d.HasParseError();
  });
  // Numbers kept as their text, as json::decode keeps them.
  double rapidText = bestSeconds([&] {
    rapidjson::Document d;
    d.Parse<rapidjson::kParseNumbersAsStringsFlag>(text.data(), text.size());
    return !d.HasParseError();
  });
  std::printf("JSON on a %.0f MB reply (best of 5)   MB/s   time x RapidJSON\n", mb);
  std::printf("  json::decode (tree)              %7.0f   %.2f\n", mb / decode, decode / rapid);
  std::printf("  json::locate (no tree)           %7.0f   %.2f\n", mb / locate, locate / rapid);
  std::printf("  json::locate, path only checked  %7.0f   %.2f\n", mb / locatePath, locatePath / rapid);
  std::printf("  RapidJSON DOM                    %7.0f   1.00\n", mb / rapid);
  std::printf("  RapidJSON DOM, numbers as text   %7.0f   %.2f\n", mb / rapidText, rapidText / rapid);
  return 0;
}
