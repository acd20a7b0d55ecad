// The landing-page commands: read the section library, assemble the page
// into the working tree, re-render it with another look.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "client/client.h"
#include "client/reply.h"
#include "client/shown.h"
#include "cmd/backend_paths.h"
#include "cmd/cmd.h"
#include "cmd/groups.h"
#include "output/output.h"
#include "text/text.h"
#include "util/base64.h"
#include "util/file_io.h"

namespace cmd {

namespace {

// The "next" text that runLandingTool puts in the summary after an assemble: the steps still left
// before the page ships, since assemble writes files but never generates images or builds.
constexpr std::string_view kAssembleNext =
    "generate the images the summary names with `brixvale image generate`, then npm install && npm run "
    "landing:lint && npm run build, commit, push";
// The "next" text after a render, which only rewrites look files, so it names only linting,
// committing and pushing.
constexpr std::string_view kRenderNext = "npm run landing:lint, then commit and push";

// ---------------------------------------------------------------- arguments

/// The --variant pins as kind -> skin; a later pin for a kind wins.
util::Result<json::Value> parseVariantFlags(const std::vector<std::string>& values) {
  // Each value may hold several comma-separated items, and each item splits at its first '=' only.
  // For example "hero = window.tilted,faq=accordion.ruled" gives {"hero": "window.tilted", "faq":
  // "accordion.ruled"}, and "a=b=c" gives kind "a" with skin "b=c". An item with no '=' or an
  // empty side, such as "=x", fails the whole flag list.
  json::Value pins = json::Value::object();
  for (const std::string& value : values) {
    for (const std::string& item : splitList(value)) {
      size_t eq = item.find('=');
      std::string kind = eq == std::string::npos ? std::string() : text::trimSpace(item.substr(0, eq));
      std::string skin = eq == std::string::npos ? std::string() : text::trimSpace(item.substr(eq + 1));
      if (kind.empty() || skin.empty())
        return util::Error{"--variant expects kind=name.variant, got " + text::quote(item)};
      pins.set(std::move(kind), std::move(skin));
    }
  }
  return pins;
}

/// Copies the look flags the command defines into the arguments object.
void landingChangeFlags(cli::Command& c, json::Value& args) {
  // assemble and render define different flags, so the findFlag guard lets one routine serve both
  // and skips any flag the running command lacks. A value that is empty after trimming is left out
  // of the arguments.
  for (std::string_view name : {"atmosphere", "hero", "polarity", "recipe", "accent", "style", "rhythm"}) {
    if (c.findFlag(name) == nullptr) continue;
    if (std::string v = trimmedFlag(c, name); !v.empty()) args.set(std::string(name), std::move(v));
  }
  // A value holding only spaces is skipped. One holding only commas still sends an array, possibly
  // empty, so the backend gets the explicit list.
  for (std::string_view name : {"order", "enable"}) {
    if (c.findFlag(name) == nullptr) continue;
    const std::string& v = c.getString(name);
    if (text::trimSpace(v).empty()) continue;
    json::Value ids = json::Value::array();  // sent even when only commas were given
    for (std::string& id : splitList(v)) ids.push(std::move(id));
    args.set(std::string(name), std::move(ids));
  }
  // The integer flags are sent only when the user set them, because 0 is a meaningful index (the
  // first pair or ground) and cannot mark "unset".
  for (std::string_view name : {"faces", "ground"})
    if (c.findFlag(name) != nullptr && c.changed(name)) args.set(std::string(name), c.getInt(name));
  if (const auto& pins = c.getStrings("variant"); !pins.empty()) {
    // PrintError ends the run, which is what makes the dereference on the next line sound. An
    // empty object, for values that held no items, is not sent.
    auto variants = parseVariantFlags(pins);
    if (!variants) output::PrintError(variants.error());
    if (!variants->asObject().empty()) args.set("variants", std::move(*variants));
  }
  // reroll is only ever sent as true, and is absent otherwise.
  if (c.findFlag("reroll") != nullptr && c.getBool("reroll")) args.set("reroll", true);
}

/// The arguments of assemble and render: content.ts (ends the run with
/// `missing` when it cannot be read) and the look flags.
json::Value pageArgumentsOrExit(cli::Command& c, std::string_view missing) {
  // PrintError ends the run with `missing`, so content is always present when it is moved out
  // below.
  auto content = util::readFile("content.ts");
  if (!content) output::PrintError(missing);
  json::Value args = json::Value::object();
  // content_ts is always the first member. runLandingRender relies on this: an object of size 1
  // means no look flag was given.
  args.set("content_ts", std::move(*content));
  landingChangeFlags(c, args);
  return args;
}

bool landingJSONExists() {
  // A relative path, so the check reads the current directory. This is why both commands must be
  // run from the repository root.
  struct stat st;
  return stat("landing.json", &st) == 0;
}

// ---------------------------------------------------------------- reply

struct RenderFile {
  std::string path;
  std::string content;
  bool present = false;  // "text" or "b64" was there (an empty one counts)
  // Set whenever "text" is absent, so "text" wins when both are given. It is also set when neither
  // is present, but such entries are dropped before writing.
  bool base64 = false;
};

// The decoded result of assemble or render, as consumed by runLandingTool.
struct RenderReply {
  json::Value changed;            // null when absent
  json::Value record;             // null when absent
  std::vector<RenderFile> files;  // in ascending byte order of their paths
};

// The record as the backend's numbers read back as doubles.
bool numbersAsDoubles(json::Value& v) {
  // Walks the tree in place, turning every number into a double (3 becomes 3.0) through arrays and
  // object members. It stops and returns false at the first value that is not finite.
  if (v.isNumber()) {
    double d = v.asDouble();
    if (!std::isfinite(d)) return false;
    v = json::Value(d);
  } else if (v.isArray()) {
    for (auto& item : v.asArray())
      if (!numbersAsDoubles(item)) return false;
  } else if (v.isObject()) {
    for (auto& [key, item] : v.asObject().members)
      if (!numbersAsDoubles(item)) return false;
  }
  return true;
}

// Type mismatches are recorded on the reader rather than returned at once. Decoding goes through
// every part, and only the end check turns any recorded error into a failure.
util::Result<RenderReply> decodeRenderReply(client::ReplyReader& reply) {
  RenderReply out;
  const json::Value* result = reply.result();
  // changed stays null unless the reply holds a list of texts.
  if (auto changed = reply.texts(result, "changed")) out.changed = json::Array(changed->begin(), changed->end());
  if (const json::Value* record = reply.object(result, "record")) {
    out.record = *record;
    if (!numbersAsDoubles(out.record)) return util::Error{"number out of range in \"record\""};
  }
  if (const json::Value* files = reply.object(result, "files")) {
    const json::Object& map = files->asObject();
    for (const auto& [path, entry] : map.members) {
      // An entry that is neither an object nor null is reported, and then treated as having no
      // content: obj is null, so both lookups give nullptr and present stays false.
      if (!entry.isObject() && !entry.isNull()) reply.mismatch(path, "object", entry);
      const json::Value* obj = entry.isObject() ? &entry : nullptr;
      const std::string* text = reply.optionalText(obj, "text");
      const std::string* b64 = reply.optionalText(obj, "b64");
      RenderFile f{.path = path, .present = text != nullptr || b64 != nullptr, .base64 = text == nullptr};
      if (f.present) f.content = text != nullptr ? *text : *b64;
      out.files.push_back(std::move(f));
    }
    // Decoding kept one entry of a key written twice: it is named twice all
    // the same, which the path rules refuse.
    if (const std::string* again = map.repeatedKey()) out.files.push_back({.path = *again});
    // std::string's < compares byte by byte, which gives the ascending byte order RenderReply
    // promises. Sorting after the repeated key is appended puts the duplicate next to its twin.
    std::sort(out.files.begin(), out.files.end(),
              [](const RenderFile& a, const RenderFile& b) { return a.path < b.path; });
  }
  // Any mismatch noted above fails the whole reply, even though out was filled.
  if (!reply.error().empty()) return util::Error{reply.error()};
  return out;
}

// ---------------------------------------------------------------- files

// Every file is checked, and decoded, before the first is written: a reply
// that cannot be written whole leaves the working tree as it was. The files
// are written at their cleaned paths, which name the same files.
util::Result<int> writeLandingRenderFiles(std::vector<RenderFile> files) {
  // named keeps every path the reply listed, even those without content, so the path rules also
  // judge entries that will not be written. written holds only the entries kept.
  std::vector<std::string> named;
  for (const RenderFile& f : files) named.push_back(f.path);
  std::erase_if(files, [](const RenderFile& f) { return !f.present; });
  std::vector<std::string> written;
  for (const RenderFile& f : files) written.push_back(f.path);
  // The result is used below indexed in step with the kept files, so (*paths)[i] is where files[i]
  // goes.
  auto paths = landingWritePaths(named, written);
  if (!paths) return util::Error{paths.error()};
  // All base64 is decoded before any write. A bad encoding in the last file therefore leaves the
  // tree untouched.
  for (RenderFile& f : files) {
    if (!f.base64) continue;
    auto bytes = util::base64Decode(f.content);
    if (!bytes) return util::Error{"failed to decode " + client::maskedName(f.path) + ": " + bytes.error()};
    f.content = std::move(*bytes);
  }
  for (size_t i = 0; i < files.size(); i++) {
    // writeFileAtomic reports failure as a non-empty message. A failure here returns after the
    // earlier files were already written.
    if (std::string err = writeFileAtomic((*paths)[i], files[i].content); !err.empty()) return util::Error{err};
  }
  // The count covers only files that carried content. Path-only entries were checked but never
  // written.
  return static_cast<int>(files.size());
}

// ---------------------------------------------------------------- handlers

void runLandingTool(std::string_view tool, const json::Value& args, std::string_view next) {
  // Sends the arguments, decodes the reply, writes the files and prints a JSON summary. The decode
  // check comes first, so a malformed reply is reported as unexpected even when the call failed.
  client::Client cl = clientOrExit();
  std::string body = callToolOrExit(cl, tool, args);

  client::ReplyReader reply(body);
  auto decoded = decodeRenderReply(reply);
  if (!decoded) output::PrintError("unexpected response: " + decoded.error());
  // A failed call prints the body as received and exits with status 1, without touching the
  // working tree.
  if (!reply.success()) {
    output::PrintResult(body);
    output::Exit(1);
  }
  auto written = writeLandingRenderFiles(std::move(decoded->files));
  if (!written) output::PrintError(written.error());

  // changed and record are null when the reply lacked them. written is the count returned above.
  json::Value summary = json::Value::object();
  summary.set("changed", std::move(decoded->changed));
  summary.set("next", next);
  summary.set("record", std::move(decoded->record));
  summary.set("written", *written);
  output::PrintResult(json::encode(summary));
}

// Without --example it prints the catalog reply unchanged. With --example the backend is asked for
// a starter file for that recipe.
void runLandingCatalog(cli::Command& c, const Args&) {
  json::Value args = json::Value::object();
  std::string example = trimmedFlag(c, "example");
  if (!example.empty()) args.set("example", example);
  client::Client cl = clientOrExit();
  std::string body = callToolOrExit(cl, "landing_catalog", args);

  // A starter file is printed as the file itself; anything else as received.
  if (!example.empty()) {
    client::ReplyReader reply(body);
    std::string content = reply.text(reply.result(), "content_ts");
    // Any decode error, failed call or empty content falls back to printing the reply as received.
    if (reply.error().empty() && reply.success() && !content.empty()) {
      output::PrintRaw(content);
      return;
    }
  }
  output::PrintResult(body);
}

void runLandingAssemble(cli::Command& c, const Args&) {
  // An existing landing.json means the page is already assembled. Only --replace lets assemble
  // overwrite it.
  if (landingJSONExists() && !c.getBool("replace"))
    output::PrintError(
        "landing.json already exists: this page is assembled; use `brixvale landing render` for another look, or "
        "--replace to start over");
  json::Value args = pageArgumentsOrExit(
      c, "content.ts is missing: write it first (`brixvale landing catalog --example <recipe> > content.ts`)");
  // The check runs on the built arguments, so a flag given only as spaces counts as missing, since
  // landingChangeFlags drops it.
  for (std::string_view required : {"recipe", "atmosphere", "hero"})
    if (!args.asObject().contains(required)) output::PrintError("--" + std::string(required) + " is required");
  runLandingTool("landing_assemble", args, kAssembleNext);
}

void runLandingRender(cli::Command& c, const Args&) {
  // render only works on a page that assemble has already produced, which landing.json marks.
  if (!landingJSONExists())
    output::PrintError("no landing.json here: run this from the repo root of an assembled landing");
  json::Value args = pageArgumentsOrExit(c, "content.ts is missing: the render keeps your words, it needs the file");
  // Only content_ts is present, so no look flag, order, variant or reroll was given.
  if (args.asObject().size() == 1)
    output::PrintError("nothing to change: pass --atmosphere, --hero, --polarity, --order, --variant or --reroll");
  runLandingTool("landing_render", args, kRenderNext);
}

// ---------------------------------------------------------------- rows

constexpr cli::CommandSpec kLandingGroup{
    .use = "landing",
    .shortText = "The section library: read the catalog, assemble the landing page, re-render another look",
};

constexpr cli::CommandSpec kLandingCatalog{
    .use = "catalog",
    .shortText = "The section library: recipes, atmospheres and sections with their slots and caps (JSON)",
    .longText =
        "Print the section library as JSON: the recipes, the atmospheres with their accents, face pairs,\n"
        "grounds, drawing styles and rhythms, and every section with its slots and caps.\n"
        "\n"
        "With --example, print a starter content.ts for one recipe instead: write your words into it,\n"
        "then run `brixvale landing assemble`.",
    .example =
        "  brixvale landing catalog\n"
        "  brixvale landing catalog --example tool > content.ts",
};

constexpr cli::CommandSpec kLandingAssemble{
    .use = "assemble",
    .shortText = "Assemble the landing page from the section library and the working tree's content.ts",
    .longText =
        "Send content.ts (the page's words) and your picks to the platform's assembler and write the page it\n"
        "returns into the working tree: the source folders, landing.json, DESIGN.md, LANDING.md and the\n"
        "harness files. Run it from the repository root.\n"
        "\n"
        "Assemble never generates images. Make them with `brixvale image generate`, reference each from its\n"
        "section's media entry in content.ts, and `brixvale landing render` picks them up.\n"
        "\n"
        "An assembled page is not assembled again: use `brixvale landing render` for another look, or\n"
        "--replace to start over.",
    .example =
        "  brixvale landing assemble --recipe tool --atmosphere calm-editorial --hero statement\n"
        "  brixvale landing assemble --recipe service --atmosphere warm-craft --hero photo-field --enable "
        "faq,pricing\n"
        "  brixvale landing assemble --recipe product --atmosphere dark-instrument --hero product-window "
        "--variant hero=window.tilted --variant faq=accordion.ruled",
};

constexpr cli::CommandSpec kLandingRender{
    .use = "render",
    .shortText = "Re-render the assembled landing with another atmosphere, hero, polarity or section order (look only)",
    .longText =
        "Re-render the assembled landing page with another look: atmosphere, hero, polarity, section order,\n"
        "skins, accent, faces, ground, drawing style or band rhythm. The words in content.ts and the recipe\n"
        "stay; only the files the change touches are written back.\n"
        "\n"
        "Run it from the repository root of a company whose repository carries landing.json, then run\n"
        "npm run landing:lint, commit and push.",
    .example =
        "  brixvale landing render --atmosphere luxury-serif\n"
        "  brixvale landing render --hero product-window\n"
        "  brixvale landing render --polarity dark\n"
        "  brixvale landing render --order value,how,faq\n"
        "  brixvale landing render --variant footer=columns.quiet\n"
        "  brixvale landing render --reroll",
};

// Shared by assemble and render so both describe the atmosphere the same way.
constexpr cli::FlagSpec kAtmosphereFlag{
    .name = "atmosphere",
    .usage = "calm-editorial | clinical | loud-flat | dark-instrument | warm-craft | luxury-serif"};
constexpr cli::FlagSpec kHeroFlag{
    .name = "hero",
    .usage =
        "statement | product-window | photo-field (split for a two-door page; editorial is "
        "--variant hero=editorial.<skin>)"};

// The finer look flags, the same on assemble and render.
constexpr cli::FlagSpec kLookFlags[] = {
    {.name = "accent", .usage = "an accent family member of the atmosphere by name (see `brixvale landing catalog`)"},
    {.name = "faces", .kind = cli::FlagKind::Int, .usage = "a face pair index of the atmosphere (0 = its first pair)"},
    {.name = "ground", .kind = cli::FlagKind::Int, .usage = "a ground index of the atmosphere (0 = its first ground)"},
    {.name = "style", .usage = "the drawing style of every picture on the page, from the atmosphere's list"},
    {.name = "rhythm",
     .usage = "the section band rhythm: plain | tinted-hero | tint-thirds | close-inverted | hero-close-inverted | "
              "solid-close"},
};

// assemble alone gets recipe, enable and replace; render alone gets reroll. Because
// landingChangeFlags asks findFlag, these definitions decide which arguments each command can
// send.
void fillLanding(cli::Command& landing) {
  asGroup(landing);
  addCommand(landing, kLandingCatalog, runLandingCatalog,
             {{.name = "example",
               .usage = "print a starter content.ts for this recipe (tool | service | utility | product | two-door)"}});

  cli::Command& assemble = addCommand(
      landing, kLandingAssemble, runLandingAssemble,
      {
          {.name = "recipe", .usage = "tool | service | utility | product | two-door"},
          kAtmosphereFlag,
          kHeroFlag,
          {.name = "polarity", .usage = "light | dark (default: the atmosphere's)"},
          {.name = "enable",
           .usage =
               "comma-separated earned section ids to turn on (faq, pricing, how, showcase, value) when the documents "
               "hold the fact"},
          {.name = "order",
           .usage = "comma-separated enabled section ids in the order you want; nav, the hero and footer stay put"},
          {.name = "replace", .kind = cli::FlagKind::Bool, .usage = "overwrite an already assembled page"},
          {.name = "variant",
           .kind = cli::FlagKind::StringList,
           .usage =
               "pin a section's skin: kind=name.variant (repeatable or comma-separated); the platform rolls the rest"},
      });
  // The look flags come after the command's own flags, on both commands.
  for (const cli::FlagSpec& f : kLookFlags) assemble.addFlag(f);

  cli::Command& render = addCommand(
      landing, kLandingRender, runLandingRender,
      {
          kAtmosphereFlag,
          kHeroFlag,
          {.name = "polarity", .usage = "light | dark"},
          {.name = "order",
           .usage = "comma-separated enabled section ids in the new order; nav, the hero and footer stay put"},
      });
  for (const cli::FlagSpec& f : kLookFlags) render.addFlag(f);
  render.addFlags({
      {.name = "variant",
       .kind = cli::FlagKind::StringList,
       .usage = "pin a section's skin: kind=name.variant (repeatable or comma-separated)"},
      {.name = "reroll",
       .kind = cli::FlagKind::Bool,
       .usage = "roll the platform's skins again from the next seed (seeded pages only); the words stay"},
  });
}

}  // namespace

// Registers the landing group and its three subcommands with the top-level command list.
const TopLevel kLandingCommand{kLandingGroup, fillLanding};

}  // namespace cmd
