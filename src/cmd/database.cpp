/*
 * Declares the database command, with the alias db, and a nested branch group beneath it, each
 * holding rows that tie one subcommand to one tool name. fillDatabase first makes the passed
 * command a group and registers three rows on it, then creates the branch subgroup and registers
 * two rows there. None of these rows declares flags, fields or a build function. kDatabaseCommand
 * pairs the group spec with this filler.
 */
#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

namespace {

constexpr cli::CommandSpec kDatabaseGroup{
    .use = "database",
    .aliases = "db",
    .shortText = "Inspect your company's Postgres (Neon) database",
};

constexpr cli::CommandSpec kDatabaseBranch{
    .use = "branch",
    .shortText = "Manage your dev database branch (a copy-on-write clone of prod to iterate on safely)",
};

void fillDatabase(cli::Command& database) {
  asGroup(database);
  // The rows live in a local array, which works because addToolCommands is called within this same
  // function.
  const ToolRow rows[] = {
      {.spec = {.use = "connection-string",
                .aliases = "url",
                .shortText = "Print the Postgres connection string (contains the password, keep it secret)",
                .example = "  export DATABASE_URL=\"$(brixvale database connection-string | jq -r "
                           "'.result.connection_string')\""},
       .tool = "get_database_connection_string"},
      {.spec = {.use = "info",
                .shortText = "Show database status, host, name and role (no secrets)",
                .example = "  brixvale database info"},
       .tool = "get_database_info"},
      {.spec = {.use = "provision",
                .shortText = "Create the company's Postgres database and set DATABASE_URL on the site",
                .example = "  brixvale database provision"},
       .tool = "provision_database"},
  };
  addToolCommands(database, rows);

  // addGroup returns the new child command, so branchRows land under database branch rather than
  // directly under database.
  cli::Command& branch = addGroup(database, kDatabaseBranch);
  const ToolRow branchRows[] = {
      {.spec = {.use = "connection-string",
                .aliases = "url",
                .shortText = "Get the dev branch connection string (creates the branch from prod if "
                             "needed; contains the password)",
                .example = "  export DATABASE_URL=\"$(brixvale database branch connection-string | jq -r "
                           "'.result.connection_string')\""},
       .tool = "get_dev_database_connection_string"},
      {.spec = {.use = "delete",
                .shortText = "Delete the dev branch (re-run `branch connection-string` to get a fresh "
                             "clone of prod)"},
       .tool = "delete_dev_database_branch"},
  };
  addToolCommands(branch, branchRows);
}

}  // namespace

const TopLevel kDatabaseCommand{kDatabaseGroup, fillDatabase};

}  // namespace cmd
