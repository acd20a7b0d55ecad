// Agent skills: the embedded documents (front matter, sizes, order, every
// `brixvale ...` command line in them against the real command tree, what
// they say about extra words against its argument rules, and their round
// trips of content run against the fake backend), the installer and marker,
// and the skills commands end to end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "client/client.h"
#include "client/version.h"
#include "cmd/cmd.h"
#include "skills/embedded.h"
#include "skills/skills.h"
#include "support/harness.h"
#include "support/needs_tool.h"
#include "support/small_fs.h"
#include "text/text.h"
#include "util/spawn.h"

using bvtest::CLI;
using bvtest::FakeBackend;

namespace {

// One skill as this test expects it: its name and the description that its front matter must carry
// word for word.
struct Expected {
  std::string_view name;
  std::string_view description;
};

// Every skill the CLI carries, in byte order of the names, with the
// description of its front matter.
constexpr Expected kSkills[] = {
    {"brixvale",
     "Turn a local project into a live, deployed company that can take real payments — end to end and "
     "autonomously. Use when the user runs /brixvale, or asks to ship, launch, or deploy their "
     "localhost app as a real company, get their first user, or make their first dollar."},
    {"brixvale-ads",
     "Read and steer a BrixVale business's Meta (Facebook/Instagram) ad: see the campaign and its "
     "performance (spend, impressions, clicks, CTR), find out why it is stuck, regenerate the ad with "
     "the owner's direction (new copy, new image, or the owner's own words), change the countries it "
     "runs in, make the first ad, and move the daily budget (lower or pause yourself, propose a raise "
     "the owner confirms in the chat). Use when the owner asks about their ad or its numbers, wants "
     "the ad rewritten or redrawn, wants their own copy used, wants the ad shown in other countries, "
     "wants ads paused or the budget changed, or when ads are burning budget on bad traffic."},
    {"brixvale-analytics",
     "Install the BrixVale visitor-analytics tracker (posthog-js) on a company's site and read the "
     "analytics it produces (pageviews, visitors, sessions, top pages/events/referrers, time series, "
     "JS errors, web vitals). Use when adding a tracker/analytics to the site, instrumenting custom "
     "events, or when asked how the site is performing."},
    {"brixvale-auth",
     "Enable and operate Sign in with BrixVale (user accounts) for a BrixVale business's deployed app "
     "from the terminal: provision the OIDC client and its managed env vars, list who signed in, and "
     "hand the owner-only secret reset to the owner. Use when the user wants login, user accounts, a "
     "members-only area, an owner/admin split, or asks who signed up to the app, and for a paid "
     "members-only area gated on a monthly plan. Never hand-roll auth."},
    {"brixvale-connections",
     "Use the apps the owner connected for a BrixVale business: post on the business's LinkedIn, "
     "Reddit, Instagram or Facebook Page (X and TikTok are coming soon), reply to people who mentioned "
     "it, work in the owner's Notion or any of over a thousand other connected apps, ask the owner to "
     "connect an app that is missing, and let the users of the business's own product connect their "
     "accounts (paid plans). Only for what no BrixVale feature does: the business's email is brixvale "
     "emails, not Gmail. Use when the user or a task asks to post on social media from the business's "
     "own accounts, answer mentions or replies, use a connected app or integration, check which apps "
     "are connected, or build a product feature where its users connect their Gmail, Notion or other "
     "accounts."},
    {"brixvale-database",
     "Provision and connect to a BrixVale company's Postgres (Neon) database from the terminal. Use "
     "when the user needs the database connection string, DATABASE_URL, db status/host/role, wants to "
     "run SQL against their company database, or wants a disposable dev branch (copy-on-write clone of "
     "prod) to run migrations or destructive SQL safely without touching prod."},
    {"brixvale-docs",
     "Read and write a BrixVale company's internal documents (mission, market research, technical "
     "architecture, etc.). Use when the user wants to view, create, or update a company doc by its "
     "type slug."},
    {"brixvale-emails",
     "Read and send email from a BrixVale company's address, including an address at the company's own "
     "domain, and turn the reminder emails BrixVale sends the owner on or off. Use when the user wants "
     "to check the company inbox, read a message, reply to a customer, send an email (newsletter, "
     "outreach, transactional) from their BrixVale company, asks what address the company sends from "
     "or to send from hello@ / sales@ / support@ at its own domain, or asks to stop (or restart) the "
     "emails they receive from BrixVale about their business (question reminders, or the old daily "
     "status email)."},
    {"brixvale-external-services",
     "Find and call paid third-party tools for a BrixVale company, with no account or API key of its "
     "own: generate a video, a voiceover or music, transcribe or translate, enrich a person or a "
     "company, find a work email, read a domain's tech stack, search the news, edit an image, geocode "
     "an address, get directions or the weather, and hundreds of data APIs (job postings, real estate, "
     "SEO keywords, finance). Agents call them through the CLI and the product calls them from its "
     "server routes. Use when the work needs data or an action the built-in brixvale commands do not "
     "cover, and always before telling the owner something cannot be done or asking them to sign up "
     "for a service or hand over an API key."},
    {"brixvale-feedback",
     "File feedback about the BrixVale platform itself to the BrixVale team from the terminal. Use "
     "when a brixvale tool errors on valid input or is missing a capability you needed, when platform "
     "docs are wrong, or when the owner complains about BrixVale itself rather than about the company."},
    {"brixvale-files",
     "List and download the files a BrixVale company owner uploaded from the dashboard (briefs, brand "
     "assets, photos, CSVs). Use when the owner says they attached or uploaded something, when a task "
     "references an uploaded file, or when /home/worker/files is missing or looks stale."},
    {"brixvale-founding",
     "Write the founding documents (PITCH, BRAND, FLOW) of a BrixVale business that is still being "
     "interviewed, or end an interview for an idea BrixVale refuses to found. Only works while a "
     "business is being founded."},
    {"brixvale-history",
     "Pull rendered transcripts of past BrixVale session turns to local files for grepping. Use when "
     "you need to recall what happened in earlier sessions — a past decision, a prior fix, a customer "
     "exchange — before redoing work or contradicting it."},
    {"brixvale-image",
     "Generate images for a BrixVale company's site (mascots, hero or background art) with "
     "gpt-image-2, written straight to a file. Use when the user needs an image asset for their "
     "website or product."},
    {"brixvale-info",
     "Read facts about the BrixVale company, its account and its agent from the terminal. Use when you "
     "need the account's remaining credits (`brixvale info credits`), when the owner asks how many "
     "credits are left, how much things cost or where the credits went (`brixvale info usage`), before "
     "starting long or expensive work, or when you need the company's own email address for a contact "
     "page or mailto link."},
    {"brixvale-init",
     "Birth a BrixVale business (v3) from the terminal on the current project or from an idea, with no "
     "interview, or connect an existing business to a local directory. Use when the user wants to turn "
     "their localhost project into a business, start a business from an idea via the CLI, or link an "
     "existing business to a folder."},
    {"brixvale-landing",
     "Change the look of a BrixVale business's platform-assembled landing page from the terminal "
     "(`brixvale landing render`), read the section library (`landing catalog`), or assemble a page "
     "from it (`landing assemble`). Use when the repo carries landing.json and the user wants another "
     "atmosphere, hero, polarity, section order, accent or drawing style, or when a page must be "
     "composed from the library."},
    {"brixvale-litellm",
     "Fetch a BrixVale company's LiteLLM gateway URL and secret key from the terminal. Use when the "
     "user needs the LLM gateway base URL / API key to wire an app or script to the company's LiteLLM "
     "proxy."},
    {"brixvale-payments",
     "Get a BrixVale company's checkout link, read its revenue, and set the checkout language. Read "
     "this whenever you have to do somehting related to payments or Stripe. Use when the user wants "
     "their checkout link, a test checkout link, total revenue and payment count, or asks about "
     "refunding a customer."},
    {"brixvale-products",
     "Create, list, edit, and deactivate a BrixVale company's products, and get a product's "
     "per-product buy link. Use when the user wants to sell something: add a product with a price "
     "(each product gets its own stable checkout link), fix a name/description/price without breaking "
     "the link, list current products, get one product's buy link, or remove one. Also covers monthly "
     "plans (subscriptions), which Founder accounts create with a billing interval and sell from the "
     "site."},
    {"brixvale-prospects",
     "Discover sales prospects and verify their work emails for a BrixVale company. Use when the user "
     "wants to find leads or contacts (by keyword, title, seniority, company size, location) or get a "
     "verified email for a specific person."},
    {"brixvale-repo",
     "Clone and connect to a BrixVale company's GitHub repo from the terminal, then use normal git. "
     "Use when the user wants to clone their company repo, wire up git auth to pull/push, or get the "
     "repo's SSH/clone URL."},
    {"brixvale-site",
     "Manage a BrixVale company's deployed site (hosted on Vercel): serving status (live / paused / "
     "gated / archived), its custom domain, its DNS records, environment variables, and build/runtime "
     "logs. Use whenever you need to do something related to hosting, deployment, connecting a domain, "
     "or getting email at the company's own domain, FIRST whenever the live site serves a BrixVale "
     "'Coming Soon' page, looks stale, or returns 404 while the build is green, whenever the deployed "
     "app needs a credential to call the BrixVale API at runtime (BRIXVALE_TOKEN), and whenever the "
     "owner asks about the 'Edit with BrixVale' badge."},
    {"brixvale-svg",
     "Generate vector SVGs for a BrixVale company: the brand logo mark (a drawn symbol, plus a "
     "matching favicon in the same call), the horizontal lockup (mark plus the company name), and UI "
     "icons or site art, written straight to files. Use when the user needs a logo, logo mark, lockup, "
     "favicon, icon.svg, logo.svg, logo-lockup.svg, or SVG icons for their website."},
    {"brixvale-tasks",
     "Manage a BrixVale company's shared task list (todo/done) from the terminal. Use when the user "
     "wants to see, add, update, complete, or delete tasks on their company's todo list, including "
     "dated tasks and routines (tasks the platform runs on a schedule: hourly, daily, weekly, monthly, "
     "or every n hours, days or weeks)."},
    {"brixvale-web",
     "Search the web and fetch pages as markdown for a BrixVale company. Use when the user (or a task) "
     "needs live information from the internet: research a market or competitor, look up current "
     "prices or news, find documentation, or read the content of a specific URL or PDF."},
};

// The half of the documents written first; the others join them together.
constexpr std::string_view kFirstHalf[] = {
    "brixvale",          "brixvale-ads",         "brixvale-analytics",
    "brixvale-auth",     "brixvale-connections", "brixvale-database",
    "brixvale-docs",     "brixvale-emails",      "brixvale-external-services",
    "brixvale-feedback", "brixvale-files",       "brixvale-founding",
    "brixvale-history",
};

// Bounds in bytes on each whole document, front matter included; FrontMatterSizeAndHeading
// enforces them.
constexpr size_t kMinDocSize = 1500;
constexpr size_t kMaxDocSize = 23 * 1024;

// A linear search of kSkills by name. It returns nullptr for a name the table lacks, which the
// tests treat as an unexpected skill.
const Expected* expectedFor(std::string_view name) {
  for (const Expected& e : kSkills)
    if (e.name == name) return &e;
  return nullptr;
}

// Whether the name is one of kFirstHalf.
bool isFirstHalf(std::string_view name) {
  for (std::string_view n : kFirstHalf)
    if (n == name) return true;
  return false;
}

// The document as it is installed: the first occurrence of the version placeholder is replaced by
// the CLI version. Only the first occurrence is replaced; FrontMatterSizeAndHeading checks that
// there is at most one.
std::string rendered(std::string_view doc) {
  std::string out(doc);
  size_t at = out.find(skills::kVersionPlaceholder);
  if (at != std::string::npos) out.replace(at, skills::kVersionPlaceholder.size(), client::Version);
  return out;
}

// ---------------------------------------------------------------- documents

TEST(SkillDocs, EveryExpectedSkillIsPresentOnce) {
  // The set holds string_views into the embedded documents. insert returns false as its second
  // member for a name seen before, which flags a duplicate.
  std::set<std::string_view> present;
  for (const auto& doc : skills::embeddedDocs()) {
    EXPECT_NE(expectedFor(doc.name), nullptr) << "unexpected skill " << doc.name;
    EXPECT_TRUE(present.insert(doc.name).second) << "duplicate " << doc.name;
  }
  // The second half counts as landed once any one of its names is present. From then on every
  // skill in kSkills must be present; before that, only the first half is required and the count
  // found is printed as a note.
  bool secondHalfLanded = false;
  for (const Expected& e : kSkills)
    if (!isFirstHalf(e.name) && present.count(e.name)) secondHalfLanded = true;
  for (const Expected& e : kSkills) {
    if (isFirstHalf(e.name) || secondHalfLanded) {
      EXPECT_TRUE(present.count(e.name)) << "missing " << e.name;
    }
  }
  if (!secondHalfLanded) std::cout << "note: " << present.size() << " of 26 skill documents are in this build\n";
}

// Strict less-than between neighbours also rules out duplicates. string_view compares bytewise, so
// brixvale sorts before brixvale-ads.
TEST(SkillDocs, NamesInByteOrder) {
  auto docs = skills::embeddedDocs();
  for (size_t i = 1; i < docs.size(); i++) EXPECT_LT(docs[i - 1].name, docs[i].name);
}

TEST(SkillDocs, FrontMatterSizeAndHeading) {
  for (const auto& doc : skills::embeddedDocs()) {
    SCOPED_TRACE(std::string(doc.name));
    const Expected* want = expectedFor(doc.name);
    ASSERT_NE(want, nullptr);
    // The litellm description is the only one written without double quotes around it.
    std::string quote = doc.name == "brixvale-litellm" ? "" : "\"";
    // The exact opening every document must have: name, the quoted description and the version
    // placeholder between --- lines, then a blank line and a top-level heading.
    std::string head = "---\nname: " + std::string(doc.name) + "\ndescription: " + quote +
                       std::string(want->description) + quote + "\nversion: {{CLI_VERSION}}\n---\n\n# ";
    EXPECT_EQ(doc.content.substr(0, head.size()), head);
    // find and rfind return the same position only when the placeholder occurs at most once; both
    // return npos when it is absent.
    EXPECT_EQ(doc.content.find(skills::kVersionPlaceholder), doc.content.rfind(skills::kVersionPlaceholder))
        << "the version placeholder occurs more than once";
    EXPECT_GE(doc.content.size(), kMinDocSize);
    EXPECT_LE(doc.content.size(), kMaxDocSize);
    // Each document must also be valid UTF-8 and use LF line ends only.
    EXPECT_TRUE(text::validUTF8(doc.content));
    EXPECT_EQ(doc.content.find('\r'), std::string_view::npos);
  }
}

// An agent has no terminal to answer an editor: every rebase a document
// goes on with names an editor that returns at once.
TEST(SkillDocs, RebaseContinueOpensNoEditor) {
  // Each occurrence of the continue command is found by searching again from one past the previous
  // hit. The text just before it must end with the editor assignment, and a failure shows up to 40
  // bytes of the text before it.
  constexpr std::string_view kContinue = "git rebase --continue", kNoEditor = "GIT_EDITOR=true ";
  for (const auto& doc : skills::embeddedDocs()) {
    for (size_t at = doc.content.find(kContinue); at != std::string_view::npos;
         at = doc.content.find(kContinue, at + 1)) {
      std::string_view before = doc.content.substr(0, at);
      EXPECT_TRUE(before.ends_with(kNoEditor))
          << doc.name << ": " << doc.content.substr(at >= 40 ? at - 40 : 0, 40 + kContinue.size());
    }
  }
}

// A step that renames or resets over a branch that exists drops the
// commits only that branch held: no document gives one.
TEST(SkillDocs, NoStepForcesOverABranch) {
  // Any occurrence anywhere, prose included, fails the check. This is a substring match, so git
  // push --force-with-lease is caught as well.
  for (const auto& doc : skills::embeddedDocs())
    for (std::string_view forced : {"git branch -M", "git branch -f", "git branch -D", "git checkout -B",
                                    "git switch -C", "git reset --hard", "git push -f", "git push --force"})
      EXPECT_EQ(doc.content.find(forced), std::string_view::npos) << doc.name << ": " << forced;
}

// ------------------------------------------- command lines in the documents

using Words = std::vector<std::string>;

// The characters allowed inside a placeholder after its first letter.
bool isPlaceholderChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == '/' || c == ':';
}

