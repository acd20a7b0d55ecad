// connections: the outside apps the owner connected for the business, and
// the accounts the users of the business's own product connect.
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "cmd/cmd.h"
#include "cmd/groups.h"
#include "text/text.h"

namespace cmd {
namespace {

/// Adds "end_user" for `list` and `run` when --end-user was given.
void setEndUserArg(cli::Command& c, json::Value& obj) {
  // Only a flag the user actually set counts, so leaving --end-user out adds no end_user key and
  // the request keeps to the business's own accounts, as the error text below puts it.
  if (!c.changed("end-user")) return;
  std::string user = trimmedFlag(c, "end-user");
  // A flag that was given but comes back blank from trimmedFlag, such as --end-user "   ", is
  // reported rather than dropped, because changed() already shows the user meant to name someone.
  if (user.empty()) {
    fail(
        "--end-user is empty: pass the product's id for the person, or leave the flag out for the "
        "business's own accounts");
  }
  obj.set("end_user", std::move(user));
}

/// Where the first JSON value of `s` (which starts at a non-blank byte) ends,
/// as a streaming decoder would see it: the byte after its closing bracket,
/// quote, literal or number. The end of `s` when the value never closes.
size_t firstValueEnd(std::string_view s) {
  // Empty input yields 0, so the caller decodes an empty prefix and passes the decoder's own error
  // on to the user.
  if (s.empty()) return 0;
  const char first = s[0];
  // Objects, arrays and strings are scanned by bracket depth, skipping any brackets inside
  // strings; for {"a":[1]} x the depth goes 1 at '{', 2 at '[', 1 at ']' and 0 at the '}' at index
  // 8, so the result is 9.
  if (first == '{' || first == '[' || first == '"') {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < s.size(); ++i) {
      const char ch = s[i];
      if (inString) {
        if (ch == '\\') {
          // Skipping the byte after a backslash keeps an escaped quote from ending the string
          // early.
          ++i;  // the escaped character
        } else if (ch == '"') {
          inString = false;
          // A string standing alone starts and ends at depth 0, so "ab" with its quotes ends at
          // its closing quote and returns 4; quotes inside a container are at depth 1 or more and
          // fall through.
          if (depth == 0) return i + 1;
        }
      } else if (ch == '"') {
        inString = true;
      } else if (ch == '{' || ch == '[') {
        ++depth;
      } else if ((ch == '}' || ch == ']') && --depth == 0) {
        return i + 1;
      }
    }
    // An unclosed container or string takes the whole input, so the decoder sees the truncation
    // and describes it.
    return s.size();
  }
  // Literals are matched by prefix only: trueX ends after 4 bytes, and the caller then refuses the
  // leftover X as trailing text.
  for (std::string_view lit : {"true", "false", "null"}) {
    if (text::startsWith(s, lit)) return lit.size();
  }
  // A number, as far as -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? goes;
  // anything cut short is left whole for the decoder to describe.
  size_t i = first == '-' ? 1 : 0;
  // digits() moves the shared index i, which already sits past any leading minus, over a run of
  // ASCII digits and reports whether it consumed at least one.
  auto digits = [&] {
    const size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > from;
  };
  // A leading zero stands alone, so 012 ends after the 0 at index 1 and the 12 becomes trailing
  // text for the caller to refuse.
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    // Neither a zero nor a digit, as with a bare - or an x, returns the whole input so the decoder
    // rejects it with its own message.
    return s.size();
  }
  // The comma operator steps past the '.' and then demands a digit: 1.5 returns 3, while 1.
  // returns the whole input.
  if (i < s.size() && s[i] == '.' && (++i, !digits())) return s.size();
  // An exponent takes an optional sign and at least one digit; for the input 2e-3 followed by a
  // space, i moves 1, 2, 3, 4 and the result is 4.
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return s.size();
  }
  return i;
}

