// The products commands: what they send and what they refuse, in rule order.
#include <gtest/gtest.h>

#include "support/harness.h"
#include "support/tool_cases.h"

namespace {

using namespace bvtest;

// On create, --name is neither trimmed nor checked for blank, so "  " is sent. An empty --currency
// is sent, while an empty --description is dropped. On update, a --clear flag sends null for its
// field, and --clear-description=false counts as not given. A stray positional after list is
// accepted. The expected bodies list their keys in alphabetical order.
TEST(Products, Sends) {
  expectToolCalls({
      {{"products", "list"}, "list_products", "{}"},
      {{"products", "list", "--all"}, "list_products", R"({"active_only":false})"},
      {{"products", "list", "--all=false", "extra"}, "list_products", "{}"},
      // Defaults are documentation: --currency and --max-quantity only when given.
      {{"products", "create", "--name", "Kit", "--price", "50"},
       "create_product",
       R"({"name":"Kit","price_cents":50})"},
      {{"products", "create", "--name", "  ", "--price", "1999", "--description", "Starter", "--currency", "usd"},
       "create_product",
       R"({"currency":"usd","description":"Starter","name":"  ","price_cents":1999})"},
      {{"products", "create", "--name", "K", "--price", "999", "--currency", "", "--description", ""},
       "create_product",
       R"({"currency":"","name":"K","price_cents":999})"},
      {{"products", "create", "--name", "K", "--price", "999", "--currency", "EUR", "--max-quantity", "1"},
       "create_product",
       R"({"currency":"EUR","max_quantity":1,"name":"K","price_cents":999})"},
      {{"products", "create", "--name", "K", "--price", "999", "--max-quantity", "999999"},
       "create_product",
       R"({"max_quantity":999999,"name":"K","price_cents":999})"},
      {{"products", "update", "p1", "--clear-description"},
       "update_product",
       R"({"description":null,"product_id":"p1"})"},
      {{"products", "update", "p1", "--description", ""}, "update_product", R"({"description":"","product_id":"p1"})"},
      {{"products", "update", "p1", "--name", " New "}, "update_product", R"({"name":" New ","product_id":"p1"})"},
      {{"products", "update", "p1", "--price", "2999"}, "update_product", R"({"price_cents":2999,"product_id":"p1"})"},
      {{"products", "update", "p1", "--clear-max-quantity", "--clear-description=false"},
       "update_product",
       R"({"max_quantity":null,"product_id":"p1"})"},
      {{"products", "update", "p1", "--max-quantity", "1", "--name", "N", "--price", "100", "--description", "d"},
       "update_product",
       R"({"description":"d","max_quantity":1,"name":"N","price_cents":100,"product_id":"p1"})"},
      {{"products", "delete", "p1"}, "delete_product", R"({"product_id":"p1"})"},
      {{"products", "link", "p1"}, "get_product_payment_link", R"({"product_id":"p1"})"},
  });
}

// Checks run in a fixed order. On create, the required check comes before the range check, so no
// name with --max-quantity 0 gives the required message. On update, an empty name is reported
// before a zero price, and update's name check trims, so " \t " is refused.
TEST(Products, Refuses) {
  const std::string required = errorLine("--name and --price (positive integer) are required");
  // The range is 1 to 999999 inclusive: 0, -1 and 1000000 are refused, while 1 and 999999 are
  // sent.
  const std::string range =
      errorLine("--max-quantity must be between 1 and 999999 (1 locks the checkout to a single unit)");
  // An update whose --clear flags are all false counts as having nothing to update.
  const std::string nothing = errorLine(
      "nothing to update: pass at least one of --name, --description, --clear-description, --price, "
      "--max-quantity or --clear-max-quantity");
  // When both the description pair and the max-quantity pair conflict, the max-quantity conflict
  // is the one reported.
  expectRefusals({
      {{"products", "create", "--name", "Kit", "--price", "0"}, required},
      {{"products", "create", "--name", "Kit", "--price", "-5"}, required},
      {{"products", "create", "--price", "100"}, required},
      {{"products", "create", "--name", "Kit"}, required},
      {{"products", "create", "--max-quantity", "0"}, required},
      {{"products", "create", "--name", "Kit", "--price", "50", "--max-quantity", "0"}, range},
      {{"products", "create", "--name", "Kit", "--price", "50", "--max-quantity", "-1"}, range},
      {{"products", "create", "--name", "Kit", "--price", "50", "--max-quantity", "1000000"}, range},
      {{"products", "update", "p1"}, nothing},
      {{"products", "update", "p1", "--clear-description=false", "--clear-max-quantity=false"}, nothing},
      {{"products", "update", "p1", "--name", " \t "}, errorLine("--name cannot be empty")},
      {{"products", "update", "p1", "--name", "", "--price", "0"}, errorLine("--name cannot be empty")},
      {{"products", "update", "p1", "--price", "0"}, errorLine("--price must be a positive integer (cents)")},
      {{"products", "update", "p1", "--price", "5", "--max-quantity", "1000000"}, range},
      // Both at once is refused before the range is looked at.
      {{"products", "update", "p1", "--max-quantity", "0", "--clear-max-quantity"},
       errorLine("pass either --max-quantity or --clear-max-quantity, not both")},
      {{"products", "update", "p1", "--description", "", "--clear-description"},
       errorLine("pass either --description or --clear-description, not both")},
      {{"products", "update", "p1", "--description", "x", "--clear-description", "--max-quantity", "5",
        "--clear-max-quantity"},
       errorLine("pass either --max-quantity or --clear-max-quantity, not both")},
  });
}

// These refusals come from argument parsing, not from the command's own rules: a wrong positional
// count, or a price that is not an integer. Their expected texts begin with Error: and stop after
// Usage: or after flag:, short of a full message.
TEST(Products, ArgumentCountsAndValues) {
  expectRefusals({
      {{"products", "delete"}, "Error: accepts 1 arg(s), received 0\nUsage:\n", {}, true},
      {{"products", "link", "a", "b"}, "Error: accepts 1 arg(s), received 2\nUsage:\n", {}, true},
      {{"products", "update", "p1", "--price", "9.99"},
       "Error: invalid argument \"9.99\" for \"--price\" flag: ",
       {},
       true},
  });
}

}  // namespace