// At s[i] == '<': the length of a placeholder such as <task-id>, or 0.
size_t placeholderLength(std::string_view s, size_t i) {
  // The character after < must be a letter, followed by placeholder characters and a closing >.
  // For example, <task-id> gives 9, while <<EOF or < file give 0 and so are read as redirections.
  size_t j = i + 1;
  if (j >= s.size() || !std::isalpha(static_cast<unsigned char>(s[j]))) return 0;
  while (j < s.size() && isPlaceholderChar(s[j])) j++;
  return j < s.size() && s[j] == '>' ? j - i + 1 : 0;
}

// After "$(" at i: the text up to the matching ")"; i ends past it.
std::string readSubstitution(std::string_view s, size_t& i) {
  // i starts just past $( and depth starts at 1. Each ( raises the depth, and the ) that brings it
  // to 0 ends the substitution. Parentheses inside quotes do not count, and inside double quotes a
  // backslash keeps the next character from closing the quote. The quote characters stay in the
  // returned text so that it can be split again. Without a matching ), everything to the end is
  // returned.
  std::string inner;
  int depth = 1;
  char quote = 0;
  for (; i < s.size(); i++) {
    char c = s[i];
    if (quote) {
      if (c == '\\' && quote == '"' && i + 1 < s.size()) inner += s[i++];
      else if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      depth++;
    } else if (c == ')' && --depth == 0) {
      // Step past the closing ) so the caller resumes after it; the ) itself is not part of the
      // returned text.
      i++;
      return inner;
    }
    inner += c;
  }
  return inner;
}

