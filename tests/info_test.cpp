// info: the credit balance and usage.
#include <gtest/gtest.h>

#include "support/harness.h"
#include "support/tool_cases.h"

namespace {

using namespace bvtest;

TEST(Info, Sends) {
  expectToolCalls({
      {{"info", "credits"}, "get_credit_balance", "{}"},
      {{"info", "credits", "extra", "words"}, "get_credit_balance", "{}"},
      {{"info", "usage"}, "get_credit_usage", "{}"},
      {{"info", "usage", "--days", "7"}, "get_credit_usage", R"({"days":7})"},
      {{"info", "usage", "--days=500"}, "get_credit_usage", R"({"days":500})"},
  });
}

TEST(Info, Refusals) {
  expectRefusals({
      {{"info", "usage", "7"}, "Error: unknown command \"7\" for \"brixvale info usage\"\nUsage:\n", {}, true},
  });
}

}  // namespace
