/*
 * Tests the stored-login module: the directory and file paths under $HOME/.brixvale, the exact
 * JSON bytes written, saving and loading with their errors, deletion, and how token, backend URL
 * and company are chosen from flag, environment and file. ConfigFixture points HOME at a fresh
 * temp directory and clears the environment variables in kVars before and after each test, so
 * every case starts with no stored login and no overrides. Tests that check warnings run the
 * resolvers in a child process and compare its captured stdout and stderr. This shows each warning
 * appears once per process however many times the resolvers run.
 */
#include "config/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/harness.h"

namespace {

using bvtest::fileMode;
using bvtest::readFile;
using bvtest::writeFile;

// These are the environment variables the resolvers consult. Clearing them in SetUp and TearDown
// keeps values from the developer's shell out of the results.
const char* const kVars[] = {"BRIXVALE_TOKEN", "AGENT_SECRET", "BRIXVALE_BACKEND_URL", "BRIXVALE_COMPANY"};

// Sets a variable, or unsets it when the value is empty.
void setEnv(const char* name, const std::string& value) {
  // Treating an empty value as unset lets the case tables below use "" for "not set".
  if (value.empty()) {
    unsetenv(name);
  } else {
    setenv(name, value.c_str(), 1);
  }
}

const char kStored[] =
    "{\n"
    "  \"version\": 1,\n"
    "  \"token\": \"bxv_u_stored\",\n"
    "  \"backend_url\": \"https://stored.example\",\n"
    "  \"env\": \"prod\",\n"
    "  \"user_email\": \"a\\u003cb\\u0026c@example.com\",\n"
    "  \"conglomerate_id\": \"cg_1\",\n"
    "  \"expires_at\": null\n"
    "}\n";

class ConfigFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = bvtest::makeTempDir();
    setenv("HOME", home_.c_str(), 1);
    for (const char* v : kVars) unsetenv(v);
  }
  void TearDown() override {
    for (const char* v : kVars) unsetenv(v);
    bvtest::removeAll(home_);
  }
  std::string dir() const { return home_ + "/.brixvale"; }
  std::string authPath() const { return dir() + "/auth.json"; }
  // Any mkdir error is ignored, so calling this when the directory already exists is fine. The
  // default mode 0600 is the one Load accepts without a permission warning.
  void store(const std::string& content, mode_t mode = 0600) {
    mkdir(dir().c_str(), 0700);
    writeFile(authPath(), content);
    chmod(authPath().c_str(), mode);
  }
  std::string home_;
};
using Config = ConfigFixture;

// expiresAt is left unset here, which is why kStored ends with "expires_at": null.
config::Auth sampleAuth() {
  config::Auth a;
  a.version = 1;
  a.token = "bxv_u_stored";
  a.backendURL = "https://stored.example";
  a.env = "prod";
  a.userEmail = "a<b&c@example.com";
  a.conglomerateID = "cg_1";
  return a;
}

TEST_F(Config, Paths) {
  EXPECT_EQ(*config::Dir(), home_ + "/.brixvale");
  EXPECT_EQ(*config::Path(), home_ + "/.brixvale/auth.json");
  // With HOME set but empty, every path-based call fails rather than falling back to a relative
  // ".brixvale".
  setenv("HOME", "", 1);
  EXPECT_FALSE(config::Dir());
  EXPECT_FALSE(config::Path());
  EXPECT_FALSE(config::Load());
  EXPECT_FALSE(config::Save(sampleAuth()));
}

TEST_F(Config, EncodedBytes) {
  config::Auth a = sampleAuth();
  EXPECT_EQ(config::encodeAuth(a), kStored);
  a.expiresAt = "2030-01-02T03:04:05Z";
  // An empty token is still written as a key holding "", not left out of the file.
  a.token.clear();
  std::string text = config::encodeAuth(a);
  EXPECT_NE(text.find("  \"token\": \"\",\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  \"expires_at\": \"2030-01-02T03:04:05Z\"\n}\n"), std::string::npos) << text;
}