// Splits shell text into simple commands (their words), the way a shell
// would for what the documents use: quotes, escapes, pipes and lists,
// redirections (whose targets are no words), comments and command
// substitutions (whose commands count too). <name> is a placeholder word.
void splitShell(std::string_view s, std::vector<Words>& out) {
  Words cmd;
  std::string word;
  bool inWord = false, redirectTarget = false;
  // A finished word is kept unless it was the target of a redirection, which is dropped. The
  // target flag clears only when a word actually ends, so spaces between > and its file do not
  // lose it.
  auto endWord = [&] {
    if (inWord && !redirectTarget) cmd.push_back(word);
    if (inWord) redirectTarget = false;
    word.clear();
    inWord = false;
  };
  // Ends the current simple command. An empty one, such as the gap between the two characters of
  // && or ||, is dropped.
  auto endCommand = [&] {
    endWord();
    if (!cmd.empty()) out.push_back(cmd);
    cmd.clear();
  };
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      endWord();
      i++;
    } else if (c == '#' && !inWord) {
      // # starts a comment only at the start of a word, and it drops the rest of the text. A #
      // inside a word, as in a#b, is kept.
      break;
    } else if (c == '\\') {
      // Outside quotes a backslash takes the next character literally and is itself dropped. A
      // trailing backslash still marks a word, so an empty word is kept.
      if (i + 1 < s.size()) word += s[i + 1];
      inWord = true;
      i += 2;
    } else if (c == '\'') {
      // Single quotes take everything up to the next quote literally; an unclosed quote runs to
      // the end of the text.
      size_t end = s.find('\'', i + 1);
      if (end == std::string_view::npos) end = s.size();
      word += s.substr(i + 1, end - i - 1);
      inWord = true;
      i = end + 1;
    } else if (c == '"') {
      // Inside double quotes a backslash escapes only ", \, $ and the backquote; any other
      // backslash stays in the word. A $( inside is split into commands of its own and stands as
      // $(...) in the word, so --subject "Re: \"x\" $9" gives Re: "x" $9.
      inWord = true;
      for (i++; i < s.size() && s[i] != '"';) {
        if (s[i] == '\\' && i + 1 < s.size() && std::string_view("\"\\$`").find(s[i + 1]) != std::string_view::npos) {
          word += s[i + 1];
          i += 2;
        } else if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '(') {
          i += 2;
          splitShell(readSubstitution(s, i), out);
          word += "$(...)";
        } else {
          word += s[i++];
        }
      }
      i++;
    } else if (c == '$' && i + 1 < s.size() && s[i + 1] == '(') {
      // An unquoted substitution adds its commands to the output in the same way, and the
      // surrounding word holds $(...) in its place.
      i += 2;
      splitShell(readSubstitution(s, i), out);
      word += "$(...)";
      inWord = true;
    } else if (c == '<' && placeholderLength(s, i) > 0) {
      // A placeholder such as <task-id> becomes part of the word instead of being read as a
      // redirection.
      size_t n = placeholderLength(s, i);
      word += s.substr(i, n);
      inWord = true;
      i += n;
    } else if (c == '<' || c == '>') {
      // A redirection. A word made only of digits just before it is its file descriptor, like the
      // 2 of 2>, and is dropped by clearing inWord. The operator characters, including & and -,
      // are skipped, so 2>&1 and >/dev/null both leave their target as the next word, which
      // endWord then drops.
      if (inWord && word.find_first_not_of("0123456789") == std::string::npos) inWord = false;  // 2>
      endWord();
      while (i < s.size() && (s[i] == '<' || s[i] == '>' || s[i] == '&' || s[i] == '-')) i++;
      redirectTarget = true;
    } else if (c == '|' || c == '&' || c == ';' || c == '(' || c == ')') {
      // Pipes, lists, ; and parentheses end a simple command. The second character of && or ||
      // just ends an empty command, which is dropped.
      endCommand();
      i++;
    } else {
      word += c;
      inWord = true;
      i++;
    }
  }
  endCommand();
}

// True for NAME=value with a non-empty name made of letters, digits and underscores, such as X=1.
// The value may be empty.
bool isAssignment(const std::string& w) {
  size_t eq = w.find('=');
  if (eq == 0 || eq == std::string::npos) return false;
  for (size_t i = 0; i < eq; i++)
    if (!(std::isalnum(static_cast<unsigned char>(w[i])) || w[i] == '_')) return false;
  return true;
}

// The argument lists of every `brixvale` command in shell text.
std::vector<Words> brixvaleCommands(std::string_view shell) {
  // Leading assignments and the shell words !, if, then, do, else and while are skipped, so X=1
  // brixvale and if ! brixvale are both found. Only a command whose next word is exactly brixvale
  // counts, so echo brixvale and brixvale-ads do not.
  std::vector<Words> all, out;
  splitShell(shell, all);
  for (const Words& cmd : all) {
    size_t i = 0;
    while (i < cmd.size() && (isAssignment(cmd[i]) || cmd[i] == "!" || cmd[i] == "then" || cmd[i] == "do" ||
                              cmd[i] == "else" || cmd[i] == "if" || cmd[i] == "while"))
      i++;
    if (i < cmd.size() && cmd[i] == "brixvale")
      out.emplace_back(cmd.begin() + static_cast<ptrdiff_t>(i) + 1, cmd.end());
  }
  return out;
}

// The cases cover what the documents use: a pipe into jq and a redirection, an assignment before
// the command with a trailing comment, a substitution inside double quotes whose command is found
// while the outer export is not, escapes next to a 2> redirection, a quoted pipe that stays inside
// its word, a placeholder, and words that only look like the command.
TEST(SkillDocs, ShellSplitting) {
  struct Case {
    std::string_view shell;
    std::vector<Words> want;
  };
  const Case cases[] = {
      {"brixvale tasks list --open", {{"tasks", "list", "--open"}}},
      {"brixvale docs read mission | jq -r .result.content > out.md", {{"docs", "read", "mission"}}},
      {"BRIXVALE_NO_AGENT_SKILLS=1 brixvale skills install   # does nothing", {{"skills", "install"}}},
      {"export URL=\"$(brixvale db url | jq -r .x)\"", {{"db", "url"}}},
      {"brixvale emails send --to a@b.c --subject \"Re: \\\"x\\\" $9\" < reply.html 2>/dev/null",
       {{"emails", "send", "--to", "a@b.c", "--subject", "Re: \"x\" $9"}}},
      {"brixvale a --args '{\"q\": \"a | b\"}' && brixvale b <task-id>",
       {{"a", "--args", "{\"q\": \"a | b\"}"}, {"b", "<task-id>"}}},
      {"echo brixvale x; cat f | brixvale feedback", {{"feedback"}}},
      {"brixvale-ads", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(brixvaleCommands(c.shell), c.want) << c.shell;
}

// One brixvale command found in a document, with the line it came from. args are the words after
// brixvale.
struct DocCommand {
  std::string_view doc;
  int line = 0;
  bool fullLine = false;  // a line of a shell block, not a span in prose
  Words args;
};

// A fence whose info string is empty or names one of these shells is a shell block; any other
// language, such as json, is left out.
bool isShellFence(std::string_view info) {
  for (std::string_view lang : {"", "bash", "sh", "shell", "console", "zsh"})
    if (info == lang) return true;
  return false;
}

// A line of a document as the checks read it: a command line of a shell
// code block (continuations joined, here-document bodies left out, `block`
// numbering its block), or a line of prose (`block` -1). Other code blocks
// are left out.
struct DocLine {
  int line = 0;
  // -1 for prose. Shell blocks are numbered from 1 in document order, and roundTripsOf uses this
  // to stay within one block.
  int block = -1;
  std::string text;
};

std::vector<DocLine> linesOf(const skills::EmbeddedDoc& doc) {
  std::vector<DocLine> out;
  std::vector<std::string> lines = text::split(doc.content, "\n");
  bool inFence = false, shellFence = false;
  int blocks = 0;
  std::string heredocEnd;
  for (size_t n = 0; n < lines.size(); n++) {
    std::string trimmed = text::trimSpace(lines[n]);
    int lineNo = static_cast<int>(n) + 1;
    // A trimmed line starting with three backquotes toggles the fence, and the text after them
    // decides whether the block is shell. Fence lines themselves are never returned.
    if (text::startsWith(trimmed, "```")) {
      inFence = !inFence;
      shellFence = inFence && isShellFence(text::trimSpace(std::string_view(trimmed).substr(3)));
      if (shellFence) blocks++;
      continue;
    }
    if (!inFence) {
      // Prose lines keep their untrimmed text, so codeSpans can still tell a table row.
      out.push_back({lineNo, -1, lines[n]});
      continue;
    }
    if (!shellFence) continue;
    // Inside a here-document every line is skipped until one whose trimmed text equals the
    // delimiter; that line is skipped too.
    if (!heredocEnd.empty()) {
      if (trimmed == heredocEnd) heredocEnd.clear();
      continue;
    }
    std::string shell = trimmed;
    // A console-style $ prompt is stripped before the line is read as shell.
    if (text::startsWith(shell, "$ ")) shell.erase(0, 2);
    // A line ending in a backslash is joined with the next one, trimmed, using one space. n moves
    // forward so the joined lines are not read again, and the entry keeps the first line's number.
    while (!shell.empty() && shell.back() == '\\' && n + 1 < lines.size()) {
      shell.pop_back();
      (shell += " ") += text::trimSpace(lines[++n]);
    }
    // << starts a here-document. The -, spaces and quotes after it are skipped, and the run of
    // letters, digits and underscores that follows is the delimiter: cat <<'EOF' gives EOF. The
    // line itself is still returned, so a command on it counts. An empty delimiter starts no
    // skipping.
    if (size_t h = shell.find("<<"); h != std::string::npos) {
      std::string_view rest = std::string_view(shell).substr(h + 2);
      while (!rest.empty() && (rest[0] == '-' || rest[0] == ' ' || rest[0] == '\'' || rest[0] == '"'))
        rest.remove_prefix(1);
      size_t end = 0;
      while (end < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[end])) || rest[end] == '_')) end++;
      heredocEnd = std::string(rest.substr(0, end));
    }
    out.push_back({lineNo, blocks, shell});
  }
  return out;
}

// The inline code spans of a line of prose; in a table a pipe inside a span
// is written \|.
std::vector<std::string> codeSpans(std::string_view line) {
  std::vector<std::string> spans;
  bool table = text::startsWith(text::trimSpace(line), "|");
  // Backquotes pair up from left to right, and an unmatched last one is ignored. In a table row, a
  // trimmed line starting with |, each \| inside a span becomes |, so a \| b gives a | b.
  for (size_t open = line.find('`'); open != std::string_view::npos;) {
    size_t close = line.find('`', open + 1);
    if (close == std::string_view::npos) break;
    std::string span(line.substr(open + 1, close - open - 1));
    spans.push_back(table ? text::join(text::split(span, "\\|"), "|") : span);
    open = line.find('`', close + 1);
  }
  return spans;
}

// Every `brixvale` command of a document: the command lines of its shell
// code blocks and its inline code spans.
std::vector<DocCommand> commandsOf(const skills::EmbeddedDoc& doc) {
  std::vector<DocCommand> out;
  for (const DocLine& l : linesOf(doc)) {
    // Shell block lines are marked fullLine, so they must also meet the argument rules; spans from
    // prose are not.
    if (l.block >= 0) {
      for (Words& args : brixvaleCommands(l.text)) out.push_back({doc.name, l.line, true, std::move(args)});
      continue;
    }
    for (const std::string& span : codeSpans(l.text))
      for (Words& args : brixvaleCommands(span)) out.push_back({doc.name, l.line, false, std::move(args)});
  }
  return out;
}

