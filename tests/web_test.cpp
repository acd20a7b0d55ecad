// `web search` and `web fetch` end to end, and the text rules of the fetch
// rendering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/web.h"
#include "json/json.h"
#include "support/harness.h"
#include "support/tool_cases.h"

using bvtest::CLI;
using bvtest::FakeBackend;
using bvtest::kNoCredential;

namespace {

std::string repeat(std::string_view unit, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
}

struct Page {
  std::string url = "https://example.com/a";
  std::string title = "Example";
  std::string content;
  int64_t total = 0;  // 0: the content's length
  bool truncated = false;
  std::string error;
};

json::Value pageValue(const Page& p) {
  json::Value v = json::Value::object();
  v.set("url", p.url);
  v.set("title", p.title);
  v.set("content", p.content);
  v.set("total_chars", p.total != 0 ? p.total : static_cast<int64_t>(p.content.size()));
  v.set("truncated", p.truncated);
  v.set("credits_charged", json::Number{"0.0011"});
  if (!p.error.empty()) v.set("error", p.error);
  return v;
}

std::string envelope(json::Value result) {
  json::Value env = json::Value::object();
  env.set("success", true);
  env.set("result", std::move(result));
  return json::encode(env);
}

std::string batchReply(const std::vector<Page>& pages, int succeeded, const std::string& note = "") {
  json::Value results = json::Value::array();
  for (const Page& p : pages) results.push(pageValue(p));
  json::Value b = json::Value::object();
  b.set("results", std::move(results));
  b.set("requested", static_cast<int64_t>(pages.size()));
  b.set("succeeded", succeeded);
  b.set("failed", static_cast<int64_t>(pages.size()) - succeeded);
  b.set("credits_charged", json::Number{"0.0033"});
  b.set("credits_refunded", 0);
  if (!note.empty()) b.set("note", note);
  return envelope(std::move(b));
}

std::string header(const Page& p) {
  return "url=" + p.url + " title=\"" + p.title +
         "\" total_chars=" + std::to_string(p.total != 0 ? p.total : static_cast<int64_t>(p.content.size())) +
         " credits=0.0011";
}

// Runs `web fetch` in the given environment against a backend answering `reply`.
bvtest::Result fetch(CLI& cli, const std::string& reply, std::vector<std::string> args,
                     std::string* sentArgs = nullptr) {
  args.insert(args.begin(), {"web", "fetch"});
  return bvtest::runWithTool(cli, "web_fetch", reply, args, sentArgs);
}

bvtest::Result fetch(const std::string& reply, const std::vector<std::string>& args) {
  CLI cli;
  return fetch(cli, reply, args);
}

TEST(WebSearch, Arguments) {
  bvtest::expectToolCalls({
      {{"web", "search", "  pottery wheels \n"}, "web_search", R"({"query":"pottery wheels"})"},
      {{"web", "search", "glaze", "--limit", "0"}, "web_search", R"({"limit":0,"query":"glaze"})"},
      {{"web", "search", "glaze", "--limit", "25", "--freshness", "week", "--location", "Paris, France"},
       "web_search",
       R"({"freshness":"week","limit":25,"location":"Paris, France","query":"glaze"})"},
      {{"web", "search"}, "web_search", R"({"query":"mug pricing"})", "  mug pricing\n"},
      {{"web", "search", "kept"}, "web_search", R"({"query":"kept"})", "not read"},
  });
}

TEST(WebSearch, Refusals) {
  bvtest::expectRefusals({
      {{"web", "search"}, bvtest::errorLine("query is required (positional argument or stdin)")},
      {{"web", "search"}, bvtest::errorLine("query is required (positional argument or stdin)"), " \n\t"},
      {{"web", "search", " \t "}, bvtest::errorLine("query is required (positional argument or stdin)")},
      {{"web", "search", "a", "b"}, "Error: accepts at most 1 arg(s), received 2\n", {}, true},
  });
}

TEST(WebSearch, FailedReplyIsPrintedWithStatus1) {
  FakeBackend backend;
  backend.onTool("web_search", R"({"success":false,"error":"rate limited"})");
  CLI cli(&backend);
  auto r = cli.run({"web", "search", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, R"({"success":false,"error":"rate limited"})"
                   "\n");
}

TEST(WebFetch, Arguments) {
  std::vector<std::string> ten;
  std::string tenJSON;
  for (int i = 0; i < 10; ++i) {
    ten.push_back("https://example.com/" + std::to_string(i));
    tenJSON += bvtest::cat({i ? "," : "", "\"https://example.com/", std::to_string(i), "\""});
  }
  struct Case {
    std::vector<std::string> args;
    bool batch;
    std::string wantArgs;
  };
  const Case cases[] = {
      {{"  https://example.com/a \n"}, false, R"({"url":"https://example.com/a"})"},
      {{"https://example.com/a", "--fresh"}, false, R"({"fresh":true,"url":"https://example.com/a"})"},
      {ten, true, R"({"urls":[)" + tenJSON + "]}"},
  };
  for (const Case& c : cases) {
    CLI cli;
    std::string sent;
    auto r = fetch(cli, c.batch ? batchReply({}, 0) : envelope(pageValue({})), c.args, &sent);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sent, c.wantArgs);
  }
}

TEST(WebFetch, ArgumentRefusals) {
  std::vector<std::string> eleven = {"web", "fetch"};
  for (int i = 0; i < 11; ++i) eleven.push_back("https://example.com/" + std::to_string(i));
  bvtest::expectRefusals({
      {eleven, bvtest::errorLine("too many urls (11); max 10 per call")},
      {{"web", "fetch", "https://example.com", "   "}, bvtest::errorLine("url is required")},
      // The first blank argument wins over the count.
      {{"web", "fetch", " ", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}, bvtest::errorLine("url is required")},
      {{"web", "fetch"}, "Error: requires at least 1 arg(s), only received 0\n", {}, true},
  });
  // Without a credential, that is what is reported.
  bvtest::expectRefusals({{eleven, bvtest::errorLine(kNoCredential)}}, /*withToken=*/false);
}

TEST(WebFetch, SinglePageDisplay) {
  const std::string x20000 = std::string(20000, 'x');
  struct Case {
    Page page;
    std::string wantBody;  // after the header and "\n\n"
  };
  const Case cases[] = {
      {{.content = x20000}, x20000},
      {{.content = x20000 + "y", .total = 25000},
       x20000 + "\n\n[truncated at 20000/25000 chars; re-run with --out FILE for full content]"},
      {{.content = x20000 + "y", .total = 150000, .truncated = true},
       x20000 + "\n\n[truncated at 20000 chars for display; --out FILE gives the 20001 server-returned chars "
                "(server-truncated from 150000 total)]"},
      // The backend's own cut shows no marker when the content fits.
      {{.content = "short", .total = 150000, .truncated = true}, "short"},
      // Characters, not bytes.
      {{.content = repeat("é", 20001), .total = 20001},
       repeat("é", 20000) + "\n\n[truncated at 20000/20001 chars; re-run with --out FILE for full content]"},
      // The cut counts the content as received, before filtering.
      {{.content = std::string(10, '\x01') + std::string(19991, 'x'), .total = 20001},
       std::string(19990, 'x') + "\n\n[truncated at 20000/20001 chars; re-run with --out FILE for full content]"},
  };
  for (const Case& c : cases) {
    auto r = fetch(envelope(pageValue(c.page)), {"https://example.com/a"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, header(c.page) + "\n\n" + c.wantBody + "\n") << c.page.content.substr(0, 20);
  }
}

// Control characters, malformed UTF-8 and a lone surrogate escape never
// reach the terminal as such; the file gets the content as decoded.
const std::string kHostileReply =
    R"({"success":true,"result":{"url":"https://ex.com/a\nb\tc\u001b]0;x\u0007","title":"T\n\"x\"\u009b",)"
    R"("content":"a\u001b[31mred\u001b[0m\u0007\tb\n\u009bc)"
    "\xff"
    R"(|\ud800|é\r\u007f.","total_chars":99,"truncated":false,"credits_charged":1.1e-05}})";
const std::string kHostileHeader = R"(url=https://ex.com/a b c]0;x title="T\n\"x\"" total_chars=99 credits=1.1e-05)";
const std::string kHostileShown = "a[31mred[0m\tb\nc\xef\xbf\xbd|\xef\xbf\xbd|é.";
const std::string kHostileDecoded =
    "a\x1b[31mred\x1b[0m\x07\tb\n\xc2\x9b"
    "c\xef\xbf\xbd|\xef\xbf\xbd|é\r\x7f.";

TEST(WebFetch, TerminalFilter) {
  auto r = fetch(kHostileReply, {"https://ex.com/a"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kHostileHeader + "\n\n" + kHostileShown + "\n");
}

// A page's address is shown as %q shows it, so a bidirectional override
// cannot make it read as another address; the page text keeps such marks
// (and the joiners of emoji), which belong to the text itself.
TEST(WebFetch, AddressesShowFormatCharacters) {
  const std::string address = "https://ex.com/\u202etxt.exe\u2066";
  Page page{.url = address, .content = "\u05d0\u200f!\U0001f469\u200d\U0001f4bb"};
  auto r = fetch(envelope(pageValue(page)), {"https://ex.com/a"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, R"(url=https://ex.com/\u202etxt.exe\u2066 title="Example" total_chars=)" +
                       std::to_string(page.content.size()) + " credits=0.0011\n\n" + page.content + "\n");

  Page failed{.url = address, .error = "gone"};
  r = fetch(batchReply({failed, page}, 1), {"https://a.example/1", "https://b.example/2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(R"(url=https://ex.com/\u202etxt.exe\u2066 error="gone")"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\u202e"), std::string::npos) << r.out;
}

// The service's own words about a batch, a page's error and the batch's
// note, are shown with their secrets masked; a page's text is the page's.
TEST(WebFetch, ServiceTextHidesItsSecrets) {
  Page failed{.url = "https://a.example/1", .error = bvtest::kSecrets};
  Page page{.url = "https://b.example/2", .content = "short"};
  auto r = fetch(batchReply({failed, page}, 1, bvtest::kSecrets), {"https://a.example/1", "https://b.example/2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(R"( note="password=)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(R"( error="password=)"), std::string::npos) << r.out;
  EXPECT_EQ(bvtest::shownSecret(r.out + r.err), "") << r.out << r.err;
}

TEST(WebFetch, SinglePageToFile) {
  struct Case {
    std::string reply;
    std::string wantOut;
    std::string wantFile;
  };
  const std::string longContent = std::string(2500, 'z');
  Page cut{.content = longContent, .total = 150000, .truncated = true};
  const Case cases[] = {
      {kHostileReply, kHostileHeader + "\nwrote 27 chars to notes/deep/page.md\n\n" + kHostileShown + "\n",
       kHostileDecoded},
      {envelope(pageValue(cut)),
       header(cut) +
           "\nwrote 2500 chars to notes/deep/page.md [server-truncated from 150000 total chars; the remainder is "
           "not retrievable]\n\n" +
           std::string(2000, 'z') + "\n",
       longContent},
  };
  for (const Case& c : cases) {
    CLI dir;
    auto r = fetch(dir, c.reply, {"https://ex.com/a", "--out", "notes/deep/page.md"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.wantOut);
    EXPECT_EQ(bvtest::readFile(dir.cwd() + "/notes/deep/page.md"), c.wantFile);
    EXPECT_EQ(bvtest::listDir(dir.cwd() + "/notes/deep"), std::vector<std::string>{"page.md"});
  }
}

TEST(WebFetch, BatchDisplay) {
  Page over{.url = "https://a.example/1", .content = std::string(6667, 'a'), .total = 6667};
  Page failed{.url = "https://dead.example/\nx", .error = "timeout\nafter 10s"};
  Page fits{.url = "https://c.example/3", .title = "C", .content = "short"};
  Page cut{.url = "https://d.example/4", .content = std::string(7000, 'd'), .total = 150000, .truncated = true};
  std::string reply = batchReply({over, failed, fits, cut}, 3, "served\tfrom cache");
  auto r =
      fetch(reply, {"https://a.example/1", "https://dead.example/x", "https://c.example/3", "https://d.example/4"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "fetched=3/4 failed=1 credits=0.0033 note=\"served from cache\"\n\n" + header(over) +
                       "\n[truncated at 6666/6667 chars for display; re-run with --out DIR for full content]\n\n" +
                       std::string(6666, 'a') + "\n\nurl=https://dead.example/ x error=\"timeout after 10s\"\n\n" +
                       header(fits) + "\n\nshort\n\n" + header(cut) +
                       "\n[truncated at 6666 chars for display; --out DIR gives the 7000 server-returned chars "
                       "(server-truncated from 150000 total)]\n\n" +
                       std::string(6666, 'd') + "\n");
}

TEST(WebFetch, BatchWithNothingSucceeded) {
  Page some{.url = "https://a.example/", .content = "abc", .total = 3};
  Page empty{.url = "https://b.example/", .content = ""};
  auto r = fetch(batchReply({some, empty}, 0), {"https://a.example/", "https://b.example/"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "fetched=0/2 failed=2 credits=0.0033\n\n" + header(some) +
                       "\n[truncated at 0/3 chars for display; re-run with --out DIR for full content]\n\n\n\n" +
                       header(empty) + "\n\n\n");
}

TEST(WebFetch, BatchToDirectory) {
  Page first{.url = "https://user:pw@Example.com:8080/a?b", .content = "one\x1b!", .total = 5};
  Page failed{.url = "https://dead.example/x", .error = "HTTP 404"};
  Page third{.url = "http:///no-host", .content = "éé\x01", .total = 900, .truncated = true};
  CLI dir;
  auto r = fetch(dir, batchReply({first, failed, third}, 2), {"a", "b", "c", "--out", "out/pages/"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "fetched=2/3 failed=1 credits=0.0033\n\n" + header(first) +
                       "\nwrote 5 chars to out/pages/01-Example.com8080.md\n\nurl=https://dead.example/x "
                       "error=\"HTTP 404\"\n\n" +
                       header(third) +
                       "\nwrote 3 chars to out/pages/03-page.md [server-truncated from 900 total chars; the "
                       "remainder is not retrievable]\n");
  EXPECT_EQ(bvtest::listDir(dir.cwd() + "/out/pages"),
            (std::vector<std::string>{"01-Example.com8080.md", "03-page.md"}));
  EXPECT_EQ(bvtest::readFile(dir.cwd() + "/out/pages/01-Example.com8080.md"), "one\x1b!");
  EXPECT_EQ(bvtest::readFile(dir.cwd() + "/out/pages/03-page.md"), "éé\x01");
}

TEST(WebFetch, ReplyFailures) {
  struct Case {
    std::vector<std::string> args;
    std::string reply;
    std::string wantOut;     // passed through
    std::string wantPrefix;  // or the start of the error line
  };
  const std::string failed = R"({"success":false,"error":"blocked"})";
  const std::string absent = R"({"result":{"url":"x"}})";
  // clang-format off
  const Case cases[] = {
      {{"u"}, failed, failed + "\n", ""},
      {{"u", "v"}, failed, failed + "\n", ""},
      {{"u"}, absent, absent + "\n", ""},
      {{"u"}, "oops", "", bvtest::errorPrefix("failed to parse backend response: ")},
      {{"u"}, R"({"success":true})", "", bvtest::errorPrefix(R"(failed to parse backend response: the reply has no "result")")},
      {{"u"}, R"({"success":true,"result":{"total_chars":"9"}})", "",
       bvtest::errorPrefix(R"(failed to parse backend response: cannot read string as integer for "total_chars")")},
      {{"u", "v"}, R"({"success":true,"result":{"results":[{"url":"a"},5]}})", "",
       bvtest::errorPrefix(R"(failed to parse backend response: cannot read number as list of objects for "results")")},
  };
  // clang-format on
  for (const Case& c : cases) {
    auto r = fetch(c.reply, c.args);
    EXPECT_EQ(r.status, 1) << c.reply;
    EXPECT_EQ(r.out, c.wantOut) << c.reply;
    if (c.wantPrefix.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err.rfind(c.wantPrefix, 0), 0u) << r.err;
    }
  }
}

TEST(WebFetch, ANullResultIsAnEmptyPage) {
  auto r = fetch(R"({"success":true,"result":null})", {"u"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "url= title=\"\" total_chars=0 credits=0\n\n\n");
}

TEST(WebFetch, WriteFailurePrintsNothing) {
  CLI dir;
  bvtest::writeFile(dir.cwd() + "/file.txt", "in the way");
  auto r = fetch(dir, envelope(pageValue({.content = "abc"})), {"u", "--out", "file.txt/page.md"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind(bvtest::errorPrefix("failed to create directory \"file.txt\": "), 0), 0u) << r.err;
}

TEST(WebText, Filters) {
  // clang-format off
  EXPECT_EQ(cmd::sanitizeTerminal("a\tb\nc\r\x1b\x7f\xc2\x80\xc2\x9f\xc2\xa0" "d"), "a\tb\nc\xc2\xa0" "d");
  EXPECT_EQ(cmd::sanitizeTerminal("\xe2\x82"), "\xef\xbf\xbd\xef\xbf\xbd");  // each byte of a cut sequence
  EXPECT_EQ(cmd::sanitizeSingleLine("a\tb\nc\rd"), "a b cd");
  EXPECT_EQ(cmd::firstChars("h\xc3\xa9llo", 2), "h\xc3\xa9");
  EXPECT_EQ(cmd::firstChars("\xff\xfe" "ab", 3), "\xff\xfe" "a");
  // clang-format on
  EXPECT_EQ(cmd::firstChars("ab", 5), "ab");
}

}  // namespace
