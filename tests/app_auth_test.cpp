// auth: the sign-in of the app's own users.
#include <gtest/gtest.h>

#include "support/harness.h"
#include "support/tool_cases.h"

namespace {

using namespace bvtest;

// --revoke-sessions is sent whichever way it is set, and --offset 0 is sent too. list is another
// name for users; both call list_app_users.
TEST(AppAuth, Sends) {
  expectToolCalls({
      {{"auth", "enable"}, "enable_user_auth", "{}"},
      {{"auth", "rotate-secret"}, "rotate_user_auth_secret", "{}"},
      {{"auth", "rotate-secret", "--revoke-sessions"}, "rotate_user_auth_secret", R"({"revoke_sessions":true})"},
      {{"auth", "rotate-secret", "--revoke-sessions=false"}, "rotate_user_auth_secret", R"({"revoke_sessions":false})"},
      {{"auth", "users"}, "list_app_users", "{}"},
      {{"auth", "users", "--offset", "0"}, "list_app_users", R"({"offset":0})"},
      {{"auth", "list", "--limit", "200", "--offset", "200"}, "list_app_users", R"({"limit":200,"offset":200})"},
  });
}

// No auth subcommand takes positional words. The error names the full command, shown as users for
// the list alias.
TEST(AppAuth, Refusals) {
  expectRefusals({
      {{"auth", "enable", "now"}, "Error: unknown command \"now\" for \"brixvale auth enable\"\nUsage:\n", {}, true},
      {{"auth", "rotate-secret", "x"}, "Error: unknown command \"x\" for \"brixvale auth rotate-secret\"\n", {}, true},
      {{"auth", "list", "x"}, "Error: unknown command \"x\" for \"brixvale auth users\"\n", {}, true},
  });
}

}  // namespace