// Top-level names of the full command tree (aliases included), so that a
// line of a group not yet registered in this build is told apart from a typo.
constexpr std::string_view kTopLevel[] = {
    "ads",      "analytics", "auth",     "completion", "connections",
    "database", "db",        "docs",     "emails",     "external-services",
    "feedback", "files",     "founding", "help",       "history",
    "image",    "info",      "init",     "landing",    "litellm",
    "login",    "logout",    "payments", "products",   "prospects",
    "repo",     "signup",    "site",     "vercel",     "skills",
    "svg",      "tasks",     "token",    "tool",       "web",
    "whoami",
};

// The first word of a command line that is no root flag or flag value.
std::string firstCommandWord(const Words& args) {
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& w = args[i];
    // --token and --company take the next word as their value, so it is skipped. Any other word
    // starting with - is a flag without a separate value, --token=x included. The result is empty
    // when only flags remain.
    if (w == "--token" || w == "--company") i++;
    else if (!text::startsWith(w, "-")) return w;
  }
  return {};
}

std::string describe(const DocCommand& c) {
  // The form doc:line: brixvale args, which CommandLineCheckFindsMistakes matches by prefix.
  return std::string(c.doc) + ":" + std::to_string(c.line) + ": brixvale " + text::join(c.args, " ");
}

// What is wrong with the command lines of a document, one text per line;
// lines of groups not registered in this build are counted in `skipped`.
std::vector<std::string> commandProblems(const skills::EmbeddedDoc& doc, std::map<std::string, int>& skipped) {
  std::vector<std::string> problems;
  for (const DocCommand& c : commandsOf(doc)) {
    // A new tree is built for each command line.
    auto root = cmd::buildRoot();
    std::string first = firstCommandWord(c.args);
    bool known = false;
    // A first word that the full tree knows but this build's root lacks belongs to a group not
    // registered here. It is counted in skipped and not checked. A first word unknown to both goes
    // on to resolve and fails as a typo. help and completion are never skipped, whatever child()
    // returns for them.
    for (std::string_view n : kTopLevel) known = known || n == first;
    if (known && root->child(first) == nullptr && first != "help" && first != "completion") {
      skipped[first]++;
      continue;
    }
    // Full lines meet the argument rules too; a span in prose may just name a command.
    cli::Resolution r = cli::resolve(*root, c.args, c.fullLine);
    // A resolution that ends on a group with no handler and still has words left means its next
    // word names no sub-command. It is reported like the CLI's own unknown-command message.
    if (!r.error && !r.cmd->hasHandler() && !r.cmd->children().empty() && !r.args.empty())
      r.error = "unknown command " + text::quote(r.args[0]) + " for " + text::quote(r.cmd->path());
    // Each problem is the describe() line, followed by the error on an indented second line.
    if (r.error) problems.push_back(describe(c) + "\n  " + *r.error);
  }
  return problems;
}

TEST(SkillDocs, CommandLinesResolveAgainstTheCommandTree) {
  std::map<std::string, int> skipped;  // unregistered group -> lines
  for (const auto& doc : skills::embeddedDocs())
    for (const std::string& p : commandProblems(doc, skipped)) ADD_FAILURE() << p;
  // Skipped lines are printed as notes and do not fail the test.
  for (const auto& [group, lines] : skipped)
    std::cout << "note: " << lines << " document command line(s) of `" << group
              << "` skipped: the group is not registered in this build\n";
}

TEST(SkillDocs, CommandLineCheckFindsMistakes) {
  const std::string content =
      "# Doc\n"
      "Run `brixvale tool exec` or `brixvale skills install --quiet`; never `brixvale skils list`.\n"
      "| `brixvale tool exec x --nope` | `brixvale skills install --quiet=maybe` |\n"
      "```bash\n"
      "brixvale tool exec ping '{}'\n"
      "brixvale tool exec                      # a full line needs its arguments\n"
      "X=1 brixvale tool exce ping | jq .\n"
      "cat <<'EOF'\n"
      "brixvale not a command inside a here-document\n"
      "EOF\n"
      "```\n"
      "```json\n"
      "{\"cmd\": \"brixvale nope\"}\n"
      "```\n";
  std::map<std::string, int> skipped;
  auto problems = commandProblems({"test-doc", content}, skipped);
  ASSERT_EQ(problems.size(), 5u) << text::join(problems, "\n");
  // The five expected problems: a misspelled group in prose, where the bare tool exec span beside
  // it passes because spans need not meet the argument rules; an unknown flag and a bad boolean
  // value inside table spans; a full shell line missing its arguments, where the \n in the prefix
  // proves the # comment added no words; and a misspelled sub-command behind an assignment and a
  // pipe.
  const char* want[] = {"test-doc:2: brixvale skils list", "test-doc:3: brixvale tool exec x --nope",
                        "test-doc:3: brixvale skills install --quiet=maybe", "test-doc:6: brixvale tool exec\n",
                        "test-doc:7: brixvale tool exce ping"};
  // rfind(want, 0) == 0 is a prefix test, since each problem goes on with the CLI's error text.
  for (size_t i = 0; i < problems.size(); i++) EXPECT_EQ(problems[i].rfind(want[i], 0), 0u) << problems[i];
}

// ------------------------------------------------------------ extra words

// The command that words name: its path of names (an alias gives its
// command's name) from the root down to a command without sub-commands, or
// "" when they name none.
std::string commandPathOf(const Words& words) {
  // Walks child() from the root, word by word, and stops at the first word that names no child, so
  // flags and arguments after the path are ignored. The path uses each command's own name, so db
  // info gives database info. The result is empty when no word matched or when the walk ends on a
  // group.
  auto root = cmd::buildRoot();
  cli::Command* c = root.get();
  Words path;
  for (const std::string& w : words) {
    cli::Command* next = c->child(w);
    if (next == nullptr) break;
    c = next;
    path.emplace_back(c->name());
  }
  return path.empty() || !c->children().empty() ? std::string() : text::join(path, " ");
}

// What a command does with words beyond those it names.
enum class ExtraWords {
  Refused,  // its rule fails a line with more words than any command takes
  Taken,    // its declared rule admits any number of them: it uses them all
  Ignored,  // it declares no rule: its handler leaves unread words unused
};

// The wording used in problem messages, for both the actual rule and the claim.
std::string_view describeExtraWords(ExtraWords w) {
  switch (w) {
    case ExtraWords::Refused: return "refuses extra words";
    case ExtraWords::Taken: return "uses every word";
    case ExtraWords::Ignored: return "ignores extra words";
  }
  return {};
}

// Every command of the tree that runs, by path, and what its argument rule
// does with extra words.
std::map<std::string, ExtraWords> extraWordRules() {
  std::map<std::string, ExtraWords> rules;
  auto root = cmd::buildRoot();
  // A depth-first walk over a stack of (command, path of names) pairs. Only leaves are recorded,
  // keyed by their space-joined names, so aliases never appear as keys.
  std::vector<std::pair<cli::Command*, Words>> pending{{root.get(), {}}};
  while (!pending.empty()) {
    auto [c, path] = pending.back();
    pending.pop_back();
    if (c->children().empty()) {
      Words line = path;
      // Eight extra words, so that a rule with a smaller upper bound fails the line.
      line.insert(line.end(), 8, "word");
      auto fresh = cmd::buildRoot();
      // Without an error, an unset argument rule means the handler leaves the words unread, and
      // any declared rule means it takes them. An error from resolving on a second, newly built
      // tree overrides both.
      ExtraWords rule = c->spec().args.kind == cli::ArgRule::Unset ? ExtraWords::Ignored : ExtraWords::Taken;
      if (cli::resolve(*fresh, line).error) rule = ExtraWords::Refused;
      rules[text::join(path, " ")] = rule;
      continue;
    }
    for (const auto& child : c->children()) {
      Words p = path;
      p.emplace_back(child->name());
      pending.emplace_back(child.get(), std::move(p));
    }
  }
  return rules;
}

// The sentences of a line of prose, cut after each full stop that ends one
// outside a code span.
std::vector<std::string> sentencesOf(std::string_view line) {
  std::vector<std::string> out;
  std::string current;
  bool inCode = false;
  for (size_t i = 0; i < line.size(); i++) {
    current += line[i];
    if (line[i] == '`') {
      inCode = !inCode;
    } else if (!inCode && line[i] == '.' && (i + 1 == line.size() || line[i + 1] == ' ')) {
      out.push_back(std::move(current));
      current.clear();
    }
  }
  if (!text::trimSpace(current).empty()) out.push_back(std::move(current));
  return out;
}

// What a sentence says its commands do with extra words, if it says so.
std::optional<ExtraWords> extraWordClaim(std::string_view sentence) {
  std::string s = text::lower(sentence);
  auto has = [&](std::string_view w) { return s.find(w) != std::string::npos; };
  // Lowercased substring tests. Refuse together with extra, count of, or arg(s) claims Refused,
  // and it is checked first; every word or joins its words claims Taken. For example, refused: a
  // wrong count of arguments claims Refused. A sentence with none of these, such as ignores them,
  // makes no claim and is never checked.
  if (has("refuse") && (has("extra") || has("count of") || has("arg(s)"))) return ExtraWords::Refused;
  if (has("every word") || has("joins its words")) return ExtraWords::Taken;
  return std::nullopt;
}

