// The ads commands: what they send and what they refuse, in rule order.
#include <gtest/gtest.h>

#include "support/harness.h"
#include "support/tool_cases.h"

namespace {

using namespace bvtest;

// Puts the two command words before the given flags; the vector is taken by value, so the insert
// changes a copy.
std::vector<std::string> regenerate(std::vector<std::string> flags) {
  flags.insert(flags.begin(), {"ads", "regenerate"});
  return flags;
}

// list accepts and drops extra words. The insights id and a pause reason go out untrimmed, and a
// reason of only blanks is left out of the arguments.
TEST(Ads, ListInsightsPause) {
  expectToolCalls({
      {{"ads", "list", "extra", "words"}, "list_meta_campaigns", "{}"},
      {{"ads", "insights", " c-1 "}, "get_meta_campaign_insights", R"({"campaign_local_id":" c-1 "})"},
      {{"ads", "pause"}, "pause_meta_ads", "{}"},
      {{"ads", "pause", "--reason", " \t "}, "pause_meta_ads", "{}"},
      {{"ads", "pause", "--reason", " Sold out "}, "pause_meta_ads", R"({"reason":" Sold out "})"},
  });
}

// Each amount must reach the tool as a plain JSON number. Blanks around it, one leading $ or +, a
// bare leading or trailing point, leading zeros and exponents are all accepted, and 0e-400 is a
// true zero.
TEST(Ads, BudgetSends) {
  struct Case {
    std::string amount;
    std::string sent;
  };
  // 0 and $0 both send 0, which the refusal text calls a pause.
  const Case cases[] = {
      {" $12.50 ", "12.5"}, {"0", "0"},    {"$0", "0"},  {"1e2", "100"},   {"+5", "5"},
      {"5.", "5"},          {".5", "0.5"}, {"007", "7"}, {"1.5E+1", "15"}, {"0e-400", "0"},
  };
  std::vector<ToolCase> calls;
  // Every case carries the same reason, and it is sent with its blanks kept.
  for (const auto& c : cases) {
    calls.push_back({{"ads", "budget", c.amount, "--reason", " x "},
                     "set_meta_ads_budget",
                     R"({"daily_cap_usd":)" + c.sent + R"(,"reason":" x "})"});
  }
  expectToolCalls(calls);
}

// Each refusal quotes the amount as typed, with control characters escaped: a real tab and newline
// show as \t and \n.
TEST(Ads, BudgetRefuses) {
  const auto notANumber = [](const std::string& quoted) {
    return errorLine("budget must be a number of US dollars per day (0 pauses), got " + quoted);
  };
  // A negative amount has its own message, also after a $ sign. It comes before the reason check,
  // since "-1" with no reason still gets it.
  const std::string negative = errorLine("budget must be 0 (pause) or a positive amount");
  // A missing reason and one of only blanks are refused alike.
  const std::string noReason =
      errorLine("--reason is required: one plain sentence the owner reads on the card in the chat");
  expectRefusals({
      // The amount is checked before the reason.
      {{"ads", "budget", "abc"}, notANumber(R"("abc")")},
      {{"ads", "budget", "$ 5", "--reason", "x"}, notANumber(R"("$ 5")")},
      {{"ads", "budget", "$$5", "--reason", "x"}, notANumber(R"("$$5")")},
      {{"ads", "budget", "", "--reason", "x"}, notANumber(R"("")")},
      {{"ads", "budget", "$", "--reason", "x"}, notANumber(R"("$")")},
      {{"ads", "budget", "0x10", "--reason", "x"}, notANumber(R"("0x10")")},
      {{"ads", "budget", "1_000", "--reason", "x"}, notANumber(R"("1_000")")},
      {{"ads", "budget", "NaN", "--reason", "x"}, notANumber(R"("NaN")")},
      {{"ads", "budget", "--reason", "x", "--", "-Infinity"}, notANumber(R"("-Infinity")")},
      {{"ads", "budget", "inf", "--reason", "x"}, notANumber(R"("inf")")},
      {{"ads", "budget", "1e400", "--reason", "x"}, notANumber(R"("1e400")")},
      {{"ads", "budget", "5 usd", "--reason", "x"}, notANumber(R"("5 usd")")},
      {{"ads", "budget", "+-5", "--reason", "x"}, notANumber(R"("+-5")")},
      {{"ads", "budget", "1e", "--reason", "x"}, notANumber(R"("1e")")},
      {{"ads", "budget", ".", "--reason", "x"}, notANumber(R"(".")")},
      {{"ads", "budget", "5e+", "--reason", "x"}, notANumber(R"("5e+")")},
      {{"ads", "budget", "1e-400", "--reason", "x"}, notANumber(R"("1e-400")")},  // would read as 0: a pause
      {{"ads", "budget", "\t5\n$", "--reason", "x"}, notANumber(R"("\t5\n$")")},
      // A leading "-" needs "--" before it, or it reads as a flag.
      {{"ads", "budget", "--", "-1"}, negative},
      {{"ads", "budget", "$-0.01", "--reason", "x"}, negative},
      {{"ads", "budget", "5"}, noReason},
      {{"ads", "budget", "5", "--reason", "   "}, noReason},
  });
}

// Blank briefs are dropped and given ones trimmed. --cta is trimmed and upper-cased. --countries
// splits on commas or blanks, upper-cases each code and drops repeats in first-seen order, so
// US,CA,us gives US,CA. In every case here the keys come out in alphabetical order.
TEST(Ads, RegenerateSends) {
  expectToolCalls({
      {regenerate({}), "regenerate_meta_ad", "{}"},
      {regenerate({"--brief", "   "}), "regenerate_meta_ad", "{}"},
      {regenerate({"--brief", "  warm light "}), "regenerate_meta_ad", R"({"brief":"warm light"})"},
      {regenerate({"--keep-image", "--brief", "free delivery"}), "regenerate_meta_ad",
       R"({"brief":"free delivery","keep_image":true})"},
      {regenerate({"--keep-copy"}), "regenerate_meta_ad", R"({"keep_copy":true})"},
      {regenerate({"--headline", " Fresh bread ", "--text", " At your door. ", "--cta", " sign_up "}),
       "regenerate_meta_ad", R"({"cta_type":"SIGN_UP","headline":"Fresh bread","primary_text":"At your door."})"},
      {regenerate({"--headline", "H", "--text", "T", "--cta", "BOOK_TRAVEL", "--keep-image", "--countries", "us"}),
       "regenerate_meta_ad",
       R"({"countries":["US"],"cta_type":"BOOK_TRAVEL","headline":"H","keep_image":true,"primary_text":"T"})"},
      {regenerate({"--countries", "us, ca"}), "regenerate_meta_ad", R"({"countries":["US","CA"]})"},
      {regenerate({"--countries", "US CA"}), "regenerate_meta_ad", R"({"countries":["US","CA"]})"},
      {regenerate({"--countries", "US,CA,us"}), "regenerate_meta_ad", R"({"countries":["US","CA"]})"},
      {regenerate({"--countries", "de at ch", "--brief", "b"}), "regenerate_meta_ad",
       R"({"brief":"b","countries":["DE","AT","CH"]})"},
      {regenerate({"--countries", "US", "--keep-image", "--keep-copy"}), "regenerate_meta_ad",
       R"({"countries":["US"],"keep_copy":true,"keep_image":true})"},
      {regenerate({"--countries", "US", "--propose"}), "regenerate_meta_ad", R"({"countries":["US"],"propose":true})"},
      {regenerate({"--countries", "gb,ie", "--propose", "--reason", " Most orders come from there. "}),
       "regenerate_meta_ad", R"({"countries":["GB","IE"],"propose":true,"reason":"Most orders come from there."})"},
      {regenerate({"--countries", "US", "--propose=false", "--reason", " "}), "regenerate_meta_ad",
       R"({"countries":["US"]})"},
  });
}

// Each case breaks one rule, or several to show which is reported first. --propose without
// --countries is rule 1 even with a reason. A reason without --propose is rule 2 before keep-both.
// Keep-both is rule 4 before incomplete own copy. A brief with own copy is rule 6 before the bad
// --cta of rule 8.
TEST(Ads, RegenerateRefusesInRuleOrder) {
  // The message quotes the whole --countries value; an item of only blanks counts as empty.
  const auto emptyItem = [](const std::string& quoted) {
    return errorLine("--countries has an empty item in " + quoted + ": pass codes like US,CA");
  };
  const std::string rule1 = errorLine("--propose needs --countries: it proposes a move to those countries");
  const std::string rule2 =
      errorLine("--reason goes with --propose: it is the sentence the owner reads on the proposal card");
  const std::string rule3 = errorLine(
      "--propose only moves the ad to new countries (copy and image kept): pass --reason, not --brief, "
      "--keep-image, --keep-copy or own copy");
  // Both keeps pass together only beside --countries, as a case in RegenerateSends shows.
  const std::string rule4 = errorLine(
      "pass either --keep-image or --keep-copy, not both (both together only with --countries, to move the ad "
      "without changing it)");
  // A field of only blanks counts as missing, so --text "  " with --cta still fails here.
  const std::string rule5 = errorLine("own copy needs all three of --headline, --text and --cta");
  const std::string rule6 = errorLine("pass either --brief or your own copy (--headline, --text, --cta), not both");
  const std::string rule7 = errorLine("--keep-copy keeps the current copy, so it cannot go with your own copy");
  // --cta is checked last, after trimming and upper-casing: "sign up" and "SHOP_NOW!" fail, while
  // sign_up is sent as SIGN_UP.
  const std::string rule8 =
      errorLine("--cta must be one of LEARN_MORE, SHOP_NOW, SIGN_UP, GET_OFFER, CONTACT_US, BOOK_TRAVEL");
  expectRefusals({
      {regenerate({"--countries", ""}), emptyItem(R"("")")},
      {regenerate({"--countries", "US,,CA"}), emptyItem(R"("US,,CA")")},
      {regenerate({"--countries", "US,"}), emptyItem(R"("US,")")},
      {regenerate({"--countries", " \t, US"}), emptyItem(R"(" \t, US")")},
      // The country list is read before the combination rules.
      {regenerate({"--countries", ",", "--propose", "--keep-copy"}), emptyItem(R"(",")")},
      {regenerate({"--propose"}), rule1},
      {regenerate({"--propose", "--reason", "why"}), rule1},
      {regenerate({"--reason", "why"}), rule2},
      {regenerate({"--reason", "why", "--keep-image", "--keep-copy"}), rule2},
      {regenerate({"--countries", "US", "--propose", "--keep-image"}), rule3},
      {regenerate({"--countries", "US", "--propose", "--brief", "b"}), rule3},
      {regenerate({"--countries", "US", "--propose", "--cta", "SHOP_NOW"}), rule3},
      {regenerate({"--keep-image", "--keep-copy"}), rule4},
      {regenerate({"--keep-image", "--keep-copy", "--headline", "h"}), rule4},
      {regenerate({"--headline", "h", "--text", "t"}), rule5},
      {regenerate({"--cta", "shop_now", "--text", "  "}), rule5},
      {regenerate({"--brief", "b", "--headline", "h", "--text", "t", "--cta", "SHOP_NOW"}), rule6},
      {regenerate({"--brief", "b", "--headline", "h", "--text", "t", "--cta", "nope"}), rule6},
      {regenerate({"--keep-copy", "--headline", "h", "--text", "t", "--cta", "SHOP_NOW"}), rule7},
      {regenerate({"--headline", "h", "--text", "t", "--cta", "sign up"}), rule8},
      {regenerate({"--headline", "h", "--text", "t", "--cta", "SHOP_NOW!"}), rule8},
  });
}

// Counts and flags are checked per subcommand: budget takes exactly one amount, insights exactly
// one id, and --keep-image is unknown to budget.
TEST(Ads, ArgumentCountsFlagsAndCredential) {
  expectRefusals({
      {{"ads", "budget"}, "Error: accepts 1 arg(s), received 0\nUsage:\n", {}, true},
      {{"ads", "insights", "a", "b"}, "Error: accepts 1 arg(s), received 2\nUsage:\n", {}, true},
      {{"ads", "budget", "5", "--keep-image"}, "Error: unknown flag: --keep-image\nUsage:\n", {}, true},
  });
  // The missing credential is reported before the builder's own refusal.
  expectRefusals({{{"ads", "budget", "abc"}, errorLine(bvtest::kNoCredential)}},
                 /*withToken=*/false);
}

}  // namespace
