#pragma once
// A test that needs a program the set-up installs (a shell, jq) skips where
// that program is missing, but not under CI (CI set and not empty): there
// scripts/setup.sh installed every such program, so its absence is a fault
// of the set-up and the test fails instead.
#include <gtest/gtest.h>

#include <cstdlib>

#include "util/spawn.h"

namespace bvtest {

inline bool underCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0';
}

}  // namespace bvtest

// Ends the test (a skip, or a failure under CI) when `tool` is not on PATH.
// A macro, since skipping and failing return from the test's own body.
#define BVTEST_NEED_TOOL(tool)                                                                          \
  do {                                                                                                  \
    if (!::util::lookPath(tool).empty()) break;                                                         \
    if (::bvtest::underCI()) FAIL() << (tool) << " is not installed, and under CI every test must run"; \
    GTEST_SKIP() << (tool) << " is not installed";                                                      \
  } while (false)