// The commands that a document says refuse extra words, or use every word
// (code spans of a sentence that claims so), go to `named` with the claim;
// those among them whose argument rule does otherwise are its problems,
// one text each.
std::vector<std::string> extraWordProblems(const skills::EmbeddedDoc& doc,
                                           const std::map<std::string, ExtraWords>& rules,
                                           std::map<ExtraWords, std::set<std::string>>& named) {
  std::vector<std::string> problems;
  for (const DocLine& l : linesOf(doc)) {
    // Only prose is read; a shell comment that claims something is ignored.
    if (l.block >= 0) continue;
    for (const std::string& sentence : sentencesOf(l.text)) {
      std::optional<ExtraWords> claim = extraWordClaim(sentence);
      if (!claim) continue;
      for (const std::string& span : codeSpans(sentence)) {
        // A span without a leading brixvale gets one, so tasks create and brixvale tasks create
        // read alike. A span that names no leaf gives an empty path and is skipped.
        for (const Words& words : brixvaleCommands(text::startsWith(span, "brixvale ") ? span : "brixvale " + span)) {
          std::string path = commandPathOf(words);
          if (path.empty()) continue;
          named[*claim].insert(path);
          // Every named leaf is recorded under its claim, right or wrong. A problem is added only
          // when the leaf's actual rule differs from the claim; a path missing from rules is
          // recorded but never a problem.
          if (auto it = rules.find(path); it != rules.end() && it->second != *claim)
            problems.push_back(std::string(doc.name) + ":" + std::to_string(l.line) + ": `" + path + "` " +
                               std::string(describeExtraWords(it->second)) + ", but the document says it " +
                               std::string(describeExtraWords(*claim)));
        }
      }
    }
  }
  return problems;
}

// The main document names every command that refuses extra words and every
// one that uses them all; what it says of any command, and what every other
// document says, holds.
TEST(SkillDocs, ExtraWordsAsTheArgumentRulesSay) {
  const std::map<std::string, ExtraWords> rules = extraWordRules();
  // 101 is the number of leaves in this build's tree, so adding or removing a command changes it.
  ASSERT_EQ(rules.size(), 101u);
  std::map<ExtraWords, std::set<std::string>> namedByMain;
  for (const auto& doc : skills::embeddedDocs()) {
    std::map<ExtraWords, std::set<std::string>> named;
    for (const std::string& p : extraWordProblems(doc, rules, named)) ADD_FAILURE() << p;
    if (doc.name == "brixvale") namedByMain = named;
  }
  // Only the main document's claims count here: each leaf that refuses extra words, or takes them
  // all, must be named there under that rule. Leaves that ignore extra words need no mention.
  for (const auto& [path, rule] : rules)
    if (rule != ExtraWords::Ignored) {
      EXPECT_TRUE(namedByMain[rule].count(path))
          << "the main document does not say that `" << path << "` " << describeExtraWords(rule);
    }
}

TEST(SkillDocs, ExtraWordCheckFindsWrongClaims) {
  const std::string content =
      "# Doc\n"
      "Only `tasks create` refuses extra words. `brixvale emails send --to a@b.c` refuses extra words too. `docs update` ignores them.\n"
      "| `brixvale db info` | refused: a wrong count of arguments |\n"
      "`web fetch` takes every word as a URL, and `external-services search` joins its words. So does `docs update`: it uses every word.\n"
      "`tool exec` refuses extra words. `web search` joins its words.\n"
      "```bash\n"
      "brixvale image generate --prompt x   # refuses extra words\n"
      "```\n";
  const std::map<std::string, ExtraWords> rules = extraWordRules();
  std::map<ExtraWords, std::set<std::string>> named;
  auto problems = extraWordProblems({"test-doc", content}, rules, named);
  // Only wrong claims are problems. The right ones, tasks create and tool exec refusing and web
  // fetch and external-services search taking every word, appear in named alone.
  EXPECT_EQ(problems,
            (std::vector<std::string>{
                "test-doc:2: `emails send` ignores extra words, but the document says it refuses extra words",
                "test-doc:3: `database info` ignores extra words, but the document says it refuses extra words",
                "test-doc:4: `docs update` ignores extra words, but the document says it uses every word",
                "test-doc:5: `web search` refuses extra words, but the document says it uses every word",
            }));
  EXPECT_EQ(named[ExtraWords::Refused],
            (std::set<std::string>{"database info", "emails send", "tasks create", "tool exec"}));
  EXPECT_EQ(named[ExtraWords::Taken],
            (std::set<std::string>{"docs update", "external-services search", "web fetch", "web search"}));
}

// ------------------------------------------------------------ round trips

// A round trip of a shell block: the reply of one `brixvale` command goes
// through `jq -r` or `jq -j` with a path, straight or through a file, into
// the standard input of another.
struct RoundTrip {
  std::string_view doc;
  // The line of the command that reads.
  int line = 0;
  std::vector<std::string> lines;  // from the read to the write
  std::string path;                // the jq path of the text, such as .result.content
};

std::vector<RoundTrip> roundTripsOf(const skills::EmbeddedDoc& doc) {
  std::vector<RoundTrip> out;
  std::vector<DocLine> lines = linesOf(doc);
  for (size_t i = 0; i < lines.size(); i++) {
    const std::string& t = lines[i].text;
    // Only shell lines where a brixvale command comes before a | jq - pipe are considered.
    size_t jq = t.find("| jq -");
    if (lines[i].block < 0 || jq == std::string::npos || t.rfind("brixvale ", jq) == std::string::npos) continue;
    std::vector<std::string> words;
    // The words after the pipe are split on single spaces, with no shell quoting. A word wrapped
    // in single quotes loses them, so '.result.content' reads as .result.content.
    for (const std::string& w : text::split(t.substr(jq + 2), " "))
      if (!w.empty())
        words.push_back(w.size() > 1 && w.front() == '\'' && w.back() == '\'' ? w.substr(1, w.size() - 2) : w);
    // words[0] is jq. words[1] must be -r or -j, for raw text, so -c or plain jq do not count.
    // words[2] must be a path starting with a dot, and at least two words must follow it.
    if (words.size() < 5 || (words[1] != "-r" && words[1] != "-j") || !text::startsWith(words[2], ".")) continue;
    RoundTrip rt{doc.name, lines[i].line, {t}, words[2]};
    // The straight form: the jq output is piped directly into another brixvale command.
    if (words[3] == "|" && words[4] == "brixvale") {
      out.push_back(std::move(rt));
      continue;
    }
    // The file form: after > file, later lines of the same block are gathered until one runs
    // brixvale with < that file. Lines in between, comments included, are kept. A block without
    // such a line gives no round trip.
    if (words[3] != ">") continue;
    for (size_t j = i + 1; j < lines.size() && lines[j].block == lines[i].block; j++) {
      rt.lines.push_back(lines[j].text);
      if (lines[j].text.find("brixvale ") != std::string::npos &&
          lines[j].text.find("< " + words[4]) != std::string::npos) {
        out.push_back(std::move(rt));
        break;
      }
    }
  }
  return out;
}

TEST(SkillDocs, RoundTripsFound) {
  const std::string content =
      "# Doc\n"
      "```bash\n"
      "brixvale docs read a | jq -j .result.content > /tmp/a.md\n"
      "# edit /tmp/a.md\n"
      "brixvale docs update --type a < /tmp/a.md\n"
      "brixvale docs read b | jq -r '.result.content' | brixvale docs create --type c --title C\n"
      "brixvale docs read c | jq '.result' > c.json\n"
      "brixvale docs read d | jq -c .result | brixvale tool exec x\n"
      "```\n"
      "`brixvale docs read e | jq -j .result.content | brixvale docs update --type e` in prose\n";
  auto trips = roundTripsOf({"test-doc", content});
  ASSERT_EQ(trips.size(), 2u);
  EXPECT_EQ(trips[0].line, 3);
  EXPECT_EQ(trips[0].lines.size(), 3u);
  EXPECT_EQ(trips[0].path, ".result.content");
  EXPECT_EQ(trips[1].line, 6);
  EXPECT_EQ(trips[1].lines.size(), 1u);
  EXPECT_EQ(trips[1].path, ".result.content");
}

// The tools that the commands of the documents' round trips call.
const std::map<std::string, std::string> kRoundTripTools = {
    {"docs read", "read_document"},
    {"docs create", "create_document"},
    {"docs update", "update_document"},
};

// A tool reply whose record holds `value` at a jq path such as .result.content.
std::string replyWith(const std::string& path, const std::string& value) {
  // The leading dot is dropped and the keys are wrapped from the innermost out: .result.content
  // gives {"result":{"content":value}}. success true is then set beside the outermost key.
  std::vector<std::string> keys = text::split(path.substr(1), ".");
  json::Value v(value);
  std::reverse(keys.begin(), keys.end());  // innermost first
  for (const std::string& key : keys) {
    json::Value outer = json::Value::object();
    outer.set(key, std::move(v));
    v = std::move(outer);
  }
  v.set("success", true);
  return json::encode(v);
}

