// `auth`: "Sign in with BrixVale" for the users of the company's own app
// (the CLI's own login lives in login.cpp).
#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

namespace {

// Only help text: nothing in this file provisions the client or sets the variables it names. Those
// are the work of the enable_user_auth tool.
constexpr cli::CommandSpec kAppAuthGroup{
    .use = "auth",
    .shortText =
        "Sign in with BrixVale for your business's app users (not the CLI's own login: see "
        "`brixvale login`)",
    .longText =
        "Sign in with BrixVale gives your deployed app user accounts without any credential\n"
        "handling of its own: visitors sign in with their BrixVale account, and the app\n"
        "receives their name, e-mail, avatar and whether they own the business.\n"
        "\n"
        "`brixvale auth enable` provisions the OIDC client and sets six managed environment\n"
        "variables on the site, never showing a secret value:\n"
        "  BRIXVALE_AUTH_CLIENT_ID, BRIXVALE_AUTH_CLIENT_SECRET, BRIXVALE_AUTH_SESSION_SECRET,\n"
        "  BRIXVALE_AUTH_SESSION_SECRET_PREVIOUS, BRIXVALE_AUTH_ISSUER, BRIXVALE_AUTH_BASE_URL.\n"
        "It needs a deployed site and is safe to re-run: an existing client is reused and\n"
        "its variables are pushed again. Redeploy the site afterwards; the app then uses the\n"
        "package @brixvale/auth. Never set these variables by hand.\n"
        "\n"
        "This group is not the CLI's own login: for that see `brixvale login`,\n"
        "`brixvale whoami` and `brixvale token`.",
};

// Fills the `auth` group with three tool commands. Unlike fillAnalytics, it calls asGroup on its
// own line and then passes `auth` directly to addToolCommands.
void fillAppAuth(cli::Command& auth) {
  // The returned reference is not needed, because `auth` is the same command.
  asGroup(auth);
  // enable declares no flags and no fields, so nothing typed after it shapes the arguments.
  // rotate-secret sends "revoke_sessions" only when the flag is given, so
  // `--revoke-sessions=false` reaches the backend as false and a bare command leaves the key out.
  // users, also reachable as `list`, sends limit and offset only when typed: `auth users` sends
  // neither key despite the defaults of 50 and 0, while `--limit 200 --offset 200` sends both. The
  // 1-200 range in the usage is not checked in this file.
  const ToolRow rows[] = {
      {.spec = {.use = "enable",
                .shortText = "Enable Sign in with BrixVale: provision the OIDC client and set the managed "
                             "env vars on the site",
                .args = cli::noArgs()},
       .tool = "enable_user_auth"},
      {.spec = {.use = "rotate-secret",
                .shortText = "Owner recovery: rotate the app's sign-in secrets; --revoke-sessions also "
                             "signs every app user out",
                .longText = "Owner-only recovery for a leaked app environment. Run it from the owner's own\n"
                            "terminal with the owner's login or user token, the business selected with\n"
                            "--company or BRIXVALE_COMPANY, and no company key in BRIXVALE_TOKEN: the backend\n"
                            "refuses a company key with HTTP 403. An agent that meets that refusal must hand\n"
                            "the recovery to the owner.\n"
                            "\n"
                            "It rotates the OIDC client secret and the app-session sealing key. The previous\n"
                            "key stays valid as a fallback for 7 days, so app users stay signed in;\n"
                            "--revoke-sessions drops it, and every app user must sign in again after the next\n"
                            "deploy.\n"
                            "\n"
                            "The new secrets go to the site's environment, never into the reply. A production\n"
                            "redeploy is triggered; the reply says whether it was.",
                .example = "  brixvale auth rotate-secret --company northwind\n"
                           "  brixvale auth rotate-secret --company northwind --revoke-sessions",
                .args = cli::noArgs()},
       .tool = "rotate_user_auth_secret",
       .flags = {{.name = "revoke-sessions",
                  .kind = cli::FlagKind::Bool,
                  .usage = "Kill switch for a leaked app environment: invalidates every existing app "
                           "session (owner-only, like the command)"}},
       // Sent with its value when given, so --revoke-sessions=false is explicit.
       .fields = {{.key = "revoke_sessions", .flag = "revoke-sessions", .send = Send::Given}}},
      {.spec = {.use = "users",
                .aliases = "list",
                .shortText = "List the people who signed in to the app with BrixVale (sign-in identities, "
                             "not a marketing list)",
                .longText = "List the people who signed in to the app with BrixVale, newest sign-in first.\n"
                            "Each entry has \"sub\", \"email\", \"name\", \"granted_at\" and \"last_login_at\";\n"
                            "\"total\" counts them all.\n"
                            "\n"
                            "These are sign-in identities, not a marketing list: never use them for outreach\n"
                            "and never publish them. The command fails until `brixvale auth enable` has run.",
                .example = "  brixvale auth users\n"
                           "  brixvale auth users --limit 200 --offset 200\n"
                           "  brixvale auth users | jq -r '.result.users[] | .email'",
                .args = cli::noArgs()},
       .tool = "list_app_users",
       .flags =
           {{.name = "limit", .kind = cli::FlagKind::Int, .def = "50", .usage = "Max users to return (1-200)"},
            {.name = "offset", .kind = cli::FlagKind::Int, .def = "0", .usage = "Skip this many users (for paging)"}},
       .fields = {{.key = "limit", .flag = "limit", .send = Send::Given},
                  {.key = "offset", .flag = "offset", .send = Send::Given}}},
  };
  // Adds the three rows as sub-commands of `auth`, each running its own tool.
  addToolCommands(auth, rows);
}

}  // namespace

// Pairs the spec with fillAppAuth, so the rows are built only when a command line first reaches
// `auth`.
const TopLevel kAppAuthCommand{kAppAuthGroup, fillAppAuth};

}  // namespace cmd
