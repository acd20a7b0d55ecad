// founding write / reject.
#include <gtest/gtest.h>

#include "support/harness.h"
#include "support/tool_cases.h"

using bvtest::CLI;
using bvtest::errorLine;
using bvtest::FakeBackend;

namespace {

// Document files in a directory of their own, addressed by absolute path.
class Documents {
 public:
  // Each Documents object gets a fresh temporary directory, and the destructor deletes it with
  // everything in it, so the files a test writes are gone once the test's scope ends.
  Documents() : dir_(bvtest::makeTempDir()) {}
  ~Documents() { bvtest::removeAll(dir_); }
  std::string put(const std::string& name, const std::string& content) const {
    std::string path = dir_ + "/" + name;
    bvtest::writeFile(path, content);
    return path;
  }
  // Gives the path without creating anything. path("") yields the directory itself with a trailing
  // slash, which the refusal test uses to get "Is a directory".
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// Each case gives the arguments, the tool the backend must receive, the JSON arguments it must be
// sent, and optionally text on standard input. The document name is trimmed and lower-cased: "
// Pitch " becomes "pitch" and "BRAND" becomes "brand". The reason for a reject is trimmed too.
TEST(Founding, WritesAndRejects) {
  Documents docs;
  // Blank lines and spaces around the object are accepted. The price 1.50 reaches the backend as
  // the text 1.50, not 1.5.
  const std::string pitch = docs.put("pitch.json", "\n  {\"name\":\"Loaf\",\"price\":1.50,\"tags\":[\"a\"]}\n");
  // When a key appears twice, the later value wins: {"a":1,"a":2} is sent as {"a":2}.
  const std::string dup = docs.put("dup.json", R"({"a":1,"a":2})");
  const std::string empty = docs.put("empty.json", "");
  bvtest::expectToolCalls({
      {{"founding", "write", " Pitch ", "--file", pitch},
       "founding_write",
       R"({"fields":{"name":"Loaf","price":1.50,"tags":["a"]},"target":"pitch"})"},
      {{"founding", "write", "BRAND", "--file", dup}, "founding_write", R"({"fields":{"a":2},"target":"brand"})"},
      // Numbers keep their exact text, beyond 2^53 too.
      {{"founding", "write", "flow"},
       "founding_write",
       R"({"fields":{"n":12345678901234567891},"target":"flow"})",
       R"({"n":12345678901234567891})"},
      // An empty file falls back to standard input.
      {{"founding", "write", "flow", "--file", empty}, "founding_write", R"({"fields":{},"target":"flow"})", "{}"},
      {{"founding", "reject", "--reason", "  Needs a pharmacy licence.\n"},
       "founding_reject",
       R"({"reason":"Needs a pharmacy licence."})"},
  });
}

// A relative --file is resolved against the working directory of the CLI under test, which is not
// the test program's own directory.
TEST(Founding, RelativePathIsReadFromTheWorkingDirectory) {
  FakeBackend backend;
  backend.onTool("founding_write");
  CLI cli(&backend);
  bvtest::writeFile(cli.cwd() + "/brand.json", R"({"voice":"warm"})");
  auto r = cli.run({"founding", "write", "brand", "--file", "brand.json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(backend.only().toolArgs(), R"({"fields":{"voice":"warm"},"target":"brand"})");
}

// Each case gives the arguments, the expected error, and optionally text on standard input. In the
// cases that end in true, the expected text is only the start of the output, because the rest
// carries parser or usage detail.
TEST(Founding, Refusals) {
  Documents docs;
  const std::string missing = docs.path("missing.json");
  // Spaces, a newline and a tab only. Once trimmed this is no document, so it fails as "required"
  // even though standard input holds "{}".
  const std::string blank = docs.put("blank.json", " \n\t");
  const std::string array = docs.put("array.json", "[1,2]");
  const std::string null = docs.put("null.json", "null");
  const std::string trailing = docs.put("trailing.json", "{} x");
  // 1e308 fits a double, and 1e-400 only underflows, so neither is refused. -2e308 overflows
  // inside a nested array, and the error names that number.
  const std::string huge = docs.put("huge.json", R"({"ok":[1e308,1e-400],"palette":{"steps":[1,-2e308]}})");
  const std::string required = errorLine("--file <path> (or JSON on stdin) is required");
  // Only the start of the message, since what follows depends on the parse failure.
  const std::string notObject = R"({"error":"the document must be a JSON object: )";
  bvtest::expectRefusals({
      // The document name is checked before any file is read.
      {{"founding", "write", "story", "--file", missing},
       errorLine("unknown document \"story\": use pitch, brand or flow")},
      {{"founding", "write", " Story\t"}, errorLine("unknown document \" Story\\t\": use pitch, brand or flow")},
      {{"founding", "write", "brand", "--file", missing},
       errorLine("could not read " + missing + ": No such file or directory")},
      {{"founding", "write", "brand", "--file", docs.path("")},
       errorLine("could not read " + docs.path("") + ": Is a directory")},
      {{"founding", "write", "flow"}, required},
      {{"founding", "write", "flow"}, required, " \n"},
      // A file of blanks is not empty, so standard input is not read.
      {{"founding", "write", "pitch", "--file", blank}, required, "{}"},
      {{"founding", "write", "pitch", "--file", array}, errorLine("the document must be a JSON object: got an array")},
      {{"founding", "write", "pitch", "--file", null}, errorLine("the document must be a JSON object: got null")},
      {{"founding", "write", "pitch"}, errorLine("the document must be a JSON object: got a string"), R"("x")"},
      {{"founding", "write", "pitch", "--file", trailing}, notObject, {}, true},
      {{"founding", "write", "pitch"}, notObject, "{\"a\":", true},
      // A number no 64-bit float can hold is refused, wherever it stands.
      {{"founding", "write", "pitch"},
       errorLine("the document must be a JSON object: number 1e400 is out of range"),
       R"({"a":1e400})"},
      {{"founding", "write", "brand", "--file", huge},
       errorLine("the document must be a JSON object: number -2e308 is out of range")},
      {{"founding", "reject"}, errorLine("--reason is required")},
      {{"founding", "reject", "--reason", " \t "}, errorLine("--reason is required")},
      {{"founding", "write"}, "Error: accepts 1 arg(s), received 0\nUsage:\n", {}, true},
      {{"founding", "write", "pitch", "brand"}, "Error: accepts 1 arg(s), received 2\nUsage:\n", {}, true},
      {{"founding", "reject", "now"},
       "Error: unknown command \"now\" for \"brixvale founding reject\"\nUsage:\n",
       {},
       true},
  });
  // Without a token, the missing credential is reported before the document name is checked. So
  // even the unknown "story" gets the credential error.
  bvtest::expectRefusals({{{"founding", "write", "story"}, errorLine(bvtest::kNoCredential)}},
                         /*withToken=*/false);
}

}  // namespace
