// The command tree as users know it: every path and its aliases, the
// argument rules, and the help of the groups' commands.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cmd/cmd.h"
#include "support/harness.h"
#include "text/text.h"

namespace {

// path -> aliases (comma-separated)
const std::map<std::string, std::string> kTree = {
    {"ads", ""},
    {"analytics", ""},
    {"auth", ""},
    {"connections", ""},
    {"database", "db"},
    {"docs", ""},
    {"emails", ""},
    {"external-services", ""},
    {"feedback", ""},
    {"files", ""},
    {"founding", ""},
    {"history", ""},
    {"image", ""},
    {"info", ""},
    {"init", ""},
    {"landing", ""},
    {"litellm", ""},
    {"login", ""},
    {"logout", ""},
    {"payments", ""},
    {"products", ""},
    {"prospects", ""},
    {"repo", ""},
    {"signup", ""},
    {"site", "vercel"},
    {"skills", ""},
    {"svg", ""},
    {"tasks", ""},
    {"token", ""},
    {"tool", ""},
    {"web", ""},
    {"whoami", ""},
    {"ads budget", ""},
    {"ads insights", ""},
    {"ads list", ""},
    {"ads pause", ""},
    {"ads regenerate", ""},
    {"analytics events-over-time", ""},
    {"analytics summary", ""},
    {"analytics top-events", ""},
    {"analytics top-pages", ""},
    {"analytics top-referrers", ""},
    {"auth enable", ""},
    {"auth rotate-secret", ""},
    {"auth users", "list"},
    {"connections apps", ""},
    {"connections disconnect", ""},
    {"connections link", ""},
    {"connections list", ""},
    {"connections request", ""},
    {"connections run", ""},
    {"connections tools", ""},
    {"database branch", ""},
    {"database connection-string", "url"},
    {"database info", ""},
    {"database provision", ""},
    {"database branch connection-string", "url"},
    {"database branch delete", ""},
    {"docs create", ""},
    {"docs list", ""},
    {"docs read", ""},
    {"docs update", ""},
    {"emails daily-status", "status-emails,daily-report"},
    {"emails list", ""},
    {"emails read", ""},
    {"emails send", ""},
    {"emails daily-status pause", "off,stop"},
    {"emails daily-status resume", "on,start"},
    {"external-services call", ""},
    {"external-services describe", ""},
    {"external-services estimate", ""},
    {"external-services result", ""},
    {"external-services search", ""},
    {"files get", ""},
    {"files list", ""},
    {"founding reject", ""},
    {"founding write", ""},
    {"history pull", ""},
    {"image generate", ""},
    {"info credits", ""},
    {"info usage", ""},
    {"landing assemble", ""},
    {"landing catalog", ""},
    {"landing render", ""},
    {"litellm credentials", "creds"},
    {"payments link", ""},
    {"payments revenue", ""},
    {"payments settings", ""},
    {"payments test-link", ""},
    {"products create", ""},
    {"products delete", ""},
    {"products link", ""},
    {"products list", ""},
    {"products update", ""},
    {"prospects search", ""},
    {"prospects verify-email", ""},
    {"repo clone", ""},
    {"repo info", ""},
    {"repo setup", ""},
    {"repo ssh-key", ""},
    {"site configure", ""},
    {"site dns", ""},
    {"site domain", ""},
    {"site env", ""},
    {"site logs", ""},
    {"site provision", ""},
    {"site status", "info"},
    {"site dns add", ""},
    {"site dns list", ""},
    {"site dns remove", "delete,rm"},
    {"site domain check", "verify,status"},
    {"site domain clear", "remove"},
    {"site domain set", ""},
    {"site domain show", "get"},
    {"site env list", ""},
    {"site env set", ""},
    {"site logs build", ""},
    {"site logs runtime", ""},
    {"skills install", ""},
    {"skills list", ""},
    {"svg generate", ""},
    {"svg lockup", ""},
    {"tasks complete", ""},
    {"tasks create", ""},
    {"tasks delete", ""},
    {"tasks list", ""},
    {"tasks update", ""},
    {"token create", ""},
    {"token list", ""},
    {"token revoke", ""},
    {"tool exec", ""},
    {"web fetch", ""},
    {"web search", ""},
};

// The walk goes through sortedChildren depth first, joining names with spaces into paths and
// aliases with commas in their declared order. The result must equal kTree exactly, so any added,
// removed or renamed command or alias fails the test.
TEST(CommandTree, EveryCommandWithItsAliases) {
  auto root = cmd::buildRoot();
  std::map<std::string, std::string> found;
  std::function<void(const cli::Command&, const std::string&)> walk = [&](const cli::Command& c,
                                                                          const std::string& prefix) {
    // Aliases of a command are recorded under its name only. A path through an alias such as db is
    // never built.
    for (cli::Command* child : c.sortedChildren()) {
      std::string path = prefix.empty() ? std::string(child->name()) : prefix + " " + std::string(child->name());
      std::string aliases;
      for (auto a : child->aliases()) {
        if (!aliases.empty()) aliases += ",";
        aliases += a;
      }
      found[path] = aliases;
      walk(*child, path);
    }
  };
  walk(*root, "");
  EXPECT_EQ(found, kTree);
  // kTree has 133 paths, which with the root makes 134 commands.
  EXPECT_EQ(found.size() + 1, 134u);  // and the root
}

// The root lists its top-level commands without filling them in, taking
// each as available; every one must be so once filled.
TEST(CommandTree, TopLevelCommandsAreAvailableOnceFilled) {
  auto root = cmd::buildRoot();
  // Each top-level command must report itself available before it is filled in.
  for (const auto& c : root->children()) {
    EXPECT_TRUE(c->isAvailable()) << c->name();
    c->hasHandler();  // fills it in
    // Once filled, a command must have a handler, sub-commands or both, and must still be
    // available.
    EXPECT_TRUE(c->hasHandler() || !c->children().empty()) << c->name();
    EXPECT_TRUE(c->isAvailable()) << c->name();
  }
}

// The argument-count rule of every command that declares a limit; every
// other command with a handler accepts any words, and groups take only a
// sub-command name.
const std::map<std::string, std::string> kArgRules = {
    {"ads budget", "exactly 1"},
    {"ads insights", "exactly 1"},
    {"connections link", "exactly 1"},
    {"connections request", "exactly 1"},
    {"connections run", "exactly 1"},
    {"connections tools", "exactly 1"},
    {"docs read", "exactly 1"},
    {"emails read", "exactly 1"},
    {"external-services describe", "exactly 1"},
    {"external-services result", "exactly 1"},
    {"files get", "exactly 1"},
    {"founding write", "exactly 1"},
    {"products delete", "exactly 1"},
    {"products link", "exactly 1"},
    {"products update", "exactly 1"},
    {"tasks complete", "exactly 1"},
    {"tasks create", "exactly 1"},
    {"tasks delete", "exactly 1"},
    {"tasks update", "exactly 1"},
    {"token revoke", "exactly 1"},
    {"feedback", "at most 1"},
    {"init", "at most 1"},
    {"repo clone", "at most 1"},
    {"repo setup", "at most 1"},
    {"site domain set", "at most 1"},
    {"web search", "at most 1"},
    {"external-services call", "at most 2"},
    {"external-services estimate", "at most 2"},
    {"web fetch", "at least 1"},
    {"tool exec", "between 1 and 2"},
    {"auth enable", "none"},
    {"auth rotate-secret", "none"},
    {"auth users", "none"},
    {"connections apps", "none"},
    {"connections disconnect", "none"},
    {"connections list", "none"},
    {"founding reject", "none"},
    {"history pull", "none"},
    {"info usage", "none"},
    {"site domain show", "none"},
};

// The counts of words a rule is seen at: its edges and one past each.
// {count, accepted}
std::vector<std::pair<int, bool>> countsFor(const std::string& rule) {
  // As an example, "exactly 1" gives 0 rejected, 1 accepted and 2 rejected. "between 1 and 2"
  // gives 0 rejected, 1 and 2 accepted, and 3 rejected.
  int a = 0, b = 0;
  // A command with no limit is tried with no words and with five, and both must pass.
  if (rule == "any") return {{0, true}, {5, true}};
  // A group takes no extra words, because word0 is not the name of any sub-command.
  if (rule == "none" || rule == "group") return {{0, true}, {1, false}};
  // Each sscanf matches only when the literal prefix matches, so the first pattern that fits
  // decides the rule. "exactly 0" would give -1, which the caller skips.
  if (std::sscanf(rule.c_str(), "exactly %d", &a) == 1) return {{a - 1, false}, {a, true}, {a + 1, false}};
  if (std::sscanf(rule.c_str(), "at most %d", &a) == 1) return {{0, true}, {a, true}, {a + 1, false}};
  // At least a, with a + 5 standing in for many words. For "at least 1", 6 words must pass and
  // none must fail.
  if (std::sscanf(rule.c_str(), "at least %d", &a) == 1) return {{a - 1, false}, {a, true}, {a + 5, true}};
  if (std::sscanf(rule.c_str(), "between %d and %d", &a, &b) == 2) {
    return {{a - 1, false}, {a, true}, {b, true}, {b + 1, false}};
  }
  // A misspelt rule in kArgRules fails the test here. It yields no counts, so the command would
  // otherwise go unchecked.
  ADD_FAILURE() << "no such rule: " << rule;
  return {};
}

// Every command is resolved with the counts of words at the edges of its
// rule, so a changed bound or comparison shows.
TEST(CommandTree, ArgumentRules) {
  // Paths are gathered from one tree, then each is checked against trees built afresh.
  std::vector<std::string> paths;
  std::function<void(const cli::Command&, const std::string&)> walk = [&](const cli::Command& c,
                                                                          const std::string& prefix) {
    for (cli::Command* child : c.sortedChildren()) {
      std::string path = prefix.empty() ? std::string(child->name()) : prefix + " " + std::string(child->name());
      paths.push_back(path);
      walk(*child, path);
    }
  };
  walk(*cmd::buildRoot(), "");
  for (const std::string& path : paths) {
    auto root = cmd::buildRoot();
    std::vector<std::string> argv = text::split(path, " ");
    // A path names a group when the command it resolves to has sub-commands. Such a command gets
    // the rule "group" unless kArgRules names it.
    bool group = !cli::resolve(*root, argv, false).cmd->children().empty();
    std::string rule = group ? "group" : "any";
    if (auto it = kArgRules.find(path); it != kArgRules.end()) rule = it->second;
    for (auto [count, accepted] : countsFor(rule)) {
      // Negative counts, from a lower edge of 0, cannot be typed and are skipped.
      if (count < 0) continue;
      std::vector<std::string> words = argv;
      // The extra words are word0, word1 and so on. No command in kTree has such a name, so none
      // is taken for a sub-command.
      for (int i = 0; i < count; i++) words.push_back("word" + std::to_string(i));
      // Every attempt resolves against a newly built tree, not the one that decided the rule.
      auto fresh = cmd::buildRoot();
      cli::Resolution r = cli::resolve(*fresh, words);
      // The error is optional: its absence means accepted, and its text, or "accepted", is shown
      // on failure.
      EXPECT_EQ(!r.error, accepted) << path << " with " << count << " word(s): " << r.error.value_or("accepted");
    }
  }
}

// The help of the groups' commands, as users read it. Each row is a command
// line that prints help and exits 0; `head` is the exact text before
// "Global Flags:", `starts` what the help begins with, `has` and `hasNot`
// lines it holds or must not.
struct HelpCase {
  std::vector<std::string> argv;
  // An empty head or starts, or an empty has or hasNot, means that check is skipped for the row.
  std::string head = {};
  std::string starts = {};
  std::vector<std::string> has = {};
  std::vector<std::string> hasNot = {};
};

// Rows for aliases, such as auth list, db, status-emails and vercel, check that help through an
// alias shows the command's own name in Usage. The Aliases line lists the name first, then each
// alias in order. In the --reply-to, --accent and --id rows the type column holds a command name,
// and the rows fix that text as printed.
const HelpCase kHelp[] = {
    // A bare $12.50 reaches the command as the shell expands it: the
    // help says to quote it, and what each shell sends instead.
    {.argv = {"ads", "budget", "--help"},
     .starts = "Set the daily ad budget in US dollars: a plain number, or a leading \"$\" in single quotes\n"
               "('$12.50'). Bare or in double quotes, the shell reads \"$\" and the digits after it as a\n"
               "positional parameter and sends its value in their place: bash reads $1, so $12.50 is sent as\n"
               "2.50 when $1 is empty and as 92.50 after `set -- 9`; zsh reads $12 and sends its value followed\n"
               "by .50. Single quotes pass the text as typed.\n"},
    {.argv = {"ads", "regenerate", "--help"},
     .has = {"\n      --cta string         Own copy: the button, one of LEARN_MORE, SHOP_NOW, SIGN_UP, "
             "GET_OFFER, CONTACT_US, BOOK_TRAVEL (with --headline and --text)\n"}},
    {.argv = {"analytics", "top-pages", "--help"},
     .head = "Most-visited URL paths\n"
             "\n"
             "Usage:\n"
             "  brixvale analytics top-pages [flags]\n"
             "\n"
             "Examples:\n"
             "  brixvale analytics top-pages\n"
             "  brixvale analytics top-pages --limit 50\n"
             "\n"
             "Flags:\n"
             "  -h, --help           help for top-pages\n"
             "      --limit int      Max rows (1-100) (default 20)\n"
             "      --since string   ISO-8601 lower bound on event_time (e.g. 2026-04-01T00:00:00). Defaults to "
             "30 days ago.\n"
             "      --until string   ISO-8601 upper bound on event_time. Defaults to now.\n"
             "\n"},
    {.argv = {"auth", "list", "-h"},
     .has = {"Usage:\n  brixvale auth users [flags]\n\nAliases:\n  users, list\n",
             "  -h, --help         help for users\n"
             "      --limit int    Max users to return (1-200) (default 50)\n"
             "      --offset int   Skip this many users (for paging)\n"}},
    {.argv = {"connections", "apps", "--help"},
     .head = "List the apps this business can connect, social networks first. Each app shows\n"
             "its short name (the name the other connections commands take), whether the\n"
             "plan includes it and how many accounts are connected. Free.\n"
             "\n"
             "Usage:\n"
             "  brixvale connections apps [flags]\n"
             "\n"
             "Examples:\n"
             "  brixvale connections apps\n"
             "  brixvale connections apps --search crm\n"
             "  brixvale connections apps --limit 200\n"
             "\n"
             "Flags:\n"
             "      --category string   An app category, as the categories field of the listing shows it\n"
             "  -h, --help              help for apps\n"
             "      --limit int         Maximum number of apps to return, at most 200 (default 50)\n"
             "      --search string     Part of an app's name, like drive or crm\n"
             "\n"},
    {.argv = {"connections"},
     .has = {"Available Commands:\n"
             "  apps        List the apps this business can connect\n"
             "  disconnect  Remove one of a product user's connected accounts\n"
             "  link        Get a connect URL for one user of the business's product (paid plans)\n"
             "  list        List the business's connected accounts\n"
             "  request     Ask the owner to connect an app you need\n"
             "  run         Run one tool of a connected app (a successful call costs credits)\n"
             "  tools       List one app's tools and their input schemas\n"}},
    {.argv = {"connections", "request", "-h"},
     .has = {"Usage:\n  brixvale connections request <app> --reason <why> [flags]\n"}},
    {.argv = {"db"},
     .has = {"Aliases:\n  database, db\n",
             "Available Commands:\n"
             "  branch            Manage your dev database branch (a copy-on-write clone of prod to "
             "iterate on safely)\n"
             "  connection-string Print the Postgres connection string (contains the password, keep it "
             "secret)\n"
             "  info              Show database status, host, name and role (no secrets)\n"
             "  provision         Create the company's Postgres database and set DATABASE_URL on the "
             "site\n"}},
    {.argv = {"emails", "send", "--help"},
     .starts = "Send an email. The --body flag accepts plain text or HTML. If --body is omitted "
               "and stdin is piped, stdin is used as the body.\n\n",
     .has = {"\nUsage:\n  brixvale emails send --to <addr> --subject <subj> [--body <body>] [flags]\n",
             "\n      --reply-to brixvale emails list   ID of the email this one replies to, for "
             "threading (from brixvale emails list). Not a Reply-To header: replies always come "
             "back to the company inbox\n"}},
    {.argv = {"emails", "status-emails", "--help"},
     .has = {"\nAliases:\n  daily-status, status-emails, daily-report\n",
             "\n  pause       Stop the reminder emails to the owner\n"
             "  resume      Resume the reminder emails to the owner\n"}},
    {.argv = {"external-services", "result", "--help"},
     .head = "Read the state of a queued job a call started: pending, completed or failed.\n"
             "While it is pending, read again after poll_after_ms; --wait holds the read up to\n"
             "30 seconds. Output that does not fit comes with next_page: pass its skip as\n"
             "--page for more. Free.\n"
             "\n"
             "Usage:\n"
             "  brixvale external-services result <job_ref> [flags]\n"
             "\n"
             "Examples:\n"
             "  brixvale external-services result job_01hzx3m9kq --wait 30\n"
             "\n"
             "Flags:\n"
             "  -h, --help       help for result\n"
             "      --page int   the next_page.skip of a previous read\n"
             "      --wait int   seconds to wait for the job to finish (0 to 30)\n"
             "\n"},
    // describe has no long text: its short text heads the help.
    {.argv = {"external-services", "describe", "-h"},
     .starts = "Show the body a paid tool takes, an example body and its price (free)\n\n"},
    {.argv = {"founding", "write", "--help"},
     .has = {"Usage:\n  brixvale founding write <pitch|brand|flow> [flags]\n",
             "      --file string   Path to the document's JSON file\n"}},
    {.argv = {"history", "pull", "--help"},
     .has = {"Flags:\n"
             "  -h, --help             help for pull\n"
             "      --max-turns int    Max turns to pull (server default applies when unset; server caps "
             "at 200)\n"
             "      --out-dir string   Directory to write INDEX.md and the per-turn files into (never sent to "
             "the backend) (default \"~/files/history\")\n"}},
    {.argv = {"image", "generate", "--help"},
     .has =
         {"      --compression int   Compression 1-100 (jpeg/webp only; ignored for png) (default 80)\n",
          "      --format string     Output format: png, or jpeg (transcoded locally from the API's PNG; webp "
          "coming soon) (default \"png\")\n",
          "      --size string       Image size: 1024x1024, 1536x1024, 1024x1536, or auto (default \"1024x1024\")\n"}},
    {.argv = {"landing", "render", "--help"},
     .has = {"\n      --accent brixvale landing catalog   an accent family member of the atmosphere by "
             "name (see brixvale landing catalog)\n"},
     .hasNot = {"--recipe", "--replace"}},
    {.argv = {"payments", "settings", "--help"},
     .has = {"Flags:\n"
             "  -h, --help            help for settings\n"
             "      --locale string   Checkout language tag (auto, en, es, fr, de, pt-BR, ...); "
             "auto follows the buyer's browser (default \"auto\")\n"}},
    {.argv = {"products", "create", "--help"},
     .head = "Create a one-time product with a price (not a subscription — there is no interval or recurring "
             "flag). Price must meet Stripe's per-currency minimum (USD/EUR: 50 cents). A payment link is "
             "auto-generated.\n"
             "\n"
             "Usage:\n"
             "  brixvale products create [flags]\n"
             "\n"
             "Examples:\n"
             "  brixvale products create --name \"Sourdough Starter Kit\" --price 1999 --description \"Live "
             "starter, flour blend and a printed guide\"\n"
             "  brixvale products create --name \"Baking Class\" --price 4500 --currency eur\n"
             "  brixvale products create --name \"Founding Member Pass\" --price 9900 --max-quantity 1\n"
             "\n"
             "Flags:\n"
             "      --currency string      Currency code. Omit to use the company's existing currency (usd for "
             "its first product); a conflicting value is rejected (default \"usd\")\n"
             "      --description string   Product description\n"
             "  -h, --help                 help for create\n"
             "      --max-quantity int     Most units one buyer can pick, 1-999999. Use 1 for a one-per-customer "
             "item; omit for the default of 99\n"
             "      --name string          Product name (required)\n"
             "      --price int            One-time price in cents, e.g. 999 = $9.99; USD/EUR min 50 (required)\n"
             "\n"},
    {.argv = {"prospects", "search", "--help"},
     .has = {"      --company-size stringArray   Employee ranges as 11,20 or 11-20",
             "      --limit int                  Max results per page (1-100), applied to both sources "
             "(default 25)\n",
             "      --source string              Source: all, external, or brixvale (default \"all\")\n"}},
    {.argv = {"site", "dns", "remove", "--help"},
     .has = {"\nAliases:\n  remove, delete, rm\n",
             "\nFlags:\n"
             "      --domain string               The domain (default: this company's custom domain)\n"
             "  -h, --help                        help for remove\n"
             "      --id brixvale site dns list   Record id from brixvale site dns list (or pass it as "
             "the argument)\n"}},
    {.argv = {"vercel", "logs", "runtime", "-h"},
     .has = {"\nFlags:\n"
             "  -d, --deployment string    Restrict to one deployment id\n"
             "  -h, --help                 help for runtime\n"
             "      --level strings        Filter by level: error, warning, info, fatal\n"
             "  -n, --limit int            Max log lines (1-1000) (default 100)\n"
             "  -q, --query string         Full-text search across log messages\n",
             "\nExamples:\n  brixvale site logs runtime\n\t  brixvale site logs runtime --since 1h"}},
    {.argv = {"site", "domain", "show", "--help"}, .has = {"\nAliases:\n  show, get\n"}},
    {.argv = {"skills"},
     .has = {"The CLI bundles a set of brixvale-* agent skills that teach a coding agent how to use "
             "BrixVale's primitives (database, email, payments, ...). 'install' writes them into your "
             "agent's skill directories; 'list' shows what's bundled.",
             "  install     Install the bundled skills into your coding agents (Claude Code, Codex, "
             "Cursor, ...)\n",
             "  list        List the agent skills bundled in this CLI\n"}},
    {.argv = {"skills", "install", "--help"},
     .has = {"      --quiet   Suppress output; skips and errors stay silent (used by install.sh)\n",
             "Examples:\n  brixvale skills install\n  BRIXVALE_NO_AGENT_SKILLS=1 brixvale skills "
             "install   # disabled: does nothing\n"}},
    {.argv = {"skills", "list", "--help"},
     .starts = "List the agent skills bundled in this CLI\n\nUsage:\n  brixvale skills list [flags]\n",
     .has = {"Examples:\n  brixvale skills list\n"}},
    {.argv = {"web", "search", "--help"},
     .has = {"Usage:\n  brixvale web search [query] [flags]\n",
             "Flags:\n"
             "      --freshness string   Only results from the last: day, week, month, or year\n"
             "  -h, --help               help for search\n"
             "      --limit int          Max results (1-10; >10 is rejected) (default 5)\n"
             "      --location string    Geographic targeting (e.g. \"Paris, France\")\n"}},
};

// A single CLI runs every row in turn, and each row must exit 0 with nothing on stderr.
TEST(CommandTree, GroupHelp) {
  bvtest::CLI cli;
  for (const HelpCase& c : kHelp) {
    // A failure names the command line of its row.
    SCOPED_TRACE(text::join(c.argv, " "));
    bvtest::Result r = cli.run(c.argv);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    if (!c.head.empty()) {
      // head must match all output before "Global Flags:", so that marker must be present. A
      // missing marker stops this row at once.
      size_t global = r.out.find("Global Flags:\n");
      ASSERT_NE(global, std::string::npos) << r.out;
      EXPECT_EQ(r.out.substr(0, global), c.head);
    }
    if (!c.starts.empty()) {
      EXPECT_TRUE(text::startsWith(r.out, c.starts)) << r.out;
    }
    // has and hasNot are plain substring checks. A line may match anywhere in the output,
    // including inside a longer text.
    for (const std::string& line : c.has) EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    for (const std::string& word : c.hasNot) EXPECT_EQ(r.out.find(word), std::string::npos) << word << r.out;
  }
}

}  // namespace