/// The tool's own arguments: exactly one JSON object, numbers kept exact.
json::Value parseConnectionsToolArgs(std::string_view input) {
  // One prefix is shared by all three failures, so each message shows the expected form with an
  // example object.
  constexpr std::string_view kOneObject =
      "the tool arguments (--args or stdin) must be one JSON object, like '{\"max_results\": 5}'";
  // Only the first value is decoded, so {"a":1} {"b":2} fails as trailing text after index 7
  // rather than as a decode error; the input must start at a non-blank byte, which
  // buildConnectionsRunArgs ensures by trimming.
  const size_t end = firstValueEnd(input);
  json::Decoded first = json::decode(input.substr(0, end));
  if (!first) fail(std::string(kOneObject) + ": " + first.error);
  // Anything but blanks after the first value is refused, so {} x fails here.
  if (!text::trimSpace(input.substr(end)).empty()) {
    fail(std::string(kOneObject) + ", with nothing after it");
  }
  // A valid array or scalar such as [1] or 5 decodes without error but is refused here, because
  // the tool takes only an object.
  if (!first.value->isObject()) fail(std::string(kOneObject));
  return std::move(*first.value);
}

// connections list sends an empty object unless --end-user names a product user.
json::Value buildConnectionsListArgs(cli::Command& c, const Args&) {
  json::Value obj = json::Value::object();
  setEndUserArg(c, obj);
  return obj;
}

json::Value buildConnectionsRunArgs(cli::Command& c, const Args& args) {
  json::Value obj = json::Value::object();
  // args.at(0) is the <TOOL> positional, and the run row declares exactArgs(1).
  obj.set("tool", args.at(0));
  // Blank --args counts as absent; stdin is read only then.
  const std::string input = text::trimSpace(readStdinIfEmpty(trimmedFlag(c, "args")));
  // When both --args and the fallback come back blank, the arguments key is left out entirely
  // rather than sent as an empty object.
  if (!input.empty()) obj.set("arguments", parseConnectionsToolArgs(input));
  // --account is read as given, and an empty value adds no account key.
  if (const std::string& account = c.getString("account"); !account.empty()) {
    obj.set("account", account);
  }
  setEndUserArg(c, obj);
  return obj;
}

json::Value buildConnectionsRequestArgs(cli::Command& c, const Args& args) {
  // The reason is trimmed before require sees it, so a reason of only spaces gets the same message
  // with its example.
  std::string reason = require(trimmedFlag(c, "reason"),
                               "--reason is required: one line the owner reads, like --reason \"to "
                               "read the product roadmap you keep in Notion\"");
  json::Value obj = json::Value::object();
  obj.set("app", args.at(0));
  obj.set("reason", std::move(reason));
  return obj;
}

/// The trimmed values of two flags that are both required.
std::pair<std::string, std::string> requiredPair(cli::Command& c, std::string_view a, std::string_view b,
                                                 std::string_view message) {
  // Both flags are read before either is checked, so the single message covers one or both being
  // missing.
  std::pair<std::string, std::string> v{trimmedFlag(c, a), trimmedFlag(c, b)};
  if (v.first.empty() || v.second.empty()) fail(std::string(message));
  return v;
}

json::Value buildConnectionsLinkArgs(cli::Command& c, const Args& args) {
  // Only emptiness is checked here; the message states what values are expected.
  auto [user, returnURL] = requiredPair(c, "end-user", "return-url",
                                        "--end-user and --return-url are required: the product's id "
                                        "for the person, and an https address on the business's site");
  json::Value obj = json::Value::object();
  obj.set("app", args.at(0));
  obj.set("end_user", std::move(user));
  obj.set("return_url", std::move(returnURL));
  return obj;
}

// disconnect takes no positional, so the request carries only the person and the account id.
json::Value buildConnectionsDisconnectArgs(cli::Command& c, const Args&) {
  auto [user, account] = requiredPair(c, "end-user", "account",
                                      "--end-user and --account are required: see the person's "
                                      "accounts with 'brixvale connections list --end-user <id>'");
  json::Value obj = json::Value::object();
  obj.set("end_user", std::move(user));
  obj.set("account", std::move(account));
  return obj;
}

// The group spec holds help text only; its subcommands come from rows() through fillConnections.
constexpr cli::CommandSpec kConnectionsGroup{
    .use = "connections",
    .shortText = "Use the apps the owner connected: LinkedIn, Reddit, Notion and more",
    .longText =
        "Use the outside apps the owner connected for this business: social networks (LinkedIn,\n"
        "Reddit, Instagram, Facebook Pages), Gmail, Notion and many others.\n"
        "\n"
        "Find an app with `apps`, see the connected accounts with `list`, read an app's tools and\n"
        "their input schemas with `tools`, and run one with `run`. Only the owner connects apps:\n"
        "when one you need is missing, ask with `request`.\n"
        "\n"
        "On paid plans the users of the business's own product can connect their accounts too:\n"
        "`link` gives one of them a connect URL, `list` and `run` take --end-user, and\n"
        "`disconnect` removes a product user's account.\n"
        "\n"
        "A successful `run` costs credits; everything else is free.",
};

