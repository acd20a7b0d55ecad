// The value syntax of flags, on the demo tree: integers in their bases,
// booleans, comma-separated lists, arrays and texts, and the values refused.
#include "cli/values.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/demo_cli.h"
#include "text/text.h"

namespace {

using namespace bvtest::demo;

TEST(Values, Parsed) {
  expectParsed({
      {{"notes", "list", "--open=false"}, listSaw({}, "open")},
      {{"notes", "list", "--open=T"}, listSaw({{"open=0", "open=1"}}, "open")},
      {{"notes", "list", "--limit=10"}, listSaw({}, "limit")},
      {{"notes", "list", "--limit", "0x10"}, listSaw({{"limit=10", "limit=16"}}, "limit")},
      {{"notes", "list", "--limit", "010"}, listSaw({{"limit=10", "limit=8"}}, "limit")},
      {{"notes", "list", "--limit", "1_000"}, listSaw({{"limit=10", "limit=1000"}}, "limit")},
      {{"notes", "list", "--limit", "0x_Ff"}, listSaw({{"limit=10", "limit=255"}}, "limit")},
      {{"notes", "list", "--limit", "-0b101"}, listSaw({{"limit=10", "limit=-5"}}, "limit")},
      {{"notes", "list", "--limit", "+0O17"}, listSaw({{"limit=10", "limit=15"}}, "limit")},
      {{"notes", "list", "--limit", "0"}, listSaw({{"limit=10", "limit=0"}}, "limit")},
      {{"notes", "list", "--limit", "9223372036854775807"},
       listSaw({{"limit=10", "limit=9223372036854775807"}}, "limit")},
      {{"notes", "list", "--limit", "-9223372036854775808"},
       listSaw({{"limit=10", "limit=-9223372036854775808"}}, "limit")},
      {{"notes", "list", "--tag", "a,b"}, listSaw({{"tag=[]", "tag=[a|b]"}}, "tag")},
      {{"notes", "list", "--tag", "\"a,b\",c"}, listSaw({{"tag=[]", "tag=[a,b|c]"}}, "tag")},
      {{"notes", "list", "--tag", "a", "--tag", "b,c"}, listSaw({{"tag=[]", "tag=[a|b|c]"}}, "tag")},
      {{"notes", "list", "--tag", " a , b"}, listSaw({{"tag=[]", "tag=[ a | b]"}}, "tag")},
      {{"notes", "list", "--tag", "\"say \"\"hi\"\"\",x,"}, listSaw({{"tag=[]", "tag=[say \"hi\"|x|]"}}, "tag")},
      {{"notes", "list", "--tag", "a,b\nc,d"}, listSaw({{"tag=[]", "tag=[a|b]"}}, "tag")},
      {{"notes", "list", "--tag", "\"a\nb\",c"}, listSaw({{"tag=[]", "tag=[a\nb|c]"}}, "tag")},
      {{"notes", "list", "--tag", "\n\na\r\n"}, listSaw({{"tag=[]", "tag=[a]"}}, "tag")},
      {{"notes", "list", "--tag", ""}, listSaw({}, "tag")},
      {{"notes", "list", "--label", "a,b", "--label=c"}, listSaw({{"label=[]", "label=[a,b|c]"}}, "label")},
      {{"notes", "list", "--title", "a", "--title=", "--title", "b"},
       listSaw({{"title=untitled", "title=b"}}, "title")},
      {{"notes", "list", "--title="}, listSaw({{"title=untitled", "title="}}, "title")},
  });
}

TEST(Values, Refused) {
  std::vector<ErrorCase> cases = {
      {{"notes", "list", "-n="},
       "invalid argument \"\" for \"-n, --lines\" flag: parsing \"\": invalid syntax",
       kListUsage},
      {{"notes", "list", "--limit", "ten"},
       "invalid argument \"ten\" for \"--limit\" flag: parsing \"ten\": invalid syntax",
       kListUsage},
      {{"notes", "list", "--limit=9223372036854775808"},
       "invalid argument \"9223372036854775808\" for \"--limit\" flag: parsing \"9223372036854775808\": value out "
       "of range",
       kListUsage},
      {{"notes", "list", "-n", "-9223372036854775809"},
       "invalid argument \"-9223372036854775809\" for \"-n, --lines\" flag: parsing \"-9223372036854775809\": value "
       "out of range",
       kListUsage},
      {{"notes", "list", "--open=maybe"},
       "invalid argument \"maybe\" for \"--open\" flag: parsing \"maybe\": invalid syntax",
       kListUsage},
  };
  for (std::string_view bad : {"1__0", "_1", "1_", "0x", "0b2", "08", "+", "-", "0x_", "1e3", " 1", "１"}) {
    cases.push_back({{"notes", "list", "--limit", std::string(bad)},
                     "invalid argument " + text::quote(bad) + " for \"--limit\" flag: parsing " + text::quote(bad) +
                         ": invalid syntax",
                     kListUsage});
  }
  expectFrameworkErrors(cases);
  for (std::string_view bad : {"a\"b", "\"a\"b", "\"ab", "a,\"b"}) {
    auto r = run({"notes", "list", "--tag", std::string(bad)});
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_TRUE(text::startsWith(r.err, "Error: invalid argument " + text::quote(bad) + " for \"--tag\" flag: "))
        << r.err;
  }
}

}  // namespace