TEST_F(Config, SaveAndLoadRoundTrip) {
  // The directory is pre-created as 0755 and the umask is cleared. The checks below then show Save
  // sets 0700 on the directory and 0600 on the file itself, whatever the existing mode or umask.
  mkdir(dir().c_str(), 0755);
  mode_t old = umask(0);
  util::Status st = config::Save(sampleAuth());
  umask(old);
  ASSERT_TRUE(st) << st.error();
  EXPECT_EQ(readFile(authPath()), kStored);
  EXPECT_EQ(fileMode(dir()), 0700);
  EXPECT_EQ(fileMode(authPath()), 0600);

  // Saving again replaces the file and leaves no temporary behind.
  config::Auth b = sampleAuth();
  b.expiresAt = "2030-01-01T00:00:00Z";
  ASSERT_TRUE(config::Save(b));
  auto loaded = config::Load();
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_TRUE(loaded->has_value());
  const config::Auth& l = **loaded;
  EXPECT_EQ(l.version, 1);
  EXPECT_EQ(l.token, "bxv_u_stored");
  EXPECT_EQ(l.userEmail, "a<b&c@example.com");
  EXPECT_EQ(l.expiresAt, "2030-01-01T00:00:00Z");
  EXPECT_EQ(config::encodeAuth(l), config::encodeAuth(b));
  // Only auth.json remains, so the temporary file used for the replacement was renamed into place.
  EXPECT_EQ(bvtest::listDir(dir()), std::vector<std::string>{"auth.json"});
}

TEST_F(Config, SaveCreatesDirectoryAndReportsFailures) {
  ASSERT_TRUE(config::Save(sampleAuth()));
  EXPECT_EQ(fileMode(dir()), 0700);

  // A directory in the place of auth.json makes the rename fail; nothing else changes.
  unlink(authPath().c_str());
  mkdir(authPath().c_str(), 0700);
  util::Status st = config::Save(sampleAuth());
  ASSERT_FALSE(st);
  // The temporary file's name varies in the middle, so only the message's prefix ("rename
  // <dir>/.auth-") and suffix (".tmp <path>: Is a directory") are matched.
  EXPECT_EQ(st.error().rfind("rename " + dir() + "/.auth-", 0), 0u) << st.error();
  EXPECT_NE(st.error().find(".tmp " + authPath() + ": Is a directory"), std::string::npos) << st.error();
  EXPECT_EQ(bvtest::listDir(dir()), std::vector<std::string>{"auth.json"});
  EXPECT_TRUE(bvtest::listDir(authPath()).empty());

  // ~/.brixvale as a regular file.
  bvtest::removeAll(dir());
  // With ~/.brixvale as a regular file, the directory cannot be created, and Save reports the
  // failed mkdir.
  writeFile(dir(), "");
  st = config::Save(sampleAuth());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "mkdir " + dir() + ": Not a directory");
}

TEST_F(Config, LoadCases) {
  const struct {
    std::string content;  // "-": no file
    std::string error;    // after "parse <path>: "; "" for success
    std::string token;
    bool expires;
  } cases[] = {
      {"-", "", "", false},
      {kStored, "", "bxv_u_stored", false},
      {R"({"token":"t","expires_at":"soon","extra":[1,{}],"version":null})", "", "t", true},
      {R"({"token":"a","token":"b"})", "", "b", false},
      {"{}", "", "", false},
      {"{\"token\":", "unexpected end of JSON input", "", false},
      {"{} x", "invalid character 'x' after top-level value", "", false},
      {"[]", "the stored login is not a JSON object", "", false},
      {R"({"token":5})", "member \"token\" must be a string", "", false},
      {R"({"expires_at":true})", "member \"expires_at\" must be a string", "", false},
      {R"({"version":"1"})", "member \"version\" must be an integer", "", false},
      {R"({"version":1.5})", "member \"version\" must be an integer", "", false},
  };
  for (const auto& c : cases) {
    // A missing file counts as success with no stored login, which is distinct from "{}": a login
    // is present but its token is empty.
    if (c.content == "-") {
      unlink(authPath().c_str());
    } else {
      store(c.content);
    }
    auto r = config::Load();
    if (!c.error.empty()) {
      ASSERT_FALSE(r) << c.content;
      EXPECT_EQ(r.error(), "parse " + authPath() + ": " + c.error);
      continue;
    }
    ASSERT_TRUE(r) << c.content << ": " << r.error();
    EXPECT_EQ(r->has_value(), c.content != "-");
    if (r->has_value()) {
      EXPECT_EQ((*r)->token, c.token) << c.content;
      EXPECT_EQ((*r)->expiresAt.has_value(), c.expires) << c.content;
    }
  }
}

