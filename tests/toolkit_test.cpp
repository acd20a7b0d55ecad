// The toolkit the groups share: the tool runner (exit status, errors, the
// missing credential) and the groups' own handler and word check.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/client.h"
#include "cmd/cmd.h"
#include "output/output.h"
#include "util/atomic_file.h"
#include "support/client_fixture.h"
#include "support/harness.h"
#include "support/tool_cases.h"

using bvtest::CLI;
using bvtest::FakeBackend;

namespace {

TEST(ToolRunner, ExitStatusFollowsSuccessMember) {
  struct Case {
    std::string body;
    int status;
  };
  const Case cases[] = {
      {R"({"success":false,"error":"nope"})", 1},
      {R"({"success":null})", 0},
      {R"([1,2])", 0},
      {"not json", 0},
      {"", 0},
      {R"({"success":"false"})", 0},
      // Only the top-level member counts; where it repeats, the last one.
      {R"( {"result":{"success":true}, "success" : false} )", 1},
      {R"({"result":{"success":false},"success":true})", 0},
      {R"({"note":"\"success\":false","success":true})", 0},
      {R"({"succ\u0065ss":false})", 1},
      {R"({"success":false,"success":true})", 0},
      {R"({"success":true,"success":false})", 1},
      {R"({"success":false,"success":null})", 0},
      {R"([{"success":false}])", 0},
      {"{\"success\":false,\"text\":\"\xFF\xFE\"}", 1},
      // A body that is not one whole JSON document reports nothing.
      {R"({"success":false} {})", 0},
      {R"({"success":false,)", 0},
      {R"({"success":false,"x":"\q"})", 0},
      {"{\"success\":false,\"x\":" + std::string(1001, '[') + std::string(1001, ']') + "}", 0},
      {"{\"success\":false,\"x\":" + std::string(999, '[') + std::string(999, ']') + "}", 1},
      // Broken inside a value that is not the verdict: still no JSON document.
      {R"({"x":[tru],"success":false})", 0},
      {R"({"x":{"a":"\q"},"success":false})", 0},
      {"{\"x\":[\"a\tb\"],\"success\":false}", 0},
      {"{\"x\":" + std::string(1001, '[') + std::string(1001, ']') + ",\"success\":false}", 0},
      // Brackets and escaped quotes inside a string are its text.
      {R"({"x":["]}\"\\"],"success":false})", 1},
  };
  for (const Case& c : cases) {
    FakeBackend backend;
    backend.onTool("list_emails", c.body);
    CLI cli(&backend);
    auto r = cli.run({"tool", "exec", "list_emails"});
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.out, c.body + "\n");
  }
}

// Replies large enough to be read while they arrive: the same exit status
// and output as any other, and a reply that fails on the way fails as
// before. The gzip-encoded ones unpack past the size where their room is
// taken at once.
TEST(ToolRunner, LargeRepliesKeepTheirVerdict) {
  auto large = [](size_t mb, const std::string& tail) {
    const std::string row = R"({"id":12345,"note":"caf\u00e9 \"x\" é","success":false,"n":[1.5e-3,true,null]},)";
    std::string body = R"({"success":true,"rows":[)";
    while (body.size() < (mb << 20)) body += row;
    body += R"(0],)" + tail;
    return body;
  };
  std::string broken = large(6, R"("success":false})");
  broken.replace(broken.find("true,null"), 4, "tru ");
  struct Case {
    std::string what, body;
    int status;
    bool gzip = false;
    size_t announced = 0;  // > 0: the connection drops that many bytes short
    std::string err = "";
  };
  const Case cases[] = {
      {"failed", large(10, R"("success":false})"), 1},
      {"succeeded", large(6, R"("x":{"success":false}})"), 0},
      {"repeated, last wins", large(6, R"("success":false,"success":true})"), 0},
      {"invalid at the end", large(6, R"("success":false,})"), 0},
      {"invalid in a row", broken, 0},
      {"trailing bytes", large(6, R"("success":false} x)"), 0},
      {"gzip, failed", large(20, R"("success":false})"), 1, true},
      {"gzip, invalid", large(20, R"("success":false)"), 0, true},
      {"dropped mid-body", large(10, R"("success":false})"), 1, false, 1000,
       "failed to read response: transfer closed with 1000 bytes remaining to read"},
  };
  for (const Case& c : cases) {
    FakeBackend backend;
    // Not a type the fake backend would compress by itself: the body goes
    // as it is given.
    bvtest::Reply reply{200, c.gzip ? bvtest::compressed(c.body, 31) : c.body, {}, "application/octet-stream"};
    if (c.gzip) reply.headers = {{"Content-Encoding", "gzip"}};
    if (c.announced) reply.announcedLength = reply.body.size() + c.announced;
    backend.on("POST", "/internal/tools/list_emails/execute", reply);
    CLI cli(&backend);
    auto r = cli.run({"tool", "exec", "list_emails"});
    EXPECT_EQ(r.status, c.status) << c.what;
    if (c.err.empty()) {
      EXPECT_TRUE(r.out == c.body + "\n") << c.what;
      EXPECT_EQ(r.err, "") << c.what;
    } else {
      EXPECT_EQ(r.out, "") << c.what;
      EXPECT_EQ(r.err, bvtest::errorLine(c.err)) << c.what;
    }
  }
}