// For each round trip in the real documents, runs its lines in a shell against a fake backend that
// answers the read with each sample text. The write must then send that text unchanged as one of
// its string arguments. The samples cover a missing final newline, two final newlines, markup,
// quotes, a backslash, multi-byte UTF-8 and a literal $HOME.
TEST(SkillDocs, RoundTripsKeepTheContentByteForByte) {
  BVTEST_NEED_TOOL("jq");
  const std::string contents[] = {
      "# Market research\n\nThree competitors, one price.\n",
      "No line break at the end",
      "Two line breaks at the end\n\n",
      "  <b>Tea & cake</b> \"quoted\" \\ caf\xc3\xa9 \xe2\x80\x94 $HOME\n",
  };
  int trips = 0;
  for (const auto& doc : skills::embeddedDocs()) {
    for (const RoundTrip& rt : roundTripsOf(doc)) {
      trips++;
      std::vector<Words> commands;
      for (const std::string& l : rt.lines)
        for (Words& w : brixvaleCommands(l)) commands.push_back(std::move(w));
      // The first command found is the read and the last is the write.
      std::string read = commandPathOf(commands.front()), write = commandPathOf(commands.back());
      // A round trip between commands not listed in kRoundTripTools fails rather than being
      // skipped.
      if (!kRoundTripTools.count(read) || !kRoundTripTools.count(write)) {
        ADD_FAILURE() << doc.name << ":" << rt.line << ": a round trip from `" << read << "` to `" << write
                      << "`: name their tools in kRoundTripTools";
        continue;
      }
      for (const std::string& content : contents) {
        SCOPED_TRACE(std::string(doc.name) + ":" + std::to_string(rt.line) + " with " + text::quote(content));
        FakeBackend backend;
        backend.onTool(kRoundTripTools.at(read), replyWith(rt.path, content));
        backend.onTool(kRoundTripTools.at(write));
        // The shell run below starts with set -e and pipefail, so any failing step, jq included,
        // fails the run. Every /tmp/ in the lines is replaced with the run's folder by splitting
        // on it and joining with that folder.
        CLI cli(&backend);
        // The documents keep scratch files in /tmp; here they stay in the run's folder.
        auto r = cli.runShell("set -eo pipefail\n" +
                              text::join(text::split(text::join(rt.lines, "\n"), "/tmp/"), cli.cwd() + "/"));
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> sent;  // the text members of the write's arguments
        // Only requests to the write tool's path count. Every string member of their arguments
        // object is collected, so which member holds the text does not matter.
        for (const bvtest::Request& req : backend.requests()) {
          if (req.path != "/internal/tools/" + kRoundTripTools.at(write) + "/execute") continue;
          json::Value body = req.json();
          if (const json::Value* args = body.find("arguments"); args && args->isObject())
            for (const auto& [key, v] : args->asObject().members)
              if (v.isString()) sent.push_back(v.asString());
        }
        EXPECT_TRUE(std::find(sent.begin(), sent.end(), content) != sent.end())
            << "the write sent " << text::quote(text::join(sent, "|")) << " for the text read";
      }
    }
  }
  EXPECT_GT(trips, 0);
}

// ---------------------------------------------------------------- installer

class Installer : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("BRIXVALE_NO_AGENT_SKILLS");
    // Each test gets a fresh temporary home with the disabling variable cleared, so Install acts;
    // TearDown removes the home.
    home_ = bvtest::makeTempDir();
  }
  void TearDown() override { bvtest::removeAll(home_); }
  std::string path(const std::string& rel) const { return home_ + "/" + rel; }
  // Creates a folder under the home with mode 0755 and asserts that it succeeded.
  void mkdir(const std::string& rel) const { ASSERT_EQ(::mkdir(path(rel).c_str(), 0755), 0) << rel; }
  std::string home_;
};

TEST(Frontmatter, Parse) {
  struct Case {
    std::string_view text, name, description;
  };
  // The cases show how front matter is read. It starts at the first --- line, even after other
  // text, and ends at the next; nothing after it is read. Leading spaces, surrounding quotes and a
  // CR are trimmed. Mismatched quotes stay, and a later name wins. name with a space before the
  // colon is not read. A value may hold more colons. Without any --- line, nothing is read.
  const Case cases[] = {
      {"---\nname: a\ndescription: \"Does b.\"\nversion: 1\n---\n\n# A\nname: late\n", "a", "Does b."},
      {"# Only a body\nname: x\n", "", ""},
      {"intro\nname: before\n---\n  name:  'x'  \r\n---\n", "x", ""},
      {"---\ndescription: 'single then double\"\nname: a\nname: b\n", "b", "'single then double\""},
      {"---\nname : spaced\ndescription:\"\"\n---", "", ""},
      {"---\ndescription: bare words: with colon\n---", "", "bare words: with colon"},
  };
  for (const Case& c : cases) {
    auto [name, description] = skills::parseFrontmatter(c.text);
    EXPECT_EQ(name, c.name) << c.text;
    EXPECT_EQ(description, c.description) << c.text;
  }
}

TEST_F(Installer, NeedsInstallReadsTheMarker) {
  struct Case {
    const char* marker;  // nullptr: no marker
    bool needs;
  };
  // The marker, trimmed of whitespace, must equal the version exactly: 0.3.80 differs from 0.3.8,
  // and an empty or missing marker needs an install.
  const Case cases[] = {
      {nullptr, true}, {"0.3.8\n", false}, {" 0.3.8 \n\n\t", false}, {"0.3.7\n", true}, {"", true}, {"0.3.80\n", true},
  };
  for (const Case& c : cases) {
    // The marker folder is removed before each case, so cases do not see each other's markers.
    bvtest::removeAll(path(".brixvale"));
    if (c.marker) {
      mkdir(".brixvale");
      bvtest::writeFile(path(".brixvale/skills-build"), c.marker);
    }
    EXPECT_EQ(skills::NeedsInstall(home_, "0.3.8"), c.needs) << (c.marker ? c.marker : "(none)");
  }
}

TEST_F(Installer, MarkInstalledCreatesPrivateDirectoryAndReplacesContent) {
  // The parent folders do not exist yet, so MarkInstalled must create them. The marker folder gets
  // mode 0700, the file 0644, and the content is the version and a newline.
  std::string nested = path("not/yet");
  ASSERT_TRUE(skills::MarkInstalled(nested, "0.3.8"));
  EXPECT_EQ(bvtest::readFile(nested + "/.brixvale/skills-build"), "0.3.8\n");
  EXPECT_EQ(bvtest::fileMode(nested + "/.brixvale"), 0700);
  EXPECT_EQ(bvtest::fileMode(nested + "/.brixvale/skills-build"), 0644);

  mkdir(".brixvale");
  // An old marker with more text after the version is replaced whole, not only at its first line.
  bvtest::writeFile(path(".brixvale/skills-build"), "0.3.7 and more text\n");
  ASSERT_TRUE(skills::NeedsInstall(home_, "0.3.8"));
  ASSERT_TRUE(skills::MarkInstalled(home_, "0.3.8"));
  EXPECT_EQ(bvtest::readFile(path(".brixvale/skills-build")), "0.3.8\n");
  EXPECT_FALSE(skills::NeedsInstall(home_, "0.3.8"));
}

// The installed copy of a skill in an agent folder ("" when missing).
std::string installedDoc(const std::string& agentRoot, std::string_view skill) {
  // Where a skill's document sits inside an agent folder.
  std::string p = agentRoot + "/skills/" + std::string(skill) + "/SKILL.md";
  return bvtest::exists(p) ? bvtest::readFile(p) : std::string();
}

// Every document is installed, version filled in, in the agent folder.
void expectAllInstalled(const std::string& agentRoot) {
  for (const auto& doc : skills::embeddedDocs()) {
    std::string got = installedDoc(agentRoot, doc.name);
    EXPECT_EQ(got, rendered(doc.content)) << agentRoot << " " << doc.name;
    // The fourth line of the front matter, index 3, is the version line.
    EXPECT_EQ(text::split(got, "\n").at(3), "version: " + std::string(client::Version));
    EXPECT_EQ(got.find(skills::kVersionPlaceholder), std::string::npos);
  }
}

// The skill names in embeddedDocs order, which is the order in which Install reports them.
std::vector<std::string> allNames() {
  std::vector<std::string> names;
  for (const auto& doc : skills::embeddedDocs()) names.emplace_back(doc.name);
  return names;
}

TEST_F(Installer, NoAgentFolderWritesNothing) {
  // With no agent folder, Install returns nothing and leaves the home empty.
  EXPECT_TRUE(skills::Install(home_).empty());
  EXPECT_TRUE(bvtest::listDir(home_).empty());
}

TEST_F(Installer, OnlyExistingDirectoriesInAgentOrder) {
  std::string elsewhere = bvtest::makeTempDir();
  // The candidates: .claude is a link to a directory and counts, so it is written through to its
  // target. .cursor is a regular file and is not a candidate. .codex is a directory whose skills
  // entry is a file. .agents is a plain directory.
  ASSERT_EQ(::symlink(elsewhere.c_str(), path(".claude").c_str()), 0);  // a link to a directory counts
  bvtest::writeFile(path(".cursor"), "a file, not a folder");
  mkdir(".codex");
  bvtest::writeFile(path(".codex/skills"), "a file where the skills folder belongs");
  mkdir(".agents");

  // The home is given with a trailing slash, yet every root comes out with a single slash. Results
  // follow the fixed agent order: claude, codex, agents.
  auto results = skills::Install(home_ + "/");
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].root, path(".claude"));
  EXPECT_EQ(results[1].root, path(".codex"));  // found, but not written
  EXPECT_EQ(results[1].skills, std::vector<std::string>{});
  EXPECT_EQ(results[1].error, "mkdir " + path(".codex/skills") + ": Not a directory");
  EXPECT_EQ(results[2].root, path(".agents"));
  for (size_t i : {0, 2}) {
    EXPECT_EQ(results[i].skills, allNames());
    EXPECT_EQ(results[i].error, "");
  }
  expectAllInstalled(elsewhere);
  expectAllInstalled(path(".agents"));
  EXPECT_EQ(bvtest::readFile(path(".cursor")), "a file, not a folder");
  EXPECT_EQ(bvtest::readFile(path(".codex/skills")), "a file where the skills folder belongs");
  EXPECT_FALSE(bvtest::exists(path(".gemini")));
  bvtest::removeAll(elsewhere);
}

