// The notice of a newer CLI: the version rules, and the notice once per
// process whatever the status of the reply that names the version.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "client/update_check.h"
#include "client/version.h"
#include "support/client_fixture.h"
#include "support/harness.h"

namespace {

using namespace bvtest;

class UpdateNotice : public ClientFixture {};

TEST(UpdateCheck, ParseSemverAndShouldWarn) {
  struct Case {
    std::string latest;
    bool disabled, want;
  };
  // clang-format off
  const Case cases[] = {
      {"0.3.9", false, true},   {"0.4.0", false, true},     {"1.0.0", false, true},
      {"0.3.10", false, true},  {"00.003.009", false, true}, {"+0.3.9", false, true},
      {"0.3.9", true, false},   {"0.3.8", false, false},    {"0.2.99", false, false},
      {"0.3.9-rc1", false, false}, {"1.0", false, false},   {"v0.3.9", false, false},
      {"0.3.9.1", false, false}, {"", false, false},         {"0..9", false, false},
      {"-1.0.0", false, false}, {"0.3.99999999999999999999", false, false},
      {"9223372036854775807.0.0", false, true}, {"9223372036854775808.0.0", false, false},
      // 2e19 wraps around 64 bits to a value that would seem to fit.
      {"0.3.20000000000000000000", false, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(client::shouldWarnOutdated("0.3.8", c.latest, c.disabled), c.want) << c.latest;
  }
  uint64_t v[3];
  ASSERT_TRUE(client::parseSemver("-0.+2.0010", v));
  EXPECT_EQ(v[0], 0u);
  EXPECT_EQ(v[1], 2u);
  EXPECT_EQ(v[2], 10u);
}

TEST_F(UpdateNotice, UpdateNoticeOncePerProcess) {
  FakeBackend backend;
  // Always newer than the version built, whatever project() says.
  const std::string latest = "99.0.0";
  backend.on("GET", "/v", reply(200, "{}", {{"X-Brixvale-Cli-Latest", latest}}), 3);
  backend.on("GET", "/fail", reply(500, "{}", {{"X-Brixvale-Cli-Latest", latest}}), 1);
  auto c = clientFor(backend.url());
  EXPECT_EQ(capturingStderr([&] { c.DoRaw("GET", "/v", nullptr); }), "");  // switched off
  env_.set("BRIXVALE_NO_UPDATE_CHECK", "");
  const std::string notice = cat({"warning: a new version of the BrixVale CLI is available (", client::Version, " -> ",
                                  latest, ").\n", "         update with: npm install -g brixvale\n"});
  // Noted before the status is judged.
  EXPECT_EQ(capturingStderr([&] { c.DoJSON("GET", "/fail", nullptr, nullptr); }), notice);
  EXPECT_EQ(capturingStderr([&] {
              c.DoRaw("GET", "/v", nullptr);
              c.DoRaw("GET", "/v", nullptr);
            }),
            "");
}

}  // namespace