// The threads that read a large reply as it arrives are in the process by
// the time it is interrupted; Ctrl-C ends it as it ends any other run.
TEST(ToolRunner, InterruptWhileALargeReplyArrives) {
  FakeBackend backend;
  const std::string part = R"({"success":false,"rows":[)" + std::string(6 << 20, ' ');
  backend.on("POST", "/internal/tools/list_emails/execute",
             bvtest::Reply{
                 .body = part, .contentType = "application/octet-stream", .announcedLength = 10 << 20, .stalls = true});
  CLI cli(&backend);
  auto process = cli.start({"tool", "exec", "list_emails"});
  auto threads = [&] {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(process->pid) + "/task")) {
      (void)e;
      n++;
    }
    return n;
  };
  for (int i = 0; i < 1000 && threads() < 2; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(threads(), 2u) << "the reply was not read as it arrived";
  process->signal(SIGINT);
  bvtest::Result r = process->wait();
  EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

// Memory that runs out, as under `ulimit -v 250000`, ends the run with the
// error of the step it ran out in, never with an abort; a reply past the
// limit is told as such whatever room there was for it. The address space
// is below the most a reply may reach (256 MiB), so that whether a 200 MiB
// reply fits never hangs on the pieces it came in (one 256 MiB room in
// 300000 KiB does fit, or not, by a few megabytes).
TEST(ToolRunner, OutOfMemoryIsAnError) {
  if (bvtest::kShadowMemory) GTEST_SKIP() << "the sanitizer's shadow memory needs more address space";
  constexpr size_t kMiB = size_t(1) << 20;
  auto chunked = [](size_t mib) {
    std::string reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    const std::string chunk = "100000\r\n" + std::string(kMiB, 'x') + "\r\n";
    reply.reserve(reply.size() + mib * chunk.size() + 5);
    for (size_t i = 0; i < mib; ++i) reply += chunk;
    return reply + "0\r\n\r\n";
  };
  auto gzipped = [](size_t size) {
    const std::string gz = bvtest::gzipZeros(size);
    return "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(gz.size()) +
           "\r\nConnection: close\r\n\r\n" + gz;
  };
  const std::string tooLarge = "failed to read response: reply larger than 256 MiB once decoded";
  struct Case {
    std::string what;
    std::function<std::string()> reply;  // none: the run fails before any request
    std::vector<std::string> argv;
    std::string input, err;
  };
  const Case cases[] = {
      {"a chunked reply of 200 MiB",
       [&] { return chunked(200); },
       {"tool", "exec", "t"},
       "",
       "failed to read response: out of memory"},
      {"a chunked reply past the limit, with no room for it",
       [&] { return chunked(300); },
       {"tool", "exec", "t"},
       "",
       tooLarge},
      {"a gzip reply past the limit",
       [&] { return gzipped(client::kMaxReplyBytes + 1); },
       {"tool", "exec", "t"},
       "",
       tooLarge},
      {"200 MB piped into docs create",
       nullptr,
       {"docs", "create", "--type", "t", "--title", "T"},
       std::string(200 * 1000 * 1000, 'd'),
       "failed to read standard input: out of memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<bvtest::RawServer> server;
    if (c.reply) server.emplace(c.reply(), false);
    FakeBackend unused;
    CLI cli;
    cli.setEnv("BRIXVALE_BACKEND_URL", server ? server->url() : unused.url());
    cli.limitAddressSpace(size_t(250000) << 10);
    bvtest::Result r = c.input.empty() ? cli.run(c.argv) : cli.runWithStdin(c.argv, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty()) << r.out.size() << " bytes on standard output";
    EXPECT_EQ(r.err, bvtest::errorLine(c.err));
  }
}

TEST(ToolRunner, NonOKStatusIsAnError) {
  FakeBackend backend;
  backend.onTool("list_emails", R"({"detail":"boom","token":"abc"})", 500);
  CLI cli(&backend);
  auto r = cli.run({"tool", "exec", "list_emails"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            R"({"error":"backend returned status 500: {\"detail\":\"boom\",\"token\":\"\u003credacted\u003e\"}"})"
            "\n");
}

// Without a credential a tool command fails before its builder looks at
// the words, so the missing login is the error even where they are wrong.
TEST(ToolRunner, MissingCredentialComesBeforeTheBuilder) {
  const std::string noCredential = bvtest::errorLine(bvtest::kNoCredential);
  bvtest::expectRefusals({{{"tool", "exec", "list_emails"}, noCredential},
                          {{"emails", "daily-status", "pause"}, noCredential},
                          {{"site", "dns", "add"}, noCredential},
                          {{"connections", "request", "notion"}, noCredential}},
                         /*withToken=*/false);
}

TEST(ToolRunner, TransportErrorsKeepTheirWordsButNotTheQuery) {
  CLI cli;
  cli.setEnv("BRIXVALE_BACKEND_URL", "http://127.0.0.1:1");
  auto r = cli.run({"token", "revoke", "x?c"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("connect to 127.0.0.1 port 1"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("?c"), std::string::npos) << r.err;
}

// A file that could not be written may have been named by backend text:
// the error shows its path, and the system's, as names: as they are, with
// only the secrets found by value masked (the credential in use, known as
// a client made with it knows it, and token shapes).
TEST(ToolRunner, WriteErrorsShowTheirPathsAsNames) {
  output::AddKnownSecret(bvtest::kSecretParts[1]);
  for (const bvtest::ShownName& n : bvtest::kShownNames) {
    SCOPED_TRACE(n.name);
    const std::string dir = "out/" + std::string(n.name), shownDir = "out/" + std::string(n.shown);
    const std::string path = dir + "/page.md";
    const std::pair<util::AtomicError, std::string> errors[] = {
        {{util::AtomicStep::Mkdir, dir, "", EACCES}, "failed to create directory \"" + shownDir + "\": "},
        {{util::AtomicStep::CreateTemp, dir, "", EROFS}, "failed to create temp file in \"" + shownDir + "\": "},
        {{util::AtomicStep::Write, dir + "/.tmp-1", dir + "/.tmp-1", ENOSPC}, " " + shownDir + "/.tmp-1: "},
        {{util::AtomicStep::Close, dir + "/.tmp-1", dir + "/.tmp-1", EIO}, " " + shownDir + "/.tmp-1: "},
        {{util::AtomicStep::Rename, path, dir + "/.tmp-1", EISDIR},
         "failed to write \"" + shownDir + "/page.md\": rename " + shownDir + "/.tmp-1 " + shownDir + "/page.md: "},
    };
    for (const auto& [e, part] : errors) {
      const std::string shown = cmd::atomicWriteError(e, path, "page");
      EXPECT_NE(shown.find(part), std::string::npos) << shown;
      EXPECT_EQ(bvtest::shownSecret(shown), "") << shown;
    }
  }
}

TEST(Groups, BareGroupPrintsHelpAndUnknownWordFails) {
  CLI cli;
  auto help = cli.run({"tool"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out,
            "Generic tool operations\n"
            "\n"
            "Usage:\n"
            "  brixvale tool [flags]\n"
            "  brixvale tool [command]\n"
            "\n"
            "Available Commands:\n"
            "  exec        Execute any backend tool by name\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for tool\n"
            "\n"
            "Global Flags:\n"
            "      --company string   Target company (id or handle) for company-scoped commands\n"
            "      --debug            Log HTTP request/response details to stderr\n"
            "      --json             Emit machine-readable JSON where supported (e.g. whoami, token list, init)\n"
            "      --token string     BrixVale API token (overrides BRIXVALE_TOKEN and the stored login)\n"
            "\n"
            "Use \"brixvale tool [command] --help\" for more information about a command.\n");

  auto bad = cli.run({"tool", "zzz"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err.substr(0, bad.err.find("Usage:")),
            "Error: unknown command \"zzz\" for \"brixvale tool\"\n\nAvailable subcommands: exec\n");

  auto close = cli.run({"tool", "EXC"});
  EXPECT_EQ(close.status, 1);
  EXPECT_EQ(close.err.substr(0, close.err.find("Usage:")),
            "Error: unknown command \"EXC\" for \"brixvale tool\"\n\nDid you mean this?\n\texec\n\n");
}

}  // namespace
