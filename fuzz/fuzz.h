#pragma once
// What the fuzz targets share: the input as text, and a check that stops
// the run with the failing input's text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

inline std::string_view asText(const uint8_t* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }

/// A broken property: prints what and on which text, then aborts so that
/// libFuzzer keeps the input.
inline void check(bool ok, const char* what, std::string_view text) {
  if (ok) return;
  // Written whole: the text may hold any byte, NUL included.
  std::fprintf(stderr, "%s\n", what);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::abort();
}

}  // namespace fuzz
