// database (db): the company's Postgres database and its dev branch.
#include <gtest/gtest.h>

#include "support/harness.h"
#include "support/tool_cases.h"

namespace {

using namespace bvtest;

// Checks that each database command, including the db alias and url as an alias for
// connection-string, calls its backend tool with empty arguments, and that an unknown branch
// subcommand is refused with the full command path in the message.
TEST(Database, Sends) {
  expectToolCalls({
      {{"database", "connection-string"}, "get_database_connection_string", "{}"},
      {{"db", "url"}, "get_database_connection_string", "{}"},
      {{"db", "info"}, "get_database_info", "{}"},
      {{"database", "provision"}, "provision_database", "{}"},
      {{"database", "branch", "connection-string"}, "get_dev_database_connection_string", "{}"},
      {{"db", "branch", "url"}, "get_dev_database_connection_string", "{}"},
      {{"database", "branch", "delete"}, "delete_dev_database_branch", "{}"},
  });
}

// Only the listed subcommand names are accepted; "drop" is not one of them.
TEST(Database, Refusals) {
  expectRefusals({
      {{"database", "branch", "drop"}, "Error: unknown command \"drop\" for \"brixvale database branch\"\n", {}, true},
  });
}

}  // namespace