// The table is a function-local static because rows() hands out a span over it; a plain local
// array would be destroyed when rows() returned, and the span would then point at nothing. Each
// row carries either fields, which map flags and positionals to request keys, or a build function
// that assembles the request itself.
std::span<const ToolRow> rows() {
  static const ToolRow kRows[] = {
      {
          .spec = {.use = "apps",
                   .shortText = "List the apps this business can connect",
                   .longText = "List the apps this business can connect, social networks first. Each app shows\n"
                               "its short name (the name the other connections commands take), whether the\n"
                               "plan includes it and how many accounts are connected. Free.",
                   .example = "  brixvale connections apps\n"
                              "  brixvale connections apps --search crm\n"
                              "  brixvale connections apps --limit 200",
                   .args = cli::noArgs()},
          .tool = "connections_apps",
          .flags = {{.name = "search", .usage = "Part of an app's name, like drive or crm"},
                    {.name = "category", .usage = "An app category, as the categories field of the listing shows it"},
                    {.name = "limit",
                     .kind = cli::FlagKind::Int,
                     .def = "50",
                     .usage = "Maximum number of apps to return, at most 200"}},
          .fields = {{.key = "search", .flag = "search"},
                     {.key = "category", .flag = "category"},
                     {.key = "limit", .flag = "limit", .send = Send::Given}},
      },
      {
          .spec = {.use = "list",
                   .shortText = "List the business's connected accounts",
                   .longText = "List the business's connected accounts: each account's app, id, handle, status\n"
                               "(connected or reconnect_needed) and mode (autopilot, or read_only when the owner\n"
                               "allows reads only), and the owner's unanswered connection requests.\n"
                               "\n"
                               "With --end-user, list one product user's accounts instead (paid plans). Free.",
                   .example = "  brixvale connections list\n"
                              "  brixvale connections list | jq '.result.accounts'\n"
                              "  brixvale connections list --end-user user_42",
                   .args = cli::noArgs()},
          .tool = "connections_list",
          .flags = {{.name = "end-user",
                     .usage = "List this product user's accounts instead of the business's (paid plans)"}},
          .build = buildConnectionsListArgs,
      },
      {
          .spec = {.use = "tools <app>",
                   .shortText = "List one app's tools and their input schemas",
                   .longText = "List one app's tools, by the app's short name from `connections apps`: each\n"
                               "tool's name, purpose, kind (read, write or destructive) and input schema, and why\n"
                               "it is refused when the connected accounts cannot run it. Free.",
                   .example = "  brixvale connections tools gmail\n"
                              "  brixvale connections tools linkedin --search post\n"
                              "  brixvale connections tools notion --search page --limit 50",
                   .args = cli::exactArgs(1)},
          .tool = "connections_tools",
          .flags = {{.name = "search",
                     .usage = "Words to look for in the tools' names and descriptions, like post or send"},
                    {.name = "limit",
                     .kind = cli::FlagKind::Int,
                     .def = "20",
                     .usage = "Maximum number of tools to return, at most 50"}},
          .fields = {{.key = "app", .send = Send::Always, .pos = 0},
                     {.key = "search", .flag = "search"},
                     {.key = "limit", .flag = "limit", .send = Send::Given}},
      },
      {
          .spec = {.use = "run <TOOL>",
                   .shortText = "Run one tool of a connected app (a successful call costs credits)",
                   .longText = "Run one tool of a connected app, with the tool's arguments as one JSON object\n"
                               "per its input schema (see `connections tools`), in --args or piped on stdin.\n"
                               "\n"
                               "When several accounts of the app are connected, --account picks one. A call\n"
                               "costs credits only when it succeeds. Destructive tools are always refused on the\n"
                               "business's own accounts, writes are refused on a read_only account, and every\n"
                               "account has daily limits. On a product user's account (--end-user, paid plans)\n"
                               "every tool is allowed.",
                   .example = "  brixvale connections run GMAIL_FETCH_EMAILS --args '{\"max_results\": 5}'\n"
                              "  brixvale connections run LINKEDIN_CREATE_POST --account ca_7f3k2m --args "
                              "'{\"text\": \"We just shipped dark mode for every plan.\", \"visibility\": "
                              "\"PUBLIC\"}'\n"
                              "  echo '{\"max_results\": 5}' | brixvale connections run GMAIL_FETCH_EMAILS\n"
                              "  brixvale connections run GMAIL_FETCH_EMAILS --end-user user_42 --args "
                              "'{\"max_results\": 5}'",
                   .args = cli::exactArgs(1)},
          .tool = "connections_run",
          .flags = {{.name = "args",
                     .usage = "The tool's arguments as one JSON object, per its input schema (or pipe it via "
                              "stdin)"},
                    {.name = "account",
                     .usage = "Which account: its id from 'connections list', or its handle. Required when "
                              "several accounts of the app are connected"},
                    {.name = "end-user",
                     .usage = "Run on this product user's account instead of the business's (paid plans)"}},
          .build = buildConnectionsRunArgs,
      },
      {
          .spec = {.use = "request <app> --reason <why>",
                   .shortText = "Ask the owner to connect an app you need",
                   .longText = "Ask the owner to connect an app you need; the owner reads your reason. One open\n"
                               "request per app, and three a day.\n"
                               "\n"
                               "Only for what no built-in BrixVale feature does: the business's email goes\n"
                               "through `brixvale emails`, never a connected Gmail. Free.",
                   .example = "  brixvale connections request notion --reason \"to read the product "
                              "roadmap you keep in Notion\"",
                   .args = cli::exactArgs(1)},
          .tool = "connections_request",
          .flags = {{.name = "reason", .usage = "One line the owner reads: what the connection is for (required)"}},
          .build = buildConnectionsRequestArgs,
      },
      {
          .spec = {.use = "link <app> --end-user <id> --return-url <url>",
                   .shortText = "Get a connect URL for one user of the business's product (paid plans)",
                   .longText = "Get a connect URL for one user of the business's product (paid plans). The URL\n"
                               "lives 30 minutes and connects whoever opens it to that user id. Afterwards the\n"
                               "person is sent to --return-url with connection=connected, app and account in the\n"
                               "query, or connection=failed and reason.\n"
                               "\n"
                               "The return URL must be https on the business's own site. The product's id for\n"
                               "the person may be the sub of Sign in with BrixVale when the product uses it.\n"
                               "Free.",
                   .example = "  brixvale connections link gmail --end-user user_42 --return-url "
                              "https://acme.example.com/settings/integrations\n"
                              "  brixvale connections link notion --end-user user_42 --return-url "
                              "https://acme.example.com/settings/integrations | jq -r '.result.url'",
                   .args = cli::exactArgs(1)},
          .tool = "connections_link",
          .flags = {{.name = "end-user", .usage = "The product's own id for the person (required)"},
                    {.name = "return-url",
                     .usage = "Where the person lands after connecting: https on the business's own site "
                              "(required)"}},
          .build = buildConnectionsLinkArgs,
      },
      {
          .spec = {.use = "disconnect --end-user <id> --account <id>",
                   .shortText = "Remove one of a product user's connected accounts",
                   .longText = "Remove one of a product user's connected accounts (paid plans). Only product\n"
                               "users' accounts are removed here; the owner removes the business's own. Free.",
                   .example = "  brixvale connections disconnect --end-user user_42 --account ca_7f3k2m",
                   .args = cli::noArgs()},
          .tool = "connections_disconnect",
          .flags = {{.name = "end-user", .usage = "The product's own id for the person (required)"},
                    {.name = "account", .usage = "The account id, from 'connections list --end-user' (required)"}},
          .build = buildConnectionsDisconnectArgs,
      },
  };
  return kRows;
}

// asGroup prepares the command passed in, and its result receives every row of the table.
void fillConnections(cli::Command& group) { addToolCommands(asGroup(group), rows()); }

}  // namespace

// Pairs the group's help text with the function that fills in its subcommands.
const TopLevel kConnectionsCommand{kConnectionsGroup, fillConnections};

}  // namespace cmd
