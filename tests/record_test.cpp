// Typed reading of reply records: a member of the wrong type is a reply
// that does not decode, for every command that acts on a record.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "login/loopback.h"
#include "support/harness.h"

namespace {

using bvtest::CLI;
using bvtest::FakeBackend;
using bvtest::Reply;

// ------------------------------------------------------------------ the reader

json::Value parse(std::string_view text) {
  json::Decoded d = json::decode(text);
  EXPECT_TRUE(d) << d.error;
  return d ? std::move(*d.value) : json::Value();
}

std::string joined(const std::optional<std::vector<std::string>>& texts) {
  if (!texts) return "none";
  std::string out;
  for (const std::string& t : *texts) out += "[" + t + "]";
  return out;
}

// Each read of one member of this record, its value as text, and the fault
// it records: absent and null read as empty, a wrong type is a fault.
TEST(RecordReader, MembersAreReadWithTheirTypes) {
  const json::Value doc = parse(R"({"s":"x","n":2.5,"i":-7,"b":true,"o":{"k":"v"},"a":[1],"z":null,"big":1e400,)"
                                R"("recs":[{"k":"v"},null],"texts":["a",null],"mixed":["a",1],"bad":[{},2]})");
  using Read = std::string (*)(json::RecordReader&, const json::Value*);
  struct {
    Read read;
    std::string want, error;
  } cases[] = {
      {[](auto& r, auto* v) { return r.text(v, "s"); }, "x", ""},
      {[](auto& r, auto* v) { return r.text(v, "missing") + r.text(v, "z"); }, "", ""},
      {[](auto& r, auto* v) { return r.text(v, "n"); }, "", R"(cannot read number as string for "n")"},
      {[](auto& r, auto* v) { return r.text(v, "o"); }, "", R"(cannot read object as string for "o")"},
      {[](auto& r, auto* v) { return json::encode(r.textOrNull(v, "z")) + json::encode(r.textOrNull(v, "s")); },
       R"(null"x")", ""},
      {[](auto& r, auto* v) { return std::string(r.optionalText(v, "z") == nullptr ? "absent" : "present"); }, "absent",
       ""},
      {[](auto& r, auto* v) { return json::encode(json::Value(r.number(v, "n"))); }, "2.5", ""},
      {[](auto& r, auto* v) { return json::encode(json::Value(r.number(v, "big"))); }, "0",
       R"(number 1e400 out of range for "big")"},
      {[](auto& r, auto* v) { return std::to_string(r.integer(v, "i")); }, "-7", ""},
      {[](auto& r, auto* v) { return std::to_string(r.integer(v, "n")); }, "0",
       R"(number 2.5 is not an integer for "n")"},
      {[](auto& r, auto* v) { return std::to_string(r.integer(v, "s")); }, "0",
       R"(cannot read string as integer for "s")"},
      {[](auto& r, auto* v) { return std::string(r.boolean(v, "b") ? "true" : "false"); }, "true", ""},
      {[](auto& r, auto* v) { return std::string(r.boolean(v, "i") ? "true" : "false"); }, "false",
       R"(cannot read number as boolean for "i")"},
      {[](auto& r, auto* v) { return r.text(r.object(v, "o"), "k"); }, "v", ""},
      {[](auto& r, auto* v) { return r.text(r.object(v, "a"), "k"); }, "", R"(cannot read array as object for "a")"},
      {[](auto& r, auto* v) { return std::to_string(r.array(v, "a")->asArray().size()); }, "1", ""},
      {[](auto& r, auto* v) { return std::string(r.array(v, "o") == nullptr ? "none" : "some"); }, "none",
       R"(cannot read object as array for "o")"},
      {[](auto& r, auto* v) {
         auto recs = r.records(v, "recs");
         return std::to_string(recs.size()) + r.text(recs[0], "k") + r.text(recs[1], "k");
       },
       "2v", ""},
      {[](auto& r, auto* v) { return std::to_string(r.records(v, "bad").size()); }, "0",
       R"(cannot read number as list of objects for "bad")"},
      {[](auto& r, auto* v) { return joined(r.texts(v, "texts")) + joined(r.texts(v, "z")); }, "[a][]none", ""},
      {[](auto& r, auto* v) { return joined(r.texts(v, "mixed")); }, "none",
       R"(cannot read number as string for "mixed")"},
      // The first fault wins, and every read after it is empty.
      {[](auto& r, auto* v) {
         std::string first = r.text(v, "n");
         std::string second = std::to_string(r.integer(v, "s"));
         return first + second + r.text(v, "s");
       },
       "0", R"(cannot read number as string for "n")"},
      // No record at all: every member is absent.
      {[](auto& r, auto*) { return r.text(nullptr, "s") + joined(r.texts(nullptr, "texts")); }, "none", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want + " / " + c.error);
    json::RecordReader r;
    EXPECT_EQ(c.read(r, r.record(doc)), c.want);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(r.ok(), c.error.empty());
  }
}

TEST(RecordReader, WholeDocuments) {
  struct {
    std::string doc;
    bool list;
    std::string want, error;  // want: the records' "k" members
  } cases[] = {
      {R"({"k":"v"})", false, "[v]", ""},
      {"null", false, "", ""},
      {"[]", false, "", "expected a JSON object"},
      {R"("text")", false, "", "expected a JSON object"},
      {R"([{"k":"a"},null,{"k":"b"}])", true, "[a][][b]", ""},
      {"null", true, "", ""},
      {R"({"k":"v"})", true, "", "expected a JSON array"},
      {R"([{"k":"a"},"b"])", true, "", "expected a JSON array of objects"},
      {R"([{"k":1}])", true, "[]", R"(cannot read number as string for "k")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    json::Value doc = parse(c.doc);
    json::RecordReader r;
    std::string got;
    if (c.list) {
      for (const json::Value* rec : r.records(doc)) got += bvtest::cat({"[", r.text(rec, "k"), "]"});
    } else if (const json::Value* rec = r.record(doc)) {
      got = bvtest::cat({"[", r.text(rec, "k"), "]"});
    }
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(r.error(), c.error);
  }
}

// A lenient reader reads a member of the wrong type as empty; the document
// must still be a record.
TEST(RecordReader, LenientReadsMismatchesAsEmpty) {
  const json::Value doc = parse(R"({"s":5,"i":1.5,"big":1e400,"b":"yes","recs":[1,{"k":"v"}],"texts":["a",2]})");
  json::RecordReader r(json::RecordReader::Mode::Lenient);
  const json::Value* rec = r.record(doc);
  EXPECT_EQ(r.text(rec, "s"), "");
  EXPECT_EQ(r.optionalText(rec, "s"), nullptr);
  EXPECT_EQ(r.integer(rec, "i"), 0);
  EXPECT_EQ(r.number(rec, "big"), 0);
  EXPECT_FALSE(r.boolean(rec, "b"));
  auto recs = r.records(rec, "recs");
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0], nullptr);
  EXPECT_EQ(r.text(recs[1], "k"), "v");
  EXPECT_EQ(joined(r.texts(rec, "texts")), "[a][]");
  EXPECT_TRUE(r.ok());