// A read failure keeps its own "read <path>: " prefix and is not wrapped in the "parse" message.
TEST_F(Config, LoadReadFailureIsReturnedUnwrapped) {
  mkdir(dir().c_str(), 0700);
  mkdir(authPath().c_str(), 0700);
  auto r = config::Load();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "read " + authPath() + ": Is a directory");
}

TEST_F(Config, Delete) {
  // Delete succeeds even when there is no file to remove.
  EXPECT_TRUE(config::Delete());
  store(kStored);
  EXPECT_TRUE(config::Delete());
  EXPECT_FALSE(bvtest::exists(authPath()));
}

TEST_F(Config, ResolveToken) {
  const struct {
    std::string flag, envToken, stored, agent;
    std::string token, label;
    bool agentWarning;
  } cases[] = {
      {"", "", "", "", "", "", false},
      {"f", "e", kStored, "a", "f", "--token flag", false},
      {"", "e", kStored, "a", "e", "BRIXVALE_TOKEN env", false},
      {"", "", kStored, "a", "bxv_u_stored", "login (~/.brixvale/auth.json)", false},
      {"", "", R"({"token":""})", "a", "a", "AGENT_SECRET env (deprecated)", true},
      {"", "", "not json", "a", "a", "AGENT_SECRET env (deprecated)", true},
      {"", "", "", "a", "a", "AGENT_SECRET env (deprecated)", true},
  };
  for (const auto& c : cases) {
    bvtest::removeAll(dir());
    if (!c.stored.empty()) store(c.stored);
    setEnv("BRIXVALE_TOKEN", c.envToken);
    setEnv("AGENT_SECRET", c.agent);
    bvtest::Result r = bvtest::runInChild([&] {
      // Three calls print the same line three times, but the expected stderr holds the warning
      // once, so it is raised only once per process.
      for (int i = 0; i < 3; i++) {
        config::ResolvedToken t = config::ResolveToken(c.flag);
        printf("%s|%s\n", t.token.c_str(), t.source.c_str());
      }
    });
    std::string line = c.token + "|" + c.label + "\n";
    EXPECT_EQ(r.out, line + line + line) << c.flag << c.envToken << c.stored << c.agent;
    EXPECT_EQ(r.err, c.agentWarning ? "warning: AGENT_SECRET is deprecated; use `brixvale login` or "
                                      "set BRIXVALE_TOKEN.\n"
                                    : "");
  }
}

TEST_F(Config, PermissionWarning) {
  const std::string warning =
      "warning: " + authPath() + " has permissions 0644 (expected 0600); run: chmod 600 " + authPath() + "\n";
  store(kStored, 0644);
  bvtest::Result r = bvtest::runInChild([] {
    (void)config::Load();  // for its warning alone: the resolvers read the file again
    // ResolveToken and ResolveBackendURL read the file again after Load. The expected stderr still
    // holds the permission warning only once in total.
    printf("%s\n", config::ResolveToken("").token.c_str());
    printf("%s\n", config::ResolveBackendURL().c_str());
  });
  EXPECT_EQ(r.out, "bxv_u_stored\nhttps://stored.example\n");
  EXPECT_EQ(r.err, warning);

  // A link to a 0600 file is judged by the file.
  std::string real = home_ + "/real.json";
  writeFile(real, kStored);
  chmod(real.c_str(), 0600);
  unlink(authPath().c_str());
  // auth.json is now a symlink to a 0600 file. Empty stderr shows that Load does not warn about
  // the link itself.
  ASSERT_EQ(symlink(real.c_str(), authPath().c_str()), 0);
  r = bvtest::runInChild([] { (void)config::Load(); });
  EXPECT_EQ(r.err, "");
}

