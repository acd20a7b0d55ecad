// payments: payment links, revenue and the checkout settings.
#include <gtest/gtest.h>

#include "support/harness.h"
#include "support/tool_cases.h"

namespace {

using namespace bvtest;

// Flags are sent as given. Settings with no flag sends {}, auto passes through as an ordinary
// value, and the leading space in " pt-BR" is kept.
TEST(Payments, Sends) {
  expectToolCalls({
      {{"payments", "link"}, "get_payment_link", "{}"},
      {{"payments", "test-link"}, "get_test_payment_link", "{}"},
      {{"payments", "revenue"}, "get_revenue", "{}"},
      {{"payments", "settings"}, "update_checkout_settings", "{}"},
      {{"payments", "settings", "--locale", "es"}, "update_checkout_settings", R"({"locale":"es"})"},
      {{"payments", "settings", "--locale", "auto"}, "update_checkout_settings", R"({"locale":"auto"})"},
      {{"payments", "settings", "--locale", " pt-BR"}, "update_checkout_settings", R"({"locale":" pt-BR"})"},
  });
}

// Blankness is judged after trimming, so spaces alone are refused even though a value with text
// inside spaces is sent untrimmed. An empty value after = gets the same message.
TEST(Payments, Refusals) {
  const std::string localeEmpty =
      errorLine("--locale cannot be empty; pass a language tag such as es, fr or en-GB, or auto");
  expectRefusals({
      {{"payments", "settings", "--locale", "   "}, localeEmpty},
      {{"payments", "settings", "--locale="}, localeEmpty},
  });
  // The credential comes first, even when the arguments are wrong too.
  expectRefusals({{{"payments", "settings", "--locale", " "}, errorLine(kNoCredential)}}, /*withToken=*/false);
}

}  // namespace
