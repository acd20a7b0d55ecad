/*
 * Defines the litellm command group with one subcommand, credentials (alias creds). It calls the
 * get_litellm_credentials tool through addToolCommands and prints the reply, whose result.url and
 * result.secret_key its example reads with jq.
 */
#include "cmd/cmd.h"
#include "cmd/groups.h"

namespace cmd {

namespace {

constexpr cli::CommandSpec kLitellmGroup{
    .use = "litellm",
    .shortText = "Access your company's LiteLLM gateway credentials",
};

void fillLitellm(cli::Command& litellm) {
  asGroup(litellm);
  // Each row pairs a command spec with the backend tool it calls.
  const ToolRow rows[] = {
      {.spec = {.use = "credentials",
                .aliases = "creds",
                .shortText = "Print the LiteLLM gateway URL and secret key (contains a secret, keep it safe)",
                .example = "  creds=\"$(brixvale litellm credentials)\"\n"
                           "  export OPENAI_BASE_URL=\"$(printf '%s' \"$creds\" | jq -r '.result.url')\"\n"
                           "  export OPENAI_API_KEY=\"$(printf '%s' \"$creds\" | jq -r '.result.secret_key')\""},
       .tool = "get_litellm_credentials"},
  };
  addToolCommands(litellm, rows);
}

}  // namespace

const TopLevel kLitellmCommand{kLitellmGroup, fillLitellm};

}  // namespace cmd