// With no command run yet (a warning raised ahead of the root command's
// pre-run hook), both warnings still reach standard error, through output.
TEST_F(Config, WarningsBeforeAnyCommandReachStandardError) {
  store(R"({"token":""})", 0644);
  setenv("AGENT_SECRET", "bxv_as_agent", 1);
  bvtest::Result r = bvtest::runInChild([] { printf("%s\n", config::ResolveToken("").source.c_str()); });
  EXPECT_EQ(r.out, "AGENT_SECRET env (deprecated)\n");
  // The permission warning from reading the file comes before the AGENT_SECRET warning raised when
  // the resolver falls through to it.
  EXPECT_EQ(r.err, "warning: " + authPath() + " has permissions 0644 (expected 0600); run: chmod 600 " + authPath() +
                       "\nwarning: AGENT_SECRET is deprecated; use `brixvale login` or set BRIXVALE_TOKEN.\n");
}

// The warnings reach the terminal through the command that resolves, each
// once and before anything else it prints, as they are.
TEST_F(Config, WarningsReachTheTerminal) {
  bvtest::FakeBackend backend;
  bvtest::CLI cli(&backend);
  cli.unsetEnv("BRIXVALE_TOKEN");
  cli.setEnv("AGENT_SECRET", "bxv_as_agent");
  cli.storeLogin(R"({"token":""})");
  chmod(cli.authPath().c_str(), 0644);
  // The fake backend rejects the token with 401, so whoami exits with status 1. Its error line
  // must come after both warnings.
  backend.on("GET", "/auth/me", bvtest::Reply{401, R"({"detail":"no"})"});
  bvtest::Result r = cli.run({"whoami"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "warning: " + cli.authPath() + " has permissions 0644 (expected 0600); run: chmod 600 " +
                       cli.authPath() +
                       "\n"
                       "warning: AGENT_SECRET is deprecated; use `brixvale login` or set BRIXVALE_TOKEN.\n" +
                       bvtest::errorLine("credential invalid or expired (backend returned status 401: "
                                         "{\"detail\":\"no\"}); run `brixvale login`"));
}

TEST_F(Config, ResolveBackendURLAndCompany) {
  const struct {
    std::string envURL, stored, url;
  } cases[] = {
      {"", "", std::string(config::kProductionURL)},
      {"http://127.0.0.1:9/", kStored, "http://127.0.0.1:9/"},
      {"", kStored, "https://stored.example"},
      {"", "{oops", std::string(config::kProductionURL)},
      {"", R"({"backend_url":""})", std::string(config::kProductionURL)},
  };
  for (const auto& c : cases) {
    bvtest::removeAll(dir());
    if (!c.stored.empty()) store(c.stored);
    setEnv("BRIXVALE_BACKEND_URL", c.envURL);
    EXPECT_EQ(config::ResolveBackendURL(), c.url) << c.envURL << c.stored;
  }
  // The company comes from the flag if given, otherwise BRIXVALE_COMPANY, otherwise it is empty.
  EXPECT_EQ(config::ResolveCompany(""), "");
  setenv("BRIXVALE_COMPANY", "env-co", 1);
  EXPECT_EQ(config::ResolveCompany(""), "env-co");
  EXPECT_EQ(config::ResolveCompany("flag-co"), "flag-co");
}

}  // namespace
