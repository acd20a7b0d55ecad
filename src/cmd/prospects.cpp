/*
 * Builds the prospects command group. A search turns repeated or separated flag values into JSON
 * lists, and an e-mail lookup checks which identifying flags were given. Employee ranges go
 * through one RE2 pattern: rangesOf cuts a value into matched ranges, refuses any text between
 * them other than separators, and writes each range as "low,high" or "low,".
 * parseCompanySizeRanges merges the ranges of every flag value without repeats. shortValue bounds
 * the user input that error messages quote, and each validation failure goes through fail with a
 * message naming the flag.
 */
#include "cmd/prospects.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>

#include "cmd/cmd.h"
#include "cmd/groups.h"
#include "text/text.h"

namespace cmd {

namespace {

// A closed range (groups 1 and 2) or an open-ended lower bound (group 3).
// Compiled on first use, so commands that never read ranges don't pay for it.
const RE2& companySizePattern() {
  // RE2 takes the leftmost alternative first, so "11-20" is one closed range rather than an open
  // "11-", while a lone trailing dash, as in "50-", falls to the open branch. (?i) also lets "TO",
  // "Or More" and "AND UP" match. The separators between two numbers are a hyphen, an en or em
  // dash, a comma, ".." or "to", with optional blanks around them.
  static const RE2 pattern(
      R"((?i)(\d+)\s*(?:-|–|—|,|\.\.|to)\s*(\d+)|(\d+)\s*(?:\+|-|–|—|,|\s+or\s+more|\s+and\s+up))");
  return pattern;
}

// Every malformed --company-size value ends here, with one message that quotes the shortened value
// and shows the accepted forms.
[[noreturn]] void companySizeError(std::string_view value) {
  fail("--company-size " + text::quote(shortValue(value)) +
       " is not an employee range. Write one range as 11,20 or 11-20 (11+ employees with no upper "
       "bound: 10001+). For several ranges separate them with ';' or repeat the flag: --company-size "
       "\"11,20;21,50\" or --company-size 11-20 --company-size 21-50");
}

// The pattern only captures decimal digits, so from_chars fails only when a bound exceeds int64,
// e.g. a 20-digit number. That case gets the same range error.
int64_t rangeNumber(re2::StringPiece digits, std::string_view value) {
  int64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) companySizeError(value);
  return n;
}

// The ranges of one value, canonical, in order.
std::vector<std::string> rangesOf(const std::string& value) {
  const RE2& re = companySizePattern();
  re2::StringPiece input(value);
  re2::StringPiece m[4];
  // A copy in which each matched span is overwritten with blanks, leaving only the text between
  // and around the matches for the check below.
  std::string leftover = value;
  std::vector<std::pair<re2::StringPiece, re2::StringPiece>> found;  // (lower, upper or empty)
  size_t pos = 0;
  // Each search starts at pos, just past the previous match. Every branch needs a digit, so no
  // match is empty and the loop always advances. m[0] is the whole match and m[1] to m[3] are the
  // groups.
  while (pos < value.size() && re.Match(input, pos, value.size(), RE2::UNANCHORED, m, 4)) {
    size_t start = static_cast<size_t>(m[0].data() - value.data());
    pos = start + m[0].size();
    std::fill(leftover.begin() + static_cast<ptrdiff_t>(start), leftover.begin() + static_cast<ptrdiff_t>(pos), ' ');
    // Group 1 has null data when the open-ended branch matched.
    if (m[1].data() != nullptr) {
      found.emplace_back(m[1], m[2]);
    } else {
      found.emplace_back(m[3], re2::StringPiece());
    }
  }
  if (found.empty()) companySizeError(value);

  // Ranges may be separated by blanks and a few punctuation marks; any other text is a mistake.
  std::string rest = text::trimSpace(leftover);
  // E.g. "11-20; 21-50" leaves only ";" and passes, while "11-20 and 21-50" leaves "and" and
  // fails. A value with no range at all, such as "abc", has already failed above.
  if (rest.find_first_not_of(" \t,;|/&+") != std::string::npos) companySizeError(value);

  std::vector<std::string> out;
  for (const auto& [lowDigits, highDigits] : found) {
    int64_t low = rangeNumber(lowDigits, value);
    if (highDigits.data() == nullptr) {
      // An open range keeps a trailing comma, e.g. "10001+" becomes "10001,".
      out.push_back(std::to_string(low) + ",");
      continue;
    }
    int64_t high = rangeNumber(highDigits, value);
    // Equal bounds pass ("20-20" gives "20,20"). Reversed ones, such as "50-11", fail with both
    // numbers named.
    if (high < low) {
      fail(text::sprintf("--company-size %s: lower bound %lld is above upper bound %lld",
                         text::quote(shortValue(value)).c_str(), static_cast<long long>(low),
                         static_cast<long long>(high)));
    }
    // Written from the parsed numbers, so "011 to 20" comes out as "11,20".
    out.push_back(std::to_string(low) + "," + std::to_string(high));
  }
  return out;
}

// The items of every value, cut at any of `seps` (see splitList).
std::vector<std::string> splitEach(const std::vector<std::string>& values, std::string_view seps) {
  // Flattens the pieces of every value in order, keeping repeats.
  std::vector<std::string> out;
  for (const std::string& v : values) {
    std::vector<std::string> items = splitList(v, seps);
    out.insert(out.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  }
  return out;
}

void setList(json::Value& obj, std::string key, const std::vector<std::string>& items) {
  // An empty list leaves the key out of the request instead of sending an empty array.
  if (items.empty()) return;
  json::Array list(items.begin(), items.end());
  obj.set(std::move(key), std::move(list));
}

json::Value buildProspectsSearchArgs(cli::Command& c, const Args& args) {
  static constexpr Field kPlain[] = {
      {.key = "query", .flag = "query"},
      {.key = "source", .flag = "source"},  // its default "all" is sent too
      {.key = "per_page", .flag = "limit", .send = Send::Given},
      {.key = "page", .flag = "page", .send = Send::Given},
  };
  json::Value obj = json::Value::object();
  applyFields(obj, c, args, kPlain);
  // Titles and seniorities split on commas and semicolons; locations, below, split only on
  // semicolons.
  setList(obj, "person_titles", splitEach(c.getStrings("titles"), ",;"));
  // A comma belongs inside a location ("Paris, France").
  setList(obj, "person_locations", splitEach(c.getStrings("locations"), ";"));
  setList(obj, "person_seniorities", splitEach(c.getStrings("seniorities"), ",;"));
  // Company sizes keep their commas, which separate a range's bounds; parseCompanySizeRanges does
  // the splitting and rewriting.
  setList(obj, "company_size", parseCompanySizeRanges(c.getStrings("company-size")));
  return obj;
}

json::Value buildProspectsVerifyEmailArgs(cli::Command& c, const Args& args) {
  static constexpr Field kDetails[] = {
      {.key = "first_name", .flag = "first-name"},
      {.key = "domain", .flag = "domain"},
      {.key = "linkedin_url", .flag = "linkedin-url"},
      {.key = "organization_name", .flag = "organization-name"},
  };
  // Whether this trimmed id is empty decides which identification rules are checked.
  std::string sourceID = trimmedFlag(c, "source-id");
  const std::string& lastName = c.getString("last-name");
  // An asterisk anywhere in the surname marks the masked form that search returns.
  const bool masked = lastName.find('*') != std::string::npos;
  // The name rules apply only without a source id. Both names are required, the surname must not
  // be masked, and at least one of domain, LinkedIn URL or organization name must be given.
  if (sourceID.empty()) {
    if (c.getString("first-name").empty() || lastName.empty())
      fail(
          "pass --source-id (the source_id from `brixvale prospects search`), or both --first-name "
          "and --last-name");
    if (masked)
      fail("--last-name " + text::quote(shortValue(lastName)) +
           " is the masked form `prospects search` returns, not a real surname; pass that result's "
           "--source-id instead (each guess costs 0.2 credits)");
    if (c.getString("domain").empty() && c.getString("linkedin-url").empty() &&
        c.getString("organization-name").empty())
      fail(
          "at least one of --domain, --linkedin-url, or --organization-name is required when "
          "identifying by name (or use --source-id instead)");
  }
  json::Value obj = json::Value::object();
  if (!sourceID.empty()) obj.set("source_id", std::move(sourceID));
  // The four detail flags go through applyFields on both paths, including when a source id is
  // present.
  applyFields(obj, c, args, kDetails);
  // A masked surname only costs a failed lookup; the source id identifies the person anyway.
  if (!lastName.empty() && !masked) obj.set("last_name", lastName);
  return obj;
}

}  // namespace

// Shortens a value for quoting in error messages. Up to 200 characters, as counted by
// text::runeCount, it comes back unchanged. Beyond that it is cut to the first 200 and a note
// gives the rest, e.g. 250 characters become the first 200 plus "...<truncated, 50 more chars>".
std::string shortValue(std::string_view s) {
  constexpr size_t kLimit = 200;
  const size_t count = text::runeCount(s);
  if (count <= kLimit) return std::string(s);
  std::string out;
  size_t i = 0;
  // decodeRune is handed the running byte offset i, and each decoded character is re-encoded into
  // out.
  for (size_t n = 0; n < kLimit; ++n) text::appendUTF8(out, text::decodeRune(s, i));
  return out + text::sprintf("...<truncated, %zu more chars>", count - kLimit);
}

// Blank or whitespace-only values are skipped rather than refused, and any malformed value stops
// the whole parse inside rangesOf. Ranges keep their first-seen order and repeats are dropped,
// e.g. "11-20" and "11,20;21-50" give ["11,20", "21,50"].
std::vector<std::string> parseCompanySizeRanges(const std::vector<std::string>& values) {
  std::vector<std::string> ranges;
  for (const std::string& value : values) {
    if (text::trimSpace(value).empty()) continue;
    for (std::string& r : rangesOf(value)) {
      // Compares canonical strings, so "11-20" and "11 to 20" count as the same range.
      if (std::find(ranges.begin(), ranges.end(), r) == ranges.end()) ranges.push_back(std::move(r));
    }
  }
  return ranges;
}

namespace {

constexpr cli::CommandSpec kProspectsGroup{.use = "prospects", .shortText = "Discover prospects and verify emails"};

// Two subcommands, search and verify-email, each building its request through its own function.
void fillProspects(cli::Command& prospects) {
  asGroup(prospects);
  const ToolRow rows[] = {
      {.spec = {.use = "search",
                .shortText = "Search for prospects across sources",
                .longText = "Search for prospects in two sources at once: the companies on BrixVale and an\n"
                            "outside business-to-business contact database (--source all, the default; or\n"
                            "external, or brixvale).\n"
                            "\n"
                            "The outside database lists people at companies, keyed on job title, seniority,\n"
                            "employer and employer size. Consumers, students and anyone not listed at a\n"
                            "company are absent from it, so a consumer or local-services audience\n"
                            "legitimately returns no outside matches.\n"
                            "\n"
                            "--titles and --seniorities split on commas and semicolons, so a job title that\n"
                            "contains a comma cannot be passed as one value. --company-size and --locations\n"
                            "do NOT split on commas (\"11,20\" is one range, \"Paris, France\" one location):\n"
                            "separate several values with ';' or repeat the flag. The list filters apply to\n"
                            "the outside source only; --limit and --page apply to both sources.\n"
                            "\n"
                            "Each outside person carries a source_id (apollo_...); pass it to\n"
                            "`brixvale prospects verify-email --source-id` for the verified work e-mail. A\n"
                            "last name may come back masked, with asterisks standing for letters.",
                .example = "  brixvale prospects search --query \"bakery software\"\n"
                           "  brixvale prospects search --source external --titles \"CTO,VP Engineering\" "
                           "--seniorities founder,c_suite\n"
                           "  brixvale prospects search --titles CTO --company-size \"11,20;21,50\" "
                           "--company-size 51-200\n"
                           "  brixvale prospects search --titles \"Head of Marketing\" "
                           "--locations \"Paris, France;Berlin, Germany\""},
       .tool = "search_prospects",
       .flags =
           {{.name = "query", .usage = "Free text keyword to search"},
            {.name = "source", .def = "all", .usage = "Source: all, external, or brixvale"},
            {.name = "titles",
             .kind = cli::FlagKind::StringArray,
             .usage = "Job titles, comma- or semicolon-separated; repeatable (external only)"},
            {.name = "locations",
             .kind = cli::FlagKind::StringArray,
             .usage = "Locations, semicolon-separated or repeat the flag. A comma stays INSIDE one "
                      "location, e.g. \"Paris, France\" (external only)"},
            {.name = "seniorities",
             .kind = cli::FlagKind::StringArray,
             .usage = "Seniority levels, comma- or semicolon-separated; repeatable. One of: owner, "
                      "founder, c_suite, partner, vp, head, director, manager, senior, entry, intern "
                      "(external only)"},
            {.name = "company-size",
             .kind = cli::FlagKind::StringArray,
             .usage = "Employee ranges as 11,20 or 11-20 (10001+ for no upper bound). Several "
                      "ranges: separate with ';' or repeat the flag. Does NOT split on commas "
                      "(external only)"},
            {.name = "limit",
             .kind = cli::FlagKind::Int,
             .def = "25",
             .usage = "Max results per page (1-100), applied to both sources"},
            {.name = "page", .kind = cli::FlagKind::Int, .def = "1", .usage = "Page number, applied to both sources"}},
       .build = buildProspectsSearchArgs},
      {.spec = {.use = "verify-email",
                .shortText = "Get the verified email of an external prospect (costs 0.2 credits)",
                .longText = "Get the verified work e-mail of one person from the outside source of\n"
                            "`brixvale prospects search`. Every call costs 0.2 credits, whether or not an\n"
                            "address comes back.\n"
                            "\n"
                            "Prefer --source-id: it identifies the person exactly, with no name needed. It is\n"
                            "the only workable path for a masked last name (asterisks standing for letters):\n"
                            "guessing how the surname is written costs 0.2 credits per attempt and rarely\n"
                            "matches.\n"
                            "\n"
                            "Without --source-id, pass both --first-name and the real --last-name, and at least\n"
                            "one of --domain, --linkedin-url or --organization-name.",
                .example = "  brixvale prospects verify-email --source-id apollo_64f1c2a9e8b7d30012a4c5f6\n"
                           "  brixvale prospects verify-email --first-name Jane --last-name Doe --domain "
                           "acme.com\n"
                           "  brixvale prospects verify-email --first-name Jane --last-name Doe "
                           "--linkedin-url https://www.linkedin.com/in/janedoe\n"
                           "  brixvale prospects verify-email --first-name Jane --last-name Doe "
                           "--organization-name \"Acme Inc\""},
       .tool = "verify_email",
       .flags = {{.name = "source-id",
                  .usage = "source_id of an external result from 'prospects search' (apollo_...). "
                           "Preferred: identifies the person exactly, no name needed"},
                 {.name = "first-name", .usage = "Person's first name (unless --source-id)"},
                 {.name = "last-name", .usage = "Person's real last name (unless --source-id)"},
                 {.name = "domain", .usage = "Company domain (e.g. acme.com)"},
                 {.name = "linkedin-url", .usage = "LinkedIn profile URL"},
                 {.name = "organization-name", .usage = "Company name"}},
       .build = buildProspectsVerifyEmailArgs},
  };
  // Turns both rows into subcommands of the prospects group.
  addToolCommands(prospects, rows);
}

}  // namespace

// Binds the prospects group spec to the function that fills in its subcommands.
const TopLevel kProspectsCommand{kProspectsGroup, fillProspects};

}  // namespace cmd
