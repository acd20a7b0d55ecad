// The command tree as users know it: every path and its aliases.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "cmd/cmd.h"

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

TEST(CommandTree, EveryCommandWithItsAliases) {
  auto root = cmd::buildRoot();
  std::map<std::string, std::string> found;
  std::function<void(const cli::Command&, const std::string&)> walk = [&](const cli::Command& c,
                                                                          const std::string& prefix) {
    for (cli::Command* child : c.sortedChildren()) {
      std::string path = prefix.empty() ? std::string(child->name()) : prefix + " " + std::string(child->name());
      std::string aliases;
      for (auto a : child->aliases()) aliases += (aliases.empty() ? "" : ",") + std::string(a);
      found[path] = aliases;
      walk(*child, path);
    }
  };
  walk(*root, "");
  EXPECT_EQ(found, kTree);
  EXPECT_EQ(found.size() + 1, 134u);  // and the root
}

// The root lists its top-level commands without filling them in, taking
// each as available; every one must be so once filled.
TEST(CommandTree, TopLevelCommandsAreAvailableOnceFilled) {
  auto root = cmd::buildRoot();
  for (const auto& c : root->children()) {
    EXPECT_TRUE(c->isAvailable()) << c->name();
    c->hasHandler();  // fills it in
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

std::string ruleOf(const cli::Command& c) {
  // A group shows its help when run bare and refuses unknown words.
  if (!c.children().empty()) return c.hasHandler() && c.hasArgsCheck() ? "group" : "group without its checks";
  const cli::ArgRule& r = c.spec().args;
  switch (r.kind) {
    case cli::ArgRule::Unset:
    case cli::ArgRule::Any: return "any";
    case cli::ArgRule::None: return "none";
    case cli::ArgRule::Exact: return "exactly " + std::to_string(r.min);
    case cli::ArgRule::AtMost: return "at most " + std::to_string(r.max);
    case cli::ArgRule::AtLeast: return "at least " + std::to_string(r.min);
    case cli::ArgRule::Range: return "between " + std::to_string(r.min) + " and " + std::to_string(r.max);
  }
  return "?";
}

TEST(CommandTree, ArgumentRules) {
  auto root = cmd::buildRoot();
  std::function<void(const cli::Command&, const std::string&)> walk = [&](const cli::Command& c,
                                                                          const std::string& prefix) {
    for (cli::Command* child : c.sortedChildren()) {
      std::string path = prefix.empty() ? std::string(child->name()) : prefix + " " + std::string(child->name());
      std::string expected = child->children().empty() ? "any" : "group";
      if (auto it = kArgRules.find(path); it != kArgRules.end()) expected = it->second;
      EXPECT_EQ(ruleOf(*child), expected) << path;
      walk(*child, path);
    }
  };
  walk(*root, "");
}

}  // namespace
