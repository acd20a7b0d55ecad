// ads: read and steer the company's Meta (Facebook/Instagram) ads.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "cmd/cmd.h"
#include "cmd/groups.h"
#include "text/text.h"

namespace cmd {
namespace {

// The values --cta accepts, in the order help and errors list them.
constexpr std::string_view kCallToActionTypes[] = {
    "LEARN_MORE", "SHOP_NOW", "SIGN_UP", "GET_OFFER", "CONTACT_US", "BOOK_TRAVEL",
};

// Builds the list once, on first use, joined with ", " in array order ("LEARN_MORE, SHOP_NOW, …").
// The same text serves the --cta usage and the error in buildAdsRegenerate, so both always name
// the same values.
const std::string& callToActionList() {
  static const std::string list = [] {
    std::string s;
    for (std::string_view v : kCallToActionTypes) {
      if (!s.empty()) s += ", ";
      s += v;
    }
    return s;
  }();
  return list;
}

// The returned view points into a function-local static string, so it stays valid for the rest of
// the program; a view of a temporary concatenation would dangle.
std::string_view ctaUsage() {
  static const std::string usage =
      "Own copy: the button, one of " + callToActionList() + " (with --headline and --text)";
  return usage;
}

// True for an empty text and for one of white space only, as text::trimSpace judges white space.
bool isBlank(std::string_view s) { return text::trimSpace(s).empty(); }

// ASCII only: bytes outside 'a'..'z', UTF-8 bytes included, pass through unchanged, so "de"
// becomes "DE" and "Ü" stays as it is.
std::string upper(std::string s) {
  for (char& ch : s) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return s;
}

// The space and the control characters '\t' through '\r' (9 to 13), the set C isspace gives in the
// "C" locale, but without consulting a locale.
bool isSpace(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

// A plain decimal number (optional sign, fraction and exponent) that is
// finite and representable; hexadecimal forms, infinities and NaN are not.
std::optional<double> parseDecimal(std::string_view s) {
  // Drops one leading '+' only when no second sign follows it, so "+5" reads as "5". "+-5", "++5"
  // and a lone "+" keep the '+', find no digits and are refused.
  if (s.size() >= 2 && s[0] == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  size_t i = 0;
  auto digits = [&] {
    size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++;
    return i - from;
  };
  if (i < s.size() && s[i] == '-') i++;
  // Digits before and after the point count together, so "5." and ".5" are accepted but "." and
  // "-" are not.
  size_t mantissa = digits();
  if (i < s.size() && s[i] == '.') {
    i++;
    mantissa += digits();
  }
  if (mantissa == 0) return std::nullopt;
  // An exponent needs at least one digit after its optional sign: "1e" and "1e+" are refused.
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    i++;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
    if (digits() == 0) return std::nullopt;
  }
  // Anything left over is refused. This covers "0x10" (stops at 'x'), "inf", "nan", inner blanks
  // and text after the number.
  if (i != s.size()) return std::nullopt;
  // strtod reads that form alike in the "C" locale the program keeps.
  errno = 0;
  // The copy gives strtod the NUL-terminated text that a string_view does not promise.
  double v = std::strtod(std::string(s).c_str(), nullptr);
  // Only an underflow to exactly zero is refused, as with "1e-400". "0" and "0e5" leave errno at 0
  // and are accepted as zero.
  bool underflowed = errno == ERANGE && v == 0;
  // An overflow such as "1e400" comes back infinite and is refused here.
  if (!std::isfinite(v) || underflowed) return std::nullopt;
  return v;
}

// A missing or blank --reason yields a default json::Value rather than an object. A non-blank
// reason is sent as typed, surrounding blanks included.
json::Value buildAdsPause(cli::Command& c, const Args&) {
  const std::string& reason = c.getString("reason");
  if (isBlank(reason)) return {};
  json::Value obj = json::Value::object();
  obj.set("reason", reason);
  return obj;
}

// Trims the argument and drops one leading '$': " $12.50 " reads as 12.5. "$$5" keeps a '$' and
// fails. The amount is checked before --reason, so a bad amount is reported first.
json::Value buildAdsBudget(cli::Command& c, const Args& args) {
  const std::string trimmed = text::trimSpace(args.at(0));
  std::string_view amount = trimmed;
  if (!amount.empty() && amount.front() == '$') amount.remove_prefix(1);
  std::optional<double> usd = parseDecimal(amount);
  if (!usd) {
    fail("budget must be a number of US dollars per day (0 pauses), got " + text::quote(args.at(0)));
  }
  // "-3" fails here, while "-0" parses to negative zero, which is not below 0, and passes.
  if (*usd < 0) fail("budget must be 0 (pause) or a positive amount");
  const std::string& reason = c.getString("reason");
  if (isBlank(reason)) {
    // Only blankness is checked; the reason itself is sent untrimmed.
    fail("--reason is required: one plain sentence the owner reads on the card in the chat");
  }
  json::Value obj = json::Value::object();
  obj.set("daily_cap_usd", *usd);
  obj.set("reason", reason);
  return obj;
}

// Comma-separated items, each of words separated by white space; upper-cased,
// repeats dropped, in first-seen order. An empty item (an empty text, a
// doubled or trailing comma) is refused.
json::Value parseAdsCountries(std::string_view list) {
  // kept reads the same array that codes.push grows, so the duplicate test sees every code pushed
  // so far. That test scans linearly, so n distinct codes cost on the order of n² comparisons.
  json::Value codes = json::Value::array();
  const json::Array& kept = codes.asArray();
  size_t start = 0;
  while (true) {
    // find returns npos when no comma is left; clamping to the size lets the last item run to the
    // end of the text.
    const size_t comma = std::min(list.find(',', start), list.size());
    const std::string_view item = list.substr(start, comma - start);
    bool empty = true;
    for (size_t i = 0; i < item.size();) {
      if (isSpace(item[i])) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < item.size() && !isSpace(item[j])) ++j;
      // Traced: " us, ca us ,US" gives the items " us", " ca us " and "US". These yield US, then
      // CA, then US and US again, which are dropped, so the result is ["US","CA"].
      std::string code = upper(std::string(item.substr(i, j - i)));
      if (std::none_of(kept.begin(), kept.end(), [&](const json::Value& v) { return v.asString() == code; })) {
        codes.push(std::move(code));
      }
      empty = false;
      i = j;
    }
    // "", "US,,CA" and "US," each fail here, on their first, second and last item.
    if (empty) fail("--countries has an empty item in " + text::quote(list) + ": pass codes like US,CA");
    if (comma == list.size()) return codes;
    start = comma + 1;
  }
}

// Flags are read through trimmedFlag. --cta is also upper-cased, so "shop_now" matches SHOP_NOW.
// --countries is parsed only when given, so an explicit empty value fails instead of being
// ignored.
json::Value buildAdsRegenerate(cli::Command& c, const Args&) {
  const std::string brief = trimmedFlag(c, "brief");
  const bool keepImage = c.getBool("keep-image");
  const bool keepCopy = c.getBool("keep-copy");
  const std::string headline = trimmedFlag(c, "headline");
  const std::string body = trimmedFlag(c, "text");
  const std::string cta = upper(trimmedFlag(c, "cta"));
  std::optional<json::Value> countries;
  if (c.changed("countries")) countries = parseAdsCountries(c.getString("countries"));
  const bool propose = c.getBool("propose");
  const std::string reason = trimmedFlag(c, "reason");

  // Any one of the three makes this own copy; the block further down then demands all three.
  const bool ownCopy = !headline.empty() || !body.empty() || !cta.empty();
  // The checks run in this order, so when several rules break, the first failing one gives the
  // message. Together they leave --propose with nothing but --countries and an optional --reason.
  if (propose && !countries) fail("--propose needs --countries: it proposes a move to those countries");
  if (!reason.empty() && !propose) {
    fail("--reason goes with --propose: it is the sentence the owner reads on the proposal card");
  }
  if (propose && (!brief.empty() || keepImage || keepCopy || ownCopy)) {
    fail(
        "--propose only moves the ad to new countries (copy and image kept): pass --reason, not --brief, "
        "--keep-image, --keep-copy or own copy");
  }
  // Both keep switches together mean changing nothing, which is accepted only as a pure move to
  // new countries.
  if (keepImage && keepCopy && !countries) {
    fail(
        "pass either --keep-image or --keep-copy, not both (both together only with --countries, to move "
        "the ad without changing it)");
  }
  if (ownCopy) {
    if (headline.empty() || body.empty() || cta.empty()) {
      fail("own copy needs all three of --headline, --text and --cta");
    }
    if (!brief.empty()) fail("pass either --brief or your own copy (--headline, --text, --cta), not both");
    if (keepCopy) fail("--keep-copy keeps the current copy, so it cannot go with your own copy");
    // Checked against the upper-cased value, so the lower-case spellings of the six types are
    // accepted too.
    if (std::find(std::begin(kCallToActionTypes), std::end(kCallToActionTypes), cta) == std::end(kCallToActionTypes)) {
      fail("--cta must be one of " + callToActionList());
    }
  }

  // Each key is set only when its flag carries something, and false switches are left out. A
  // reason reaches the object only under --propose, and the earlier check refuses it otherwise.
  json::Value obj = json::Value::object();
  if (!brief.empty()) obj.set("brief", brief);
  if (keepImage) obj.set("keep_image", true);
  if (keepCopy) obj.set("keep_copy", true);
  if (ownCopy) {
    obj.set("headline", headline);
    obj.set("primary_text", body);
    obj.set("cta_type", cta);
  }
  // Moved rather than copied: countries is not read again.
  if (countries) obj.set("countries", std::move(*countries));
  if (propose) {
    obj.set("propose", true);
    if (!reason.empty()) obj.set("reason", reason);
  }
  return obj;
}

// These texts are help only. The $3 to $150 range they state is not checked in buildAdsBudget,
// which refuses only negative amounts.
constexpr std::string_view kAdsLong =
    "Read and steer this company's Meta (Facebook/Instagram) ads.\n"
    "\n"
    "Lowering the daily budget or pausing applies at once. Raising it, turning ads back on after a\n"
    "pause included, only files a proposal the owner confirms on a card in the chat; the owner's\n"
    "budget range is $3 to $150 per day. Every new take on the ad that a model makes costs the owner\n"
    "credits when it lands. Only a chat the owner started may change the ads: a scheduled run may\n"
    "read, suggest and file proposals (on a scheduled turn only `regenerate --countries --propose`\n"
    "is accepted).";

constexpr std::string_view kBudgetLong =
    "Set the daily ad budget in US dollars: a plain number, or a leading \"$\" in single quotes\n"
    "('$12.50'). Bare or in double quotes, the shell reads \"$\" and the digits after it as a\n"
    "positional parameter and sends its value in their place: bash reads $1, so $12.50 is sent as\n"
    "2.50 when $1 is empty and as 92.50 after `set -- 9`; zsh reads $12 and sends its value followed\n"
    "by .50. Single quotes pass the text as typed.\n"
    "\n"
    "Moving it down, or to 0 to pause, applies at once. Moving it up, turning ads back on after a\n"
    "pause included, files a proposal the owner confirms on a card in the chat; the owner's range is\n"
    "$3 to $150 per day. The output says which of the two happened. --reason is the sentence the\n"
    "owner reads on that card.\n"
    "\n"
    "A budget needs an existing ad: make the first one with `brixvale ads regenerate`.";

// The 600-character limit on --brief is stated here, but buildAdsRegenerate does not measure it.
constexpr std::string_view kRegenerateLong =
    "Make a new take on the ad. It arrives about two minutes later and replaces the live ad once\n"
    "approved; the old ad keeps running meanwhile (`brixvale ads list` shows pending_countries while\n"
    "a move is under way). With no ad yet, this makes the first one, at a budget of $0 per day.\n"
    "Every take a model makes costs the owner credits when it lands; the output carries the estimate.\n"
    "\n"
    "  no flags                      regenerate the whole ad, image and copy\n"
    "  --brief                       the owner's direction for the take (at most 600 characters)\n"
    "  --keep-image                  keep the current image, new copy (needs a live ad)\n"
    "  --keep-copy                   keep the current copy, new image (needs a live ad)\n"
    "  --headline --text --cta       your own copy, sent verbatim: no model, no take to pay for;\n"
    "                                may go with --keep-image, never with --brief or --keep-copy\n"
    "  --countries                   move the ad to these countries; combines with the flags above\n"
    "  --countries --keep-image --keep-copy\n"
    "                                only move the ad, changing nothing else\n"
    "  --countries --propose         file a proposal the owner confirms in the chat instead of\n"
    "                                moving the ad (--reason: the sentence on the card); the only\n"
    "                                form a scheduled run may use\n"
    "\n"
    "--brief, --keep-image, --keep-copy and --countries combine freely, except both keep switches\n"
    "without --countries.";

constexpr cli::CommandSpec kAdsGroup{
    .use = "ads",
    .shortText = "Read and steer this company's Meta (Facebook/Instagram) ads",
    .longText = kAdsLong,
};

// Each row pairs a subcommand spec with a tool name and, where needed, its flags and a build
// function that turns flags and arguments into the JSON it sends. list and insights have no build
// function. insights maps its single positional argument (pos 0) to the key campaign_local_id,
// with Send::Always.
void fillAds(cli::Command& group) {
  const ToolRow rows[] = {
      {.spec = {.use = "list", .shortText = "List this company's Meta Ads campaigns"}, .tool = "list_meta_campaigns"},
      {.spec = {.use = "insights <campaign-local-id>",
                .shortText = "Show performance metrics for one campaign",
                .args = cli::exactArgs(1)},
       .tool = "get_meta_campaign_insights",
       .fields = {{.key = "campaign_local_id", .send = Send::Always, .pos = 0}}},
      {.spec = {.use = "pause",
                .shortText = "Pause this business's ads (the same as `budget 0`)",
                .longText = "Set the daily ad budget to $0, stopping delivery. The same as `brixvale ads "
                            "budget 0`. Unused prepaid budget stays reserved. Turning ads back on is a move "
                            "up, so it is a proposal the owner confirms on a card in the chat.",
                .example = "  brixvale ads pause --reason \"Sold out until the next batch ships on "
                           "Friday.\""},
       .tool = "pause_meta_ads",
       .flags = {{.name = "reason", .usage = "One plain sentence the owner reads on the record card (optional)"}},
       .build = buildAdsPause},
      {.spec = {.use = "budget <usd> --reason <why>",
                .shortText = "Move the daily ad budget: down or 0 applies now, up is a proposal the owner "
                             "confirms",
                .longText = kBudgetLong,
                .example = "  brixvale ads budget 0 --reason \"Pausing while the checkout bug is fixed.\"\n"
                           "  brixvale ads budget 5 --reason 'Clicks cost too much at $10; testing a "
                           "smaller daily spend.'\n"
                           "  brixvale ads budget 20 --reason \"Last week's ads paid for themselves "
                           "twice over.\"   # above today's budget: a proposal",
                .args = cli::exactArgs(1)},
       .tool = "set_meta_ads_budget",
       .flags = {{.name = "reason",
                  .usage = "One plain sentence the owner reads on the card: why this amount (required)"}},
       .build = buildAdsBudget},
      {.spec = {.use = "regenerate",
                .shortText = "Make a new take on the ad, with the owner's direction",
                .longText = kRegenerateLong,
                .example = "  brixvale ads regenerate\n"
                           "  brixvale ads regenerate --brief \"Show the bread fresh out of the oven, warm morning "
                           "light\"\n"
                           "  brixvale ads regenerate --keep-image --brief \"Lead with free local delivery\"\n"
                           "  brixvale ads regenerate --keep-copy\n"
                           "  brixvale ads regenerate --headline \"Fresh sourdough, delivered\" --text \"Baked "
                           "at dawn, at your door by nine.\" --cta SHOP_NOW\n"
                           "  brixvale ads regenerate --headline \"Fresh sourdough, delivered\" --text \"Baked "
                           "at dawn, at your door by nine.\" --cta SHOP_NOW --keep-image\n"
                           "  brixvale ads regenerate --countries US,CA --brief \"Speak to North American "
                           "home bakers\"\n"
                           "  brixvale ads regenerate --countries \"de at ch\" --keep-image --keep-copy\n"
                           "  brixvale ads regenerate --countries GB,IE --propose --reason \"Most of last "
                           "month's orders came from the UK and Ireland.\""},
       .tool = "regenerate_meta_ad",
       .flags = {{.name = "brief", .usage = "The owner's direction for this take, in plain words (max 600 chars)"},
                 {.name = "keep-image",
                  .kind = cli::FlagKind::Bool,
                  .usage = "Keep the current image; only the copy changes (needs a live ad)"},
                 {.name = "keep-copy",
                  .kind = cli::FlagKind::Bool,
                  .usage = "Keep the current copy; only the image changes (needs a live ad)"},
                 {.name = "headline", .usage = "Own copy: the headline, sent verbatim (with --text and --cta)"},
                 {.name = "text", .usage = "Own copy: the body text, sent verbatim (with --headline and --cta)"},
                 {.name = "cta", .usage = ctaUsage()},
                 {.name = "countries",
                  .usage = "Move the ad to these ISO country codes, comma or space separated (e.g. US,CA)"},
                 {.name = "propose",
                  .kind = cli::FlagKind::Bool,
                  .usage = "With --countries: file a proposal the owner confirms in the chat instead of "
                           "moving the ad"},
                 {.name = "reason",
                  .usage = "With --propose: one plain sentence the owner reads on the card (why these "
                           "countries)"}},
       .build = buildAdsRegenerate},
  };
  addToolCommands(asGroup(group), rows);
}

}  // namespace

// Pairs the group's spec with fillAds, which fills in its subcommands.
const TopLevel kAdsCommand{kAdsGroup, fillAds};

}  // namespace cmd
