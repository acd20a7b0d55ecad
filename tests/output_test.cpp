#include "output/output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "json/json.h"
#include "support/harness.h"
#include "text/text.h"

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
      // What a person's text shows escaped is escaped here too, as JSON
      // writes an escape; beyond the first plane, as a surrogate pair.
      {bvtest::kControls, bvtest::cat({R"({"error":")", bvtest::kControlsJSON, R"("})"})},
      {"tag \U000E0001 beam \U0001D173.", R"({"error":"tag \udb40\udc01 beam \ud834\udd73."})"},
      // Low ten bits above 0x1FF: all ten go into the second half.
      {"private \U000F0200 use", R"({"error":"private \udb80\ude00 use"})"},
      // Printable text stays as it is, whatever its script.
      {"✓ é 中 😀 \u0301", "{\"error\":\"✓ é 中 😀 \u0301\"}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(output::errorLine(c.message), c.line);
    // It reads back as the message (bytes that are no UTF-8 aside).
    json::Decoded d = json::decode(c.line);
    ASSERT_TRUE(d) << c.line;
    if (text::validUTF8(c.message)) {
      EXPECT_EQ(d.value->find("error")->asString(), c.message);
    }
  }
}

// A backend text with bidirectional controls reaches the error line as
// escapes: the line holds no format character raw, so a terminal shows it
// in order, and it decodes to the text. A tool reply on standard output
// stays as it came.
TEST(Output, BidiReplyOnTheErrorLine) {
  const std::string text = "pay \u202eevil\u2066x\u2069 \u200fnow \u2028\u00a0\u061c\ufeff.";
  const std::string body = R"({"detail": ")" + text + R"("})";
  bvtest::FakeBackend backend;
  bvtest::CLI cli(&backend);
  backend.onTool("probe", body, 500);
  bvtest::Result r = cli.run({"tool", "exec", "probe"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(bvtest::rawControl(r.err), "") << r.err;
  EXPECT_EQ(r.err, bvtest::errorLine("backend returned status 500: " + body));
  json::Decoded d = json::decode(r.err);
  ASSERT_TRUE(d) << r.err;
  EXPECT_EQ(d.value->find("error")->asString(), "backend returned status 500: " + body);

  const std::string reply = R"({"success":true,"result":{"t":")" + text + R"("}})";
  backend.onTool("probe", reply);
  r = cli.run({"tool", "exec", "probe"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, reply + "\n");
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