TEST_F(Installer, ReinstallRefreshesAndKeepsWhatIsNotOurs) {
  // A reinstall replaces an edited document, keeping its 0600 mode. Other files in a skill folder,
  // and folders of other skills, stay as they were.
  mkdir(".agents");
  ASSERT_EQ(skills::Install(home_).size(), 1u);
  std::string own = path(".agents/skills/brixvale/SKILL.md");
  bvtest::writeFile(own, "edited by the user");
  ASSERT_EQ(::chmod(own.c_str(), 0600), 0);
  bvtest::writeFile(path(".agents/skills/brixvale/notes.md"), "mine");
  mkdir(".agents/skills/other-tool");
  bvtest::writeFile(path(".agents/skills/other-tool/SKILL.md"), "other");

  ASSERT_EQ(skills::Install(home_).size(), 1u);
  expectAllInstalled(path(".agents"));
  EXPECT_EQ(bvtest::fileMode(own), 0600);  // replaced, keeping its permission bits
  EXPECT_EQ(bvtest::readFile(path(".agents/skills/brixvale/notes.md")), "mine");
  EXPECT_EQ(bvtest::readFile(path(".agents/skills/other-tool/SKILL.md")), "other");
}

TEST_F(Installer, DisabledByEnvironment) {
  mkdir(".claude");
  ::setenv("BRIXVALE_NO_AGENT_SKILLS", "1", 1);
  // The variable is unset again right after, so later tests in this process still install.
  EXPECT_TRUE(skills::Install(home_).empty());
  ::unsetenv("BRIXVALE_NO_AGENT_SKILLS");
  EXPECT_FALSE(bvtest::exists(path(".claude/skills")));
}

// ---------------------------------------------------------------- end to end

constexpr const char* kOK = R"({"success":true,"result":{}})";

// What the binary writes down once it installed: the version it was built as.
const std::string kBuiltMarker = std::string(client::Version) + "\n";

std::string marker(const CLI& cli) {
  // The marker's content, or (none) when there is no marker file.
  std::string p = cli.home() + "/.brixvale/skills-build";
  return bvtest::exists(p) ? bvtest::readFile(p) : "(none)";
}

void makeDirs(const CLI& cli, std::initializer_list<const char*> dirs) {
  // Creates each folder under the CLI's home with mode 0755 and asserts that it succeeded.
  for (const char* d : dirs) ASSERT_EQ(::mkdir((cli.home() + "/" + d).c_str(), 0755), 0) << d;
}

// A plain tool command, to see the pre-run hook at work.
bvtest::Result runToolCommand(const CLI& cli, FakeBackend& backend) {
  // Runs a plain tool command whose reply is kOK, so the pre-run hook runs ahead of it.
  backend.onTool("ping", kOK);
  return cli.run({"tool", "exec", "ping"});
}

TEST(AutoInstall, OncePerVersionIntoExistingAgentFolders) {
  FakeBackend backend;
  CLI cli(&backend);
  // The harness environment disables skills unless this variable is removed; the disabled cases of
  // WhichCommandsInstall rely on that.
  cli.unsetEnv("BRIXVALE_NO_AGENT_SKILLS");
  makeDirs(cli, {".claude", ".agents"});
  bvtest::writeFile(cli.home() + "/.cursor", "not a folder");

  // The first run installs into both existing folders. It leaves the .cursor file alone, creates
  // no other agent folder, writes the marker inside a 0700 folder, and the command's own output
  // stays as it is.
  auto r = runToolCommand(cli, backend);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kOK) + "\n");
  EXPECT_EQ(r.err, "");
  expectAllInstalled(cli.home() + "/.claude");
  expectAllInstalled(cli.home() + "/.agents");
  for (const char* absent : {".codex", ".gemini", ".copilot"}) EXPECT_FALSE(bvtest::exists(cli.home() + "/" + absent));
  EXPECT_EQ(bvtest::readFile(cli.home() + "/.cursor"), "not a folder");
  EXPECT_EQ(marker(cli), kBuiltMarker);
  EXPECT_EQ(bvtest::fileMode(cli.home() + "/.brixvale"), 0700);

  // Same version recorded: nothing is written again.
  std::string own = cli.home() + "/.claude/skills/brixvale/SKILL.md";
  // The edited document surviving the next run proves that nothing was written again.
  bvtest::writeFile(own, "edited");
  runToolCommand(cli, backend);
  EXPECT_EQ(bvtest::readFile(own), "edited");

  // Another version recorded: installed again.
  bvtest::writeFile(cli.home() + "/.brixvale/skills-build", "0.3.7\n");
  // An older version in the marker triggers a full reinstall, which overwrites the earlier edit.
  runToolCommand(cli, backend);
  expectAllInstalled(cli.home() + "/.claude");
  EXPECT_EQ(marker(cli), kBuiltMarker);
}

TEST(AutoInstall, WhichCommandsInstall) {
  struct Case {
    std::vector<std::string> argv;
    bool disabled;  // BRIXVALE_NO_AGENT_SKILLS=1
    bool installs;
  };
  // completion bash installs unless disabled. A bare group that shows its help, the skills
  // commands and --help install nothing and write no marker.
  const Case cases[] = {
      {{"completion", "bash"}, false, true},
      {{"completion", "bash"}, true, false},
      {{"tool"}, false, false},  // a group shows its help
      {{"skills"}, false, false},
      {{"skills", "list"}, false, false},
      {{"--help"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::join(c.argv, " ") + (c.disabled ? " (disabled)" : ""));
    CLI cli;
    if (!c.disabled) cli.unsetEnv("BRIXVALE_NO_AGENT_SKILLS");
    makeDirs(cli, {".claude"});
    auto r = cli.run(c.argv);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(bvtest::exists(cli.home() + "/.claude/skills/brixvale/SKILL.md"), c.installs);
    EXPECT_EQ(marker(cli), c.installs ? kBuiltMarker : "(none)");
  }
}

TEST(AutoInstall, FailingWritesNeverFailTheCommand) {
  FakeBackend backend;
  CLI cli(&backend);
  cli.unsetEnv("BRIXVALE_NO_AGENT_SKILLS");
  // Three folders fail in different ways: .claude/skills is a file, the first skill path in .codex
  // is a file, and .gemini has a directory where the second skill's document belongs.
  makeDirs(cli, {".claude", ".codex", ".codex/skills", ".gemini", ".gemini/skills", ".agents"});
  bvtest::writeFile(cli.home() + "/.claude/skills", "a file");          // cannot hold skills
  bvtest::writeFile(cli.home() + "/.codex/skills/brixvale", "a file");  // the first skill cannot be written
  makeDirs(cli, {".gemini/skills/brixvale-ads", ".gemini/skills/brixvale-ads/SKILL.md"});  // a folder in the way

  // The run still exits 0 with nothing on standard error, and the marker is written anyway.
  // .agents is complete. In .gemini the first skill stays written, while brixvale-analytics is
  // absent, so the walk stopped at the failing skill.
  auto r = runToolCommand(cli, backend);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kOK) + "\n");
  EXPECT_EQ(r.err, "");
  expectAllInstalled(cli.home() + "/.agents");
  EXPECT_NE(installedDoc(cli.home() + "/.gemini", "brixvale"), "");            // written before the failure, kept
  EXPECT_EQ(installedDoc(cli.home() + "/.gemini", "brixvale-analytics"), "");  // the walk stopped
  EXPECT_EQ(marker(cli), kBuiltMarker);
}

