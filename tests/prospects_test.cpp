// prospects search / verify-email, and the employee-range reader behind --company-size.
#include <gtest/gtest.h>

#include "cmd/cmd.h"
#include "cmd/prospects.h"
#include "support/harness.h"
#include "support/tool_cases.h"

using bvtest::errorLine;

namespace {

// quoted is passed with its quotes already added and any tab already escaped as \t. The message
// repeats the accepted forms so the user can correct the value.
std::string notARange(const std::string& quoted) {
  return "--company-size " + quoted +
         " is not an employee range. Write one range as 11,20 or 11-20 (11+ employees with no upper bound: "
         "10001+). For several ranges separate them with ';' or repeat the flag: --company-size "
         "\"11,20;21,50\" or --company-size 11-20 --company-size 21-50";
}

// low and high are the bounds as read. For example, "1,000+" reports 1 and 0 because 000 reads as
// 0.
std::string aboveUpper(const std::string& quoted, const std::string& low, const std::string& high) {
  return "--company-size " + quoted + ": lower bound " + low + " is above upper bound " + high;
}

// Each range comes out as low,high, or as low followed by a bare comma when there is no upper
// bound. Leading zeros are dropped, so 007-010 gives 7,10. Between the bounds may stand a hyphen,
// an en or em dash, .., a comma, or to in any case. An open end is written as +, a trailing dash
// or comma, or "or more" / "and up" in any case and spacing. Blank values yield nothing.
TEST(CompanySize, Ranges) {
  struct Case {
    std::vector<std::string> values;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{}, {}},
      {{"", " \t "}, {}},
      {{"11-20"}, {"11,20"}},
      {{"11\u201320"}, {"11,20"}},    // en dash
      {{"11 \u2014 20"}, {"11,20"}},  // em dash
      {{"11 to 20"}, {"11,20"}},
      {{"11TO20"}, {"11,20"}},
      {{"11..20"}, {"11,20"}},
      {{"11,20"}, {"11,20"}},
      {{"5-5"}, {"5,5"}},
      {{"007-010"}, {"7,10"}},
      {{"10001+"}, {"10001,"}},
      {{"500-"}, {"500,"}},
      {{"500\u2013"}, {"500,"}},
      {{"50,"}, {"50,"}},
      {{"50 or more"}, {"50,"}},
      {{"50 OR  More"}, {"50,"}},
      {{"1000\tand up"}, {"1000,"}},
      // Separators that may stand between ranges.
      {{"11,20;21,50"}, {"11,20", "21,50"}},
      {{"11-20, 21-50 | 51-200 / 201+ & 1-10"}, {"11,20", "21,50", "51,200", "201,", "1,10"}},
      {{"; +11-20;\n"}, {"11,20"}},
      // First seen, no repeats, across values.
      {{"11-20", "11 to 20", "21-50", "11,20"}, {"11,20", "21,50"}},
      {{"  ", "10001+"}, {"10001,"}},
  };
  // The catch turns a thrown error into a failure for that case alone, so the loop goes on to the
  // remaining cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.values));
    try {
      EXPECT_EQ(cmd::parseCompanySizeRanges(c.values), c.want);
    } catch (const cmd::BuildError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// A value is refused whole when any part of it is not a range. That includes a lone number, words
// before or after a range (50or more needs its space), or a number too large to read. In "1,000+"
// the comma is taken as the separator between bounds, giving 1 to 0. A tab splits two ranges and
// shows as \t in the quoted value.
TEST(CompanySize, Errors) {
  // The value is 300 characters long; the message shows the first 200 and counts the other 100.
  const std::string longValue(300, 'x');
  struct Case {
    std::vector<std::string> values;
    std::string err;
  };
  const Case cases[] = {
      {{"x"}, notARange("\"x\"")},
      {{"11"}, notARange("\"11\"")},
      {{"50or more"}, notARange("\"50or more\"")},
      {{"11-20 employees"}, notARange("\"11-20 employees\"")},
      {{"about 11-20"}, notARange("\"about 11-20\"")},
      {{"11-20;x"}, notARange("\"11-20;x\"")},
      {{"11-20 #"}, notARange("\"11-20 #\"")},
      {{"99999999999999999999-1"}, notARange("\"99999999999999999999-1\"")},
      {{"20-11"}, aboveUpper("\"20-11\"", "20", "11")},
      {{"1,000+"}, aboveUpper("\"1,000+\"", "1", "0")},
      {{"11-20\t50 to 40"}, aboveUpper("\"11-20\\t50 to 40\"", "50", "40")},
      // Leftover text is found before a bound is compared.
      {{"20-11 staff"}, notARange("\"20-11 staff\"")},
      // The first failing value wins.
      {{"11-20", "abc", "30-20"}, notARange("\"abc\"")},
      {{"30-20", "abc"}, aboveUpper("\"30-20\"", "30", "20")},
      {{longValue}, notARange(bvtest::cat({"\"", std::string(200, 'x'), "...<truncated, 100 more chars>\""}))},
  };
  // Every case must throw BuildError. A case that returns instead is a failure that prints what
  // came back.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.values));
    try {
      auto got = cmd::parseCompanySizeRanges(c.values);
      ADD_FAILURE() << "no error, got " << testing::PrintToString(got);
    } catch (const cmd::BuildError& e) {
      EXPECT_EQ(std::string(e.what()), c.err);
    }
  }
}

// The limit counts code points, not bytes. 200 copies of é are 400 bytes and pass unchanged, while
// 250 copies lose the last 50. A leading 0xFF byte plus 200 letters makes 201 code points, so the
// value is cut and the bad byte shows as U+FFFD. With 199 letters it makes 200, and the bytes come
// back untouched.
TEST(ShortValue, CutsAfter200CodePoints) {
  std::string e200, e250;
  for (int i = 0; i < 200; ++i) e200 += "\u00e9";
  e250 = e200;
  for (int i = 0; i < 50; ++i) e250 += "\u00e9";
  EXPECT_EQ(cmd::shortValue(""), "");
  EXPECT_EQ(cmd::shortValue(e200), e200);
  EXPECT_EQ(cmd::shortValue(e250), e200 + "...<truncated, 50 more chars>");
  // A malformed byte counts as one code point and is shown as U+FFFD once cut.
  EXPECT_EQ(cmd::shortValue(bvtest::cat({"\xff", std::string(200, 'a')})),
            bvtest::cat({"\ufffd", std::string(199, 'a'), "...<truncated, 1 more chars>"}));
  EXPECT_EQ(cmd::shortValue(bvtest::cat({"\xff", std::string(199, 'a')})),
            bvtest::cat({"\xff", std::string(199, 'a')}));
}

// --source defaults to all, and an empty --source leaves the field out; --query is not trimmed.
// --titles and --seniorities split at both , and ;, trim each piece, drop empty pieces and join
// repeated flags while keeping duplicates such as founder twice. --locations splits at ; but not
// at a comma, so "Paris, France" stays whole. Repeated --company-size values merge without
// repeats, a blank one sends nothing, and --limit goes out as per_page.
TEST(Prospects, SearchArguments) {
  bvtest::expectToolCalls({
      {{"prospects", "search"}, "search_prospects", R"({"source":"all"})"},
      {{"prospects", "search", "--source", ""}, "search_prospects", "{}"},
      {{"prospects", "search", "--query", " bakery ", "--source", "external", "extra"},
       "search_prospects",
       R"({"query":" bakery ","source":"external"})"},
      {{"prospects", "search", "--titles", "CTO,VP Engineering", "--titles", "CFO"},
       "search_prospects",
       R"({"person_titles":["CTO","VP Engineering","CFO"],"source":"all"})"},
      {{"prospects", "search", "--titles", " CTO ;;, VP ,", "--titles", " "},
       "search_prospects",
       R"({"person_titles":["CTO","VP"],"source":"all"})"},
      {{"prospects", "search", "--locations", "Paris, France;Berlin, Germany"},
       "search_prospects",
       R"({"person_locations":["Paris, France","Berlin, Germany"],"source":"all"})"},
      {{"prospects", "search", "--titles", "Paris, France;Berlin, Germany"},
       "search_prospects",
       R"({"person_titles":["Paris","France","Berlin","Germany"],"source":"all"})"},
      {{"prospects", "search", "--seniorities", "founder, c_suite;VP", "--seniorities", "founder"},
       "search_prospects",
       R"({"person_seniorities":["founder","c_suite","VP","founder"],"source":"all"})"},
      {{"prospects", "search", "--company-size", "11,20;21,50"},
       "search_prospects",
       R"({"company_size":["11,20","21,50"],"source":"all"})"},
      {{"prospects", "search", "--company-size", "11-20", "--company-size", "11 to 20"},
       "search_prospects",
       R"({"company_size":["11,20"],"source":"all"})"},
      {{"prospects", "search", "--company-size", "10001+"},
       "search_prospects",
       R"({"company_size":["10001,"],"source":"all"})"},
      {{"prospects", "search", "--company-size", "  "}, "search_prospects", R"({"source":"all"})"},
      {{"prospects", "search", "--limit", "25", "--page", "0"},
       "search_prospects",
       R"({"page":0,"per_page":25,"source":"all"})"},
  });
}

// Identifying by name sends first_name and last_name together with whichever of domain,
// linkedin_url and organization_name are given. With a source id, the name fields become optional
// extras.
TEST(Prospects, VerifyEmailArguments) {
  bvtest::expectToolCalls({
      {{"prospects", "verify-email", "--source-id", "  apollo_5f3a9c  "},
       "verify_email",
       R"({"source_id":"apollo_5f3a9c"})"},
      // With a source id a masked surname is left out and the rest still goes.
      {{"prospects", "verify-email", "--source-id", "apollo_1", "--first-name", "Jane", "--last-name", "D**",
        "--domain", "acme.com"},
       "verify_email",
       R"({"domain":"acme.com","first_name":"Jane","source_id":"apollo_1"})"},
      {{"prospects", "verify-email", "--first-name", "Jane", "--last-name", "Doe", "--domain", "acme.com"},
       "verify_email",
       R"({"domain":"acme.com","first_name":"Jane","last_name":"Doe"})"},
      {{"prospects", "verify-email", "--first-name", "Jane", "--last-name", "Doe", "--linkedin-url",
        "https://www.linkedin.com/in/janedoe", "--organization-name", "Acme Inc"},
       "verify_email",
       R"({"first_name":"Jane","last_name":"Doe","linkedin_url":"https://www.linkedin.com/in/janedoe","organization_name":"Acme Inc"})"},
      // Only the source id is trimmed: blanks elsewhere count as values.
      {{"prospects", "verify-email", "--first-name", " ", "--last-name", " ", "--organization-name", " "},
       "verify_email",
       R"({"first_name":" ","last_name":" ","organization_name":" "})"},
  });
}

// A --company-size error is wrapped whole in the JSON error line. A value of 300 nines plus x is
// 301 characters, so 101 are counted as cut. Without a usable source id, both names are required
// before any company detail is asked for. A source id of spaces counts as none, because it is
// trimmed.
TEST(Prospects, Refusals) {
  const std::string sourceOrNames = errorLine(
      "pass --source-id (the source_id from `brixvale prospects search`), or both --first-name and --last-name");
  const std::string atLeastOne = errorLine(
      "at least one of --domain, --linkedin-url, or --organization-name is required when identifying by name (or "
      "use --source-id instead)");
  const std::string masked = errorLine(
      "--last-name \"D*e\" is the masked form `prospects search` returns, not a real surname; pass that result's "
      "--source-id instead (each guess costs 0.2 credits)");
  bvtest::expectRefusals({
      {{"prospects", "search", "--company-size", "20-11"}, errorLine(aboveUpper("\"20-11\"", "20", "11"))},
      {{"prospects", "search", "--company-size", "11-20", "--company-size", "11-20 employees"},
       errorLine(notARange("\"11-20 employees\""))},
      {{"prospects", "search", "--company-size", "1,000+"}, errorLine(aboveUpper("\"1,000+\"", "1", "0"))},
      {{"prospects", "search", "--company-size", std::string(300, '9') + "x"},
       errorLine(notARange(bvtest::cat({"\"", std::string(200, '9'), "...<truncated, 101 more chars>\""})))},
      {{"prospects", "search", "--limit", "ten"}, "Error: invalid argument \"ten\" for \"--limit\" flag: ", {}, true},
      {{"prospects", "verify-email"}, sourceOrNames},
      {{"prospects", "verify-email", "--first-name", "Jane"}, sourceOrNames},
      {{"prospects", "verify-email", "--source-id", "  ", "--last-name", "Doe"}, sourceOrNames},
      {{"prospects", "verify-email", "--first-name", "Jane", "--last-name", "Doe"}, atLeastOne},
      // The masked surname is named before the missing company detail.
      {{"prospects", "verify-email", "--first-name", "Jane", "--last-name", "D*e"}, masked},
      {{"prospects", "verify-email", "--first-name", "Jane", "--last-name", "D*e", "--domain", "acme.com"}, masked},
  });
}

}  // namespace