  json::Value list = parse("[1]");
  EXPECT_EQ(r.record(list), nullptr);
  EXPECT_EQ(r.error(), "expected a JSON object");
}

// ------------------------------------------------------------------ wrong-typed replies, end to end

struct Stub {
  std::string method, path;
  Reply reply;
};

constexpr char kMe[] = R"({"conglomerate_id":"cg1"})";
constexpr char kCompany[] = R"({"id":"c1","name":"Tea Shop","handle":"tea","status":"paused","harness_version":3,)"
                            R"("website_url":"https://tea.example","dashboard_url":"https://dash.example/tea"})";
constexpr char kActive[] =
    R"({"resources":[{"type":"github_repo","status":"active"},{"type":"neon_database","status":"active"},)"
    R"({"type":"vercel_project","status":"active"}]})";
constexpr char kRepoFailed[] =
    R"({"resources":[{"type":"github_repo","status":"failed"},{"type":"neon_database","status":"active"},)"
    R"({"type":"vercel_project","status":"active"}]})";

// The requests of a birth up to its company record, and those of a connect
// up to its company list.
std::vector<Stub> birth(const std::string& created) {
  return {{"GET", "/auth/me", Reply{200, kMe}}, {"POST", "/conglomerates/cg1/companies", Reply{201, created}}};
}
std::vector<Stub> connect(const std::string& list) {
  return {{"GET", "/auth/me", Reply{200, kMe}}, {"GET", "/conglomerates/cg1/companies", Reply{200, list}}};
}
std::vector<Stub> with(std::vector<Stub> head, const std::vector<Stub>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

std::string decodeFailure(const std::string& fault) { return "failed to decode response: " + fault; }

// Each reply below has one member of the wrong type (or a list entry of the
// wrong kind); the rest of it is well formed. A command that reads the
// record fails with its decoding message, prints nothing as done, stores
// nothing and sends nothing more (the backend expects exactly the stubs);
// a reply whose failure is retried or ignored is not acted on.
TEST(WrongTypedReplies, FailAsRepliesThatDoNotDecode) {
  const std::string start = R"({"authorization_url":"https://auth.brixvale.test/cli"})";
  const std::string whoamiFailure = "credential invalid or expired (";
  // clang-format off
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::vector<Stub> stubs;
    std::string error;    // the message the run ends with (status 1); "" when it goes on
    int status = 1;
    std::string shows;    // on standard error or output, when the run goes on
    std::string never;    // nowhere, when the run goes on
    bool callback = false;  // the browser login's callback arrives with a code
  } cases[] = {
      // login: the start and exchange replies
      {"login start", {"login"},
       {{"GET", "/auth/cli/start", Reply{200, R"({"authorization_url":["https://auth.brixvale.test"]})"}}},
       "starting login: " + decodeFailure(R"(cannot read array as string for "authorization_url")")},
      {"login exchange token", {"login"},
       {{"GET", "/auth/cli/start", Reply{200, start}},
        {"POST", "/auth/cli/token",
         Reply{200, R"({"token":123,"user_email":"ada@example.com","conglomerate_id":"cg_1"})"}}},
       "exchanging login code: " + decodeFailure(R"(cannot read number as string for "token")"), 1, "", "", true},
      {"login exchange expiry", {"signup"},
       {{"GET", "/auth/cli/start", Reply{200, start}},
        {"POST", "/auth/cli/token", Reply{200, R"({"token":"bxv_u_fresh","expires_at":1767139200})"}}},
       "exchanging login code: " + decodeFailure(R"(cannot read number as string for "expires_at")"), 1, "", "",
       true},
      // whoami: the identity record
      {"whoami scopes", {"whoami"}, {{"GET", "/auth/me", Reply{200, R"({"subject_type":"user","scopes":"read"})"}}},
       whoamiFailure + decodeFailure(R"(cannot read string as array for "scopes")") + "); run `brixvale login`"},
      {"whoami scope entry", {"whoami", "--json"},
       {{"GET", "/auth/me", Reply{200, R"({"subject_type":"user","scopes":["read",7]})"}}},
       whoamiFailure + decodeFailure(R"(cannot read number as string for "scopes")") + "); run `brixvale login`"},
      {"whoami optional text", {"whoami"},
       {{"GET", "/auth/me", Reply{200, R"({"subject_type":"company","company_handle":{"h":"tea"}})"}}},
       whoamiFailure + decodeFailure(R"(cannot read object as string for "company_handle")") +
           "); run `brixvale login`"},
      // token: the created token and the list
      {"token create", {"token", "create"},
       {{"POST", "/auth/tokens", Reply{201, R"({"id":"tok_1","token":123,"kind":"user"})"}}},
       decodeFailure(R"(cannot read number as string for "token")") + bvtest::kTokenMayExist},
      {"token create --json", {"token", "create", "--json"},
       {{"POST", "/auth/tokens", Reply{201, R"({"id":"tok_1","token":"bxv_u_raw","name":false})"}}},
       decodeFailure(R"(cannot read boolean as string for "name")") + bvtest::kTokenMayExist},
      {"token list member", {"token", "list"},
       {{"GET", "/auth/tokens", Reply{200, R"([{"id":"tok_1","created_at":"2026-05-01"},{"id":5}])"}}},
       decodeFailure(R"(cannot read number as string for "id")")},
      {"token list entry", {"token", "list", "--json"}, {{"GET", "/auth/tokens", Reply{200, R"([{"id":"tok_1"},5])"}}},
       decodeFailure("expected a JSON array of objects")},
      // init: the conglomerate, the created company, the company list
      {"init conglomerate", {"init", "--idea", "tea", "--no-clone"},
       {{"GET", "/auth/me", Reply{200, R"({"conglomerate_id":5})"}}},
       "could not determine your conglomerate: " +
           decodeFailure(R"(cannot read number as string for "conglomerate_id")")},
      {"init create handle", {"init", "--idea", "tea", "--no-clone"},
       birth(R"({"id":"c1","name":"Tea Shop","handle":5,"status":"paused"})"),
       "could not read the created business from the backend response"},
      {"init create version", {"init", "--idea", "tea", "--no-clone"},
       birth(R"({"id":"c1","handle":"tea","harness_version":"3"})"),
       "could not read the created business from the backend response"},
      {"connect company id", {"init", "--company", "tea"},
       connect(R"({"companies":[{"id":"c0","handle":"other"},{"id":5,"handle":"tea"}]})"),
       "could not list your companies: " + decodeFailure(R"(cannot read number as string for "id")")},
      {"connect company list", {"init", "--company", "tea"}, connect(R"({"companies":{"id":"c1","handle":"tea"}})"),
       "could not list your companies: " + decodeFailure(R"(cannot read object as array for "companies")")},
      {"connect company entry", {"init", "--company", "tea"},
       connect(R"({"companies":["tea",{"id":"c1","handle":"tea"}]})"),
       "could not list your companies: " + decodeFailure(R"(cannot read string as list of objects for "companies")")},
      // init: a poll that does not decode is retried and never shown as progress
      {"resources poll status", {"init", "--idea", "tea", "--no-clone", "--debug"},
       with(birth(kCompany),
            {{"GET", "/companies/c1/resources",
              Reply{200, R"({"resources":[{"type":"github_repo","status":5},)"
                         R"({"type":"neon_database","status":"active"},)"
                         R"({"type":"vercel_project","status":"active"}]})"}},
             {"GET", "/companies/c1/resources", Reply{200, kRepoFailed}},
             {"POST", "/companies/c1/provision", Reply{202, "{}"}}}),
       "", 1,
       "[debug] resource poll error (will retry): " + decodeFailure(R"(cannot read number as string for "status")") +
           "\n",
       "repo …"},
      {"resources poll entry", {"init", "--idea", "tea", "--no-clone", "--debug"},
       with(birth(kCompany),
            {{"GET", "/companies/c1/resources",
              Reply{200, R"({"resources":[5,{"type":"github_repo","status":"active"},)"
                         R"({"type":"neon_database","status":"active"},)"
                         R"({"type":"vercel_project","status":"active"}]})"}},
             {"GET", "/companies/c1/resources", Reply{200, kRepoFailed}},
             {"POST", "/companies/c1/provision", Reply{202, "{}"}}}),
       "", 1,
       "[debug] resource poll error (will retry): " +
           decodeFailure(R"(cannot read number as list of objects for "resources")") + "\n",
       "repo ✓"},
      // init: the first pass's start reply and the turn events that follow it
      {"first pass reply", {"init", "--idea", "tea", "--no-clone", "--paused", "--json"},
       with(birth(kCompany), {{"GET", "/companies/c1/resources", Reply{200, kActive}},
                              {"POST", "/companies/c1/birth-turn", Reply{200, R"({"skipped":5})"}}}),
       "", 0, R"("birth_turn":{"error":"unreadable birth-turn response"})", "first pass skipped"},
      {"first pass event", {"init", "--idea", "tea", "--no-clone", "--paused", "--wait"},
       with(birth(kCompany),
            {{"GET", "/companies/c1/resources", Reply{200, kActive}},
             {"POST", "/companies/c1/birth-turn",
              Reply{200, R"({"session":{"id":"s1"},"turn":{"id":"turn-1","status":"running"}})"}},
             {"GET", "/sessions/s1/stream",
              Reply{200,
                    "event: turn\ndata: {\"id\":\"turn-1\",\"status\":\"running\"}\n\n"
                    "event: turn\ndata: {\"id\":\"turn-1\",\"status\":5}\n\n"
                    "event: turn\ndata: {\"id\":\"turn-1\",\"status\":\"completed\"}\n\n",
                    {}, "text/event-stream"}}}),
       "", 0, "  first pass: running\n  first pass: completed\n", "first pass: \n"},
      // connect: a company record that does not decode starts no first pass
      {"connect company record", {"init", "--company", "tea", "--no-clone", "--json"},
       with(connect(R"({"companies":[{"id":"c1","handle":"tea"}]})"),
            {{"GET", "/companies/c1/resources", Reply{200, kActive}},
             {"POST", "/internal/tools/get_repo_ssh_key/execute",
              Reply{200, R"({"success":true,"result":{"private_key":"-----KEY-----",)"
                         R"("ssh_url":"git@github.com:acme/site.git","full_name":"acme/site"}})"}},
             {"GET", "/companies/c1", Reply{200, R"({"id":"c1","name":5,"harness_version":3})"}}}),
       "", 0, R"("activated":false,"company_id":"c1")", "birth_turn"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBackend fb;
    CLI cli(&fb);
    cli.setEnv("BRIXVALE_SUPPRESS_BROWSER", "1");
    for (const Stub& s : c.stubs) fb.on(s.method, s.path, s.reply);

    auto p = cli.start(c.args);
    if (c.callback) {
      p->waitForErr("re-run with --device\n");
      std::string query;
      for (const bvtest::Request& r : fb.requests())
        if (r.path == "/auth/cli/start") query = r.query;
      int port = std::stoi(login::queryParam("?" + query, "port"));
      EXPECT_TRUE(httplib::Client("127.0.0.1", port).Get("/callback?code=c0de"));
    }
    // A run that waits or polls on a reply it misread is stopped.
    p->waitForErr("\x01 never printed", 20000);
    if (p->errFd >= 0) p->signal(SIGKILL);
    bvtest::Result r = p->wait();

    EXPECT_EQ(r.status, c.status) << r.err;
    if (!c.error.empty()) {
      EXPECT_TRUE(r.err.ends_with(bvtest::errorLine(c.error))) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.find("✓"), std::string::npos) << r.err;
      EXPECT_FALSE(bvtest::exists(cli.authPath()));
      EXPECT_FALSE(bvtest::exists(cli.cwd() + "/.brixvale"));
    }
    if (!c.shows.empty()) {
      EXPECT_NE((r.err + r.out).find(c.shows), std::string::npos) << r.err << r.out;
    }
    if (!c.never.empty()) {
      EXPECT_EQ((r.err + r.out).find(c.never), std::string::npos) << r.err << r.out;
    }
  }
}

}  // namespace