// A FIFO where a document or the marker belongs is never opened (that would
// wait for a writer forever, before every command): it is replaced, as a
// planted link is.
TEST(AutoInstall, FifosWhereItsFilesBelongAreReplaced) {
  FakeBackend backend;
  CLI cli(&backend);
  cli.unsetEnv("BRIXVALE_NO_AGENT_SKILLS");
  makeDirs(cli, {".claude", ".claude/skills", ".claude/skills/brixvale", ".brixvale"});
  const std::string doc = cli.home() + "/.claude/skills/brixvale/SKILL.md";
  const std::string folder = cli.home() + "/.claude/skills/brixvale-ads";
  const std::string mark = cli.home() + "/.brixvale/skills-build";
  // There are FIFOs where a document, a whole skill folder and the marker belong. Afterwards the
  // document and the marker are regular files, and the folder is a real directory holding its
  // document.
  for (const std::string& p : {doc, folder, mark}) ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0) << p;

  auto r = runToolCommand(cli, backend);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kOK) + "\n");
  EXPECT_EQ(r.err, "");
  struct stat st;
  for (const std::string& p : {doc, mark}) {
    ASSERT_EQ(::lstat(p.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << p;
  }
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  expectAllInstalled(cli.home() + "/.claude");
  EXPECT_EQ(marker(cli), kBuiltMarker);
}

// The marker is replaced, never written through: a link planted there to
// another file of the user's (or to a file not there yet) leaves that file
// as it was.
TEST(AutoInstall, MarkerNeverWrittenThroughAPlantedLink) {
  // The target is either a file with content or absent. Either way it must be as it was: its
  // content unchanged, or still missing. The marker becomes a regular 0644 file, and the marker
  // folder holds nothing else, so no temporary file is left behind.
  for (bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "dangling" : "to a file");
    FakeBackend backend;
    CLI cli(&backend);
    cli.unsetEnv("BRIXVALE_NO_AGENT_SKILLS");
    makeDirs(cli, {".brixvale"});
    const std::string target = cli.home() + "/notes.txt", mark = cli.home() + "/.brixvale/skills-build";
    if (!dangling) bvtest::writeFile(target, "the user's own notes\n");
    ASSERT_EQ(::symlink(target.c_str(), mark.c_str()), 0);

    auto r = runToolCommand(cli, backend);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    if (dangling) EXPECT_FALSE(bvtest::exists(target));
    else EXPECT_EQ(bvtest::readFile(target), "the user's own notes\n");
    struct stat st;
    ASSERT_EQ(::lstat(mark.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(marker(cli), kBuiltMarker);
    EXPECT_EQ(bvtest::listDir(cli.home() + "/.brixvale"), std::vector<std::string>{"skills-build"});
  }
}

TEST(SkillsInstall, NeverWritesThroughPlantedSymlinks) {
  CLI cli;
  cli.unsetEnv("BRIXVALE_NO_AGENT_SKILLS");
  std::string outside = bvtest::makeTempDir();
  bvtest::writeFile(outside + "/SKILL.md", "outside\n");
  bvtest::writeFile(outside + "/secret", "keep\n");
  std::string skillsDir = cli.home() + "/.claude/skills";
  makeDirs(cli, {".claude", ".claude/skills", ".claude/skills/brixvale"});
  // One skill folder is a link to an outside directory. One document is a link to an outside file,
  // and another skill folder is a link to a path that does not exist.
  ASSERT_EQ(::symlink(outside.c_str(), (skillsDir + "/brixvale-ads").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/secret").c_str(), (skillsDir + "/brixvale/SKILL.md").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/new").c_str(), (skillsDir + "/brixvale-docs").c_str()), 0);  // dangling

  auto r = cli.run({"skills", "install"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, text::sprintf("Installed %zu skills -> %s/.claude/skills/\n", skills::embeddedDocs().size(),
                                 cli.home().c_str()));
  // The outside files keep their content and no file is added there, which shows the dangling link
  // did not create one. Each link is replaced by a real directory or file of its own.
  EXPECT_EQ(bvtest::readFile(outside + "/SKILL.md"), "outside\n");
  EXPECT_EQ(bvtest::readFile(outside + "/secret"), "keep\n");
  EXPECT_EQ(bvtest::listDir(outside), (std::vector<std::string>{"SKILL.md", "secret"}));
  for (const char* name : {"brixvale-ads", "brixvale-docs"}) {
    struct stat st;
    ASSERT_EQ(::lstat((skillsDir + "/" + name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << name;
  }
  struct stat st;
  ASSERT_EQ(::lstat((skillsDir + "/brixvale/SKILL.md").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  expectAllInstalled(cli.home() + "/.claude");
  bvtest::removeAll(outside);
}

// A document hard-linked to a file elsewhere is replaced by its name, never
// written through the shared file: the other name keeps its content, and
// the document keeps the permission bits of the file it replaces.
TEST(SkillsInstall, AHardLinkedDocumentIsReplaced) {
  CLI cli;
  cli.unsetEnv("BRIXVALE_NO_AGENT_SKILLS");
  makeDirs(cli, {".claude", ".claude/skills", ".claude/skills/brixvale"});
  const std::string notes = cli.home() + "/notes.md", doc = cli.home() + "/.claude/skills/brixvale/SKILL.md";
  bvtest::writeFile(notes, "the user's own notes\n");
  ASSERT_EQ(::chmod(notes.c_str(), 0640), 0);
  // The document is a second name for the user's notes, which have mode 0640.
  ASSERT_EQ(::link(notes.c_str(), doc.c_str()), 0);

  auto r = cli.run({"skills", "install"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The notes keep their content, and the new document takes over the 0640 mode of the file it
  // replaced.
  EXPECT_EQ(bvtest::readFile(notes), "the user's own notes\n");
  expectAllInstalled(cli.home() + "/.claude");
  EXPECT_EQ(bvtest::fileMode(doc), 0640);
}

// An agent folder found but not written is said on standard error with
// why, never as no folder found; the others are written, the status stays
// 0, and a document is there whole or as it was, with nothing beside it.
TEST(SkillsInstall, AFolderThatCannotBeWrittenIsSaid) {
  struct Case {
    std::string name;
    bool fullDisk;      // ~/.claude on a full file system holding an older copy
    std::string cause;  // {HOME} is the home folder
  };
  // In one case the agent's skills path is a file. In the other, the agent folder is on a small
  // file system that is filled after an older copy is written; that case is skipped where such a
  // file system cannot be made.
  const Case cases[] = {
      {"skills is a file", false, "mkdir {HOME}/.claude/skills: Not a directory"},
      {"full disk", true, "No space left on device"},
  };
  const std::string older = "an older copy\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLI cli;
    cli.unsetEnv("BRIXVALE_NO_AGENT_SKILLS");
    makeDirs(cli, {".claude", ".agents"});
    const std::string agent = cli.home() + "/.claude", folder = agent + "/skills/brixvale";
    std::optional<bvtest::SmallFileSystem> fs;
    if (c.fullDisk) {
      fs.emplace(agent);
      if (!fs->unavailable().empty()) GTEST_SKIP() << fs->unavailable();
      makeDirs(cli, {".claude/skills", ".claude/skills/brixvale"});
      bvtest::writeFile(folder + "/SKILL.md", older);
      fs->fill();
    } else {
      bvtest::writeFile(agent + "/skills", "a file");
    }

    auto r = cli.run({"skills", "install"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, text::sprintf("Installed %zu skills -> %s/.agents/skills/\n", skills::embeddedDocs().size(),
                                   cli.home().c_str()));
    // The failure must be named with its cause on standard error, while .agents is still installed
    // and the status stays 0.
    const std::string said = "Writing skills to " + agent + "/skills/ failed: ";
    EXPECT_TRUE(r.err.starts_with(said)) << r.err;
    EXPECT_TRUE(r.err.ends_with(text::join(text::split(c.cause, "{HOME}"), cli.home()) + "\n")) << r.err;
    // The first newline is the last character, so the error is exactly one line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    expectAllInstalled(cli.home() + "/.agents");
    if (c.fullDisk) {
      // On the full disk the older copy is still whole, and nothing is left beside it in its
      // folder.
      EXPECT_EQ(bvtest::readFile(folder + "/SKILL.md"), older);
      EXPECT_EQ(bvtest::listDir(folder), std::vector<std::string>{"SKILL.md"});
    }
  }
}

TEST(SkillsInstall, OutputsAndMarker) {
  const size_t n = skills::embeddedDocs().size();
  const std::string hint =
      "No agent skill directories found (checked ~/.claude, ~/.codex, ~/.cursor, ~/.gemini, ~/.copilot, "
      "~/.agents). Install a supported coding agent (Claude Code, Codex, Cursor, ...), then run: brixvale skills "
      "install\n";
  struct Case {
    std::string name;
    std::vector<std::string> argv;
    bool withAgents;  // .claude and .agents present
    bool disabled;
    int home;  // 0 normal, 1 unset, 2 empty
    int status;
    std::string out, err, marker;
  };
  const std::string installed = text::sprintf("Installed %zu skills -> {HOME}/.claude/skills/\n", n) +
                                text::sprintf("Installed %zu skills -> {HOME}/.agents/skills/\n", n);
  // The error reported as JSON when no home can be found.
  const std::string noHome = R"({"error":"could not determine home directory: $HOME is not defined"})"
                             "\n";
  // Rows are: name, argv, whether agent folders exist, disabled, home mode, status, out, err,
  // marker. Without agent folders the hint is printed, yet the marker is still written. When
  // disabled, nothing is written and no marker appears. --quiet silences the hint, the skip note
  // and even the home error, whose status then drops to 0. An extra word after install is ignored.
  const Case cases[] = {
      {"agents", {"skills", "install"}, true, false, 0, 0, installed, "", kBuiltMarker},
      {"agents quiet", {"skills", "install", "--quiet"}, true, false, 0, 0, "", "", kBuiltMarker},
      {"no agent", {"skills", "install"}, false, false, 0, 0, "", hint, kBuiltMarker},
      {"no agent quiet", {"skills", "install", "--quiet"}, false, false, 0, 0, "", "", kBuiltMarker},
      {"disabled",
       {"skills", "install"},
       true,
       true,
       0,
       0,
       "",
       "Skipped: BRIXVALE_NO_AGENT_SKILLS is set.\n",
       "(none)"},
      {"disabled quiet", {"skills", "install", "--quiet"}, true, true, 0, 0, "", "", "(none)"},
      {"extra words ignored", {"skills", "install", "now"}, false, false, 0, 0, "", hint, kBuiltMarker},
      {"home unset", {"skills", "install"}, true, false, 1, 1, "", noHome, "(none)"},
      {"home empty", {"skills", "install"}, true, false, 2, 1, "", noHome, "(none)"},
      {"home unset quiet", {"skills", "install", "--quiet"}, true, false, 1, 0, "", "", "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLI cli;
    if (!c.disabled) cli.unsetEnv("BRIXVALE_NO_AGENT_SKILLS");
    if (c.withAgents) makeDirs(cli, {".claude", ".agents"});
    if (c.home == 1) cli.unsetEnv("HOME");
    if (c.home == 2) cli.setEnv("HOME", "");
    auto r = cli.run(c.argv);
    EXPECT_EQ(r.status, c.status);
    // {HOME} in the expected text stands for the CLI's home folder.
    EXPECT_EQ(r.out, text::join(text::split(c.out, "{HOME}"), cli.home()));
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(marker(cli), c.marker);
    // The skills folder appears only when agent folders exist, skills are not disabled and the
    // home is set normally.
    EXPECT_EQ(bvtest::exists(cli.home() + "/.claude/skills"), c.withAgents && !c.disabled && c.home == 0);
  }
}

TEST(SkillsList, OneLinePerSkillInNameOrder) {
  CLI cli;
  auto r = cli.run({"skills", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string want;
  for (const auto& doc : skills::embeddedDocs()) {
    std::string name(doc.name);
    // Each name is padded with spaces to 20 columns, then one more space and the description. A
    // name of 20 or more characters, such as brixvale-external-services, gets just the one space.
    want += name + std::string(name.size() < 20 ? 20 - name.size() : 0, ' ') + " " +
            std::string(expectedFor(doc.name)->description) + "\n";
  }
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.out.rfind("brixvale             Turn a local project", 0), 0u);
  EXPECT_NE(r.out.find("\nbrixvale-external-services Find and call paid third-party tools"), std::string::npos);
}

TEST(SkillsCommands, UnknownWordIsSuggested) {
  CLI cli;
  // A misspelled sub-command of the group exits 1 and suggests the nearest one.
  auto unknown = cli.run({"skills", "instal"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err.rfind(
                "Error: unknown command \"instal\" for \"brixvale skills\"\n\nDid you mean this?\n\tinstall\n", 0),
            0u)
      << unknown.err;
}

}  // namespace
