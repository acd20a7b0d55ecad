// litellm: the credentials of the company's model gateway.
#include <gtest/gtest.h>

#include "support/harness.h"
#include "support/tool_cases.h"

namespace {

using namespace bvtest;

TEST(Litellm, Sends) {
  expectToolCalls({
      {{"litellm", "credentials"}, "get_litellm_credentials", "{}"},
      {{"litellm", "creds"}, "get_litellm_credentials", "{}"},
  });
}

}  // namespace
