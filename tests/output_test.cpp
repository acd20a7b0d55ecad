#include "output/output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/harness.h"

namespace {

TEST(Output, PrintResultWritesBytesAndNewline) {
  const std::string cases[] = {"", R"({"b": 1,  "a":"<&>"})", "no json at all"};
  for (const auto& body : cases) {
    bvtest::Result r = bvtest::runInChild([&] { output::PrintResult(body); });
    EXPECT_EQ(r.out, body + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST(Output, ErrorLine) {
  const struct {
    std::string message;
    std::string line;
  } cases[] = {
      {"plain", R"({"error":"plain"})"},
      {"a<b&c", R"({"error":"a\u003cb\u0026c"})"},
      {"say \"hi\"\\\n\t\x01", R"({"error":"say \"hi\"\\\n\t\u0001"})"},
      {"bad \xff utf8 \xE2\x80\xA8", R"({"error":"bad \ufffd utf8 \u2028"})"},
      {"", R"({"error":""})"},
  };
  for (const auto& c : cases) EXPECT_EQ(output::errorLine(c.message), c.line);
}

TEST(Output, PrintErrorExitsOne) {
  bvtest::Result r = bvtest::runInChild([] {
    std::fputs("buffered ", stdout);  // flushed before the error ends the process
    output::PrintError("a<b&c");
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "buffered ");
  EXPECT_EQ(r.err, "{\"error\":\"a\\u003cb\\u0026c\"}\n");
}

// Secrets the run knows never reach standard error, in notices or errors;
// standard output is the reply as it came. Too short a text is not taken:
// it would turn up inside ordinary words.
TEST(Output, KnownSecretsAreMaskedOnStandardError) {
  bvtest::Result r = bvtest::runInChild([] {
    output::AddKnownSecret("plainsecret123");
    output::AddKnownSecret("plainsecret123-and-more");
    output::AddKnownSecret("pw123");
    output::AddKnownSecret("");
    output::PrintResult("out: plainsecret123 pw123");
    output::PrintNotice("note: plainsecret123-and-more, plainsecret123 pw123\n");
    output::PrintError("error: <plainsecret123>");
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "out: plainsecret123 pw123\n");
  EXPECT_EQ(r.err,
            "note: <redacted>, <redacted> pw123\n"
            R"({"error":"error: \u003c\u003credacted\u003e\u003e"})"
            "\n");
}

}  // namespace
