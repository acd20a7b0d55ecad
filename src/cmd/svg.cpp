// `svg generate` (logo mark, icon, favicon) and `svg lockup`.
#include <sys/stat.h>

#include "client/client.h"
#include "client/redact.h"
#include "client/reply.h"
#include "client/shown.h"
#include "cmd/cmd.h"
#include "cmd/groups.h"
#include "cmd/tool_result.h"
#include "image/format.h"
#include "output/output.h"
#include "text/text.h"
#include "util/base64.h"
#include "util/file_io.h"

namespace cmd {

namespace {

// Printed after each lockup and after each generate whose summary has no "fallback" key.
constexpr std::string_view kSVGNotice =
    "⚠️  This sandbox is destroyed when the task ends. Commit the SVG to your GitHub repo\n"
    "    (git add <file> && commit) so it deploys with the site. Do NOT rely on it\n"
    "    persisting on disk.\n";
// Printed instead of kSVGNotice when the backend answered with a letter favicon and no SVG.
constexpr std::string_view kLetterNotice =
    "generation unavailable, platform letter favicon written; keep the header as typeset text; never "
    "hand-draw; a later brixvale svg generate will replace it.\n";
// Shared by the letter branch, where missing favicon data ends the run, and the derived-favicon
// branch, where it only becomes "favicon_error".
constexpr std::string_view kNoFaviconData = "backend returned no favicon data";
constexpr std::string_view kFaviconDecode = "failed to decode favicon data: ";
// Limit for --mark in bytes, checked twice in readMarkSVG: against the stat size and against the
// bytes actually read.
constexpr size_t kMaxMarkBytes = 100000;

// Decodes standard Base64 and writes it with writeFileAtomic. A decoding
// failure reads `decodeFailure` followed by the decoder's text. Returns an
// error text, or "" on success.
std::string writeBase64File(const std::string& path, std::string_view b64, std::string_view decodeFailure) {
  // A decoding failure never reaches writeFileAtomic; its own error text is passed back unchanged.
  auto data = util::base64Decode(b64);
  if (!data) return std::string(decodeFailure) + data.error();
  return writeFileAtomic(path, *data);
}

// Writes a Base64 SVG and returns its size on disk; ends the run on failure.
int64_t writeVerifiedOrExit(const std::string& path, const std::string& b64, std::string_view missing,
                            std::string_view decodeFailure, std::string_view unverified) {
  // Three steps in order: empty data, decode or write failure, then a stat of the written path;
  // each failure ends the run through PrintError.
  if (b64.empty()) output::PrintError(missing);
  if (std::string err = writeBase64File(path, b64, decodeFailure); !err.empty()) output::PrintError(err);
  auto st = util::lookUp(path);
  if (!st) output::PrintError(std::string(unverified) + st.error());
  // The size comes from the file system after the write, so the reported bytes are what is on
  // disk, not the length of the decoded buffer.
  return st->st_size;
}

// ---------------------------------------------------------------- svg generate

std::string letterFaviconPath(const std::string& flag) {
  // A non-blank --favicon-output wins and is returned untrimmed; otherwise a `src/app` directory
  // selects src/app/icon.svg, and anything else, even a missing app folder, gives app/icon.svg.
  if (!text::trimSpace(flag).empty()) return flag;
  struct stat st;
  if (stat("src/app", &st) == 0 && S_ISDIR(st.st_mode)) return "src/app/icon.svg";
  return "app/icon.svg";
}

// Paths stay on this side and are never sent to the backend; args is the JSON object passed to
// generate_svg.
struct SVGRequest {
  std::string output;
  std::string favicon;  // --favicon-output, untrimmed
  json::Value args = json::Value::object();
};

// Validates every flag before any network call, and each failed check ends the run, so a returned
// request always has a prompt, kind logo or icon, and an output path.
SVGRequest buildSVGRequestOrExit(cli::Command& c) {
  SVGRequest req;
  std::string prompt = promptFlagOrStdin(c);
  if (prompt.empty()) output::PrintError("--prompt is required (or pipe it via stdin)");
  std::string kind = trimmedFlag(c, "kind");
  if (kind != "logo" && kind != "icon") output::PrintError("--kind is required and must be logo or icon");
  req.output = c.getString("output");
  if (req.output.empty()) output::PrintError("--output is required (path to write the SVG file, e.g. public/logo.svg)");
  req.favicon = c.getString("favicon-output");
  const std::string& background = c.getString("favicon-background");
  // A favicon is only derived from a logo, and a plate colour makes sense only with a favicon
  // path.
  if (!req.favicon.empty() && kind != "logo") output::PrintError("--favicon-output requires --kind logo");
  if (!background.empty() && req.favicon.empty()) output::PrintError("--favicon-background requires --favicon-output");

  std::vector<std::string> colors;
  // Colours are parsed only when the flag was given, so an unset --colors sends no "colors" key at
  // all.
  if (c.changed("colors")) {
    colors = splitList(c.getString("colors"));
    // For example four hexes pass with --kind icon but fail with --kind logo.
    const size_t limit = kind == "logo" ? 3 : 5;
    if (colors.size() > limit)
      output::PrintError(text::sprintf("--colors for --kind %s accepts at most %zu hexes", kind.c_str(), limit));
  }
  // The plate defaults to the last colour only when there is a choice of colours.
  std::string plate = background;
  // With --colors "#1F3A5F,#F2B134", a favicon path and no --favicon-background, the plate becomes
  // "#F2B134"; a single colour leaves plate empty and "favicon_background" is not sent.
  if (plate.empty() && !req.favicon.empty() && colors.size() >= 2) plate = colors.back();

  req.args.set("prompt", prompt);
  req.args.set("kind", kind);
  // Only this flag tells the backend to derive a favicon; the favicon path itself stays local.
  if (!req.favicon.empty()) req.args.set("derive_favicon", true);
  if (!plate.empty()) req.args.set("favicon_background", plate);
  if (!colors.empty()) {
    json::Value list = json::Value::array();
    for (auto& hex : colors) list.push(std::move(hex));
    req.args.set("colors", std::move(list));
  }
  return req;
}

// Text fields hold the reply's raw strings, including Base64 payloads; source "letter" selects the
// fallback branch in applySVGResultOrExit.
struct SVGResult {
  std::string svg, favicon, warning, kind, source;
  double credits = 0;
};

// Writes what a generate_svg result carries and returns the summary.
json::Value applySVGResultOrExit(const SVGResult& r, const SVGRequest& req) {
  const std::string& favicon = r.favicon;
  // A message for a person, in the summary too: masked as every backend text shown.
  const std::string warning = client::redactSecrets(r.warning);
  json::Value summary = json::Value::object();
  summary.set("credits_charged", r.credits);
  // In the letter branch the backend sent only a favicon: --output is left untouched and the
  // summary carries "fallback" instead of "output", "bytes" and "kind".
  if (r.source == "letter") {
    std::string path = letterFaviconPath(req.favicon);
    // Here missing favicon data is fatal, unlike the derived favicon below, where it is only
    // reported.
    if (favicon.empty()) output::PrintError(kNoFaviconData);
    if (std::string err = writeBase64File(path, favicon, kFaviconDecode); !err.empty()) output::PrintError(err);
    summary.set("fallback", "letter");
    summary.set("favicon_output", path);
    return summary;
  }

  // The logo is written and checked before any favicon work, so a favicon problem never loses the
  // logo.
  int64_t bytes = writeVerifiedOrExit(req.output, r.svg, "backend returned no SVG data",
                                      "failed to decode SVG data: ", "SVG write could not be verified: ");
  summary.set("output", req.output);
  summary.set("bytes", bytes);
  summary.set("kind", r.kind);
  // Without --favicon-output the reply's favicon and warning are ignored.
  if (req.favicon.empty()) return summary;
  if (favicon.empty()) {
    // The backend's warning is preferred as the reason; kNoFaviconData is used only when no
    // warning came back.
    std::string why = warning.empty() ? std::string(kNoFaviconData) : warning;
    summary.set("favicon_error", why);
    // escapeControls shows control characters from the backend text in escaped form instead of
    // passing them to the terminal.
    output::PrintNotice("⚠️  favicon not written: " + text::escapeControls(why) + "\n");
    return summary;
  }
  if (std::string err = writeBase64File(req.favicon, favicon, kFaviconDecode); !err.empty()) output::PrintError(err);
  summary.set("favicon_output", req.favicon);
  // A favicon that arrives with a warning is recorded as a letter fallback; it is still written to
  // --favicon-output.
  if (!warning.empty()) {
    summary.set("favicon_fallback", "letter");
    output::PrintNotice("ℹ️  " + text::escapeControls(warning) +
                        ". Keep it and commit it; do not retry the logo for this and never hand-draw a favicon.\n");
  }
  return summary;
}

// Fields are read from the reply before requireSucceededOrExit, and are applied only after that
// check passes.
void runSVGGenerate(cli::Command& c, const Args&) {
  client::Client cl = clientOrExit();
  SVGRequest req = buildSVGRequestOrExit(c);
  std::string body = callToolOrExit(cl, "generate_svg", req.args);
  client::ReplyReader reply(body);
  const json::Value* result = reply.result();
  SVGResult r{
      .svg = reply.text(result, "svg_b64"),
      .favicon = reply.text(result, "favicon_svg_b64"),
      .warning = reply.text(result, "favicon_warning"),
      .kind = reply.text(result, "kind"),
      .source = reply.text(result, "source"),
      .credits = reply.number(result, "credits_charged"),
  };
  requireSucceededOrExit(reply, "SVG generation failed");
  json::Value summary = applySVGResultOrExit(r, req);
  output::PrintResult(json::encode(summary));
  // The notice is chosen by the summary's "fallback" key, which only the letter branch sets.
  output::PrintNotice(summary.find("fallback") != nullptr ? kLetterNotice : kSVGNotice);
}

// ---------------------------------------------------------------- svg lockup

// The mark file's bytes, after checks that never read a file that is not a
// small regular .svg file.
std::string readMarkSVG(const std::string& path) {
  constexpr std::string_view kUnreadable = "failed to read --mark: ";
  // Stat comes before any read, so directories and other non-regular files are rejected without
  // being opened.
  auto st = util::lookUp(path);
  if (!st) output::PrintError(std::string(kUnreadable) + st.error());
  if (!S_ISREG(st->st_mode)) output::PrintError("--mark must be a regular .svg file");
  std::string_view ext = image::extensionOf(path);
  // The extension is lowercased, so ".SVG" passes; a wrong one is shown quoted in the error.
  if (text::lower(ext) != ".svg") output::PrintError("--mark must be an .svg file (got " + text::quote(ext) + ")");
  const std::string tooLarge = text::sprintf("--mark is larger than %zu bytes", kMaxMarkBytes);
  if (static_cast<uint64_t>(st->st_size) > kMaxMarkBytes) output::PrintError(tooLarge);

  // Reading stops one byte past the limit, in case the file grew meanwhile.
  auto data = util::readFile(path, nullptr, kMaxMarkBytes + 1);
  if (!data) output::PrintError(std::string(kUnreadable) + data.error());
  // A file of exactly kMaxMarkBytes passes; reading kMaxMarkBytes + 1 bytes means it grew past the
  // limit after the stat.
  if (data->size() > kMaxMarkBytes) output::PrintError(tooLarge);

  std::string_view view = *data;
  // A UTF-8 byte order mark is skipped only in the view used for the check.
  if (text::startsWith(view, "\xEF\xBB\xBF")) view.remove_prefix(3);
  // find_first_not_of returns npos for all-whitespace content; min clamps it to size, leaving an
  // empty view that fails the check below.
  view.remove_prefix(std::min(view.find_first_not_of(" \t\r\n"), view.size()));
  // Only the start is checked, for a root <svg tag or an XML declaration; the rest of the content
  // is not validated here.
  if (!text::startsWith(view, "<svg") && !text::startsWith(view, "<?xml"))
    output::PrintError("--mark is not an SVG file");
  // Returns the file's bytes as read, byte order mark and leading whitespace included, since only
  // the view was narrowed.
  return std::move(*data);
}

void runSVGLockup(cli::Command& c, const Args&) {
  std::string font = trimmedFlag(c, "font");
  std::string ink = trimmedFlag(c, "ink");
  // The mark path is checked trimmed but used as typed; font and ink are trimmed by trimmedFlag.
  const std::string& mark = c.getString("mark");
  const std::string& path = c.getString("output");
  if (text::trimSpace(mark).empty())
    output::PrintError("--mark is required (path to the mark SVG, e.g. public/logo.svg)");
  if (font.empty()) output::PrintError("--font is required (the DESIGN.md display font family)");
  if (ink.empty()) output::PrintError("--ink is required (#RRGGBB, the DESIGN.md text color)");
  if (path.empty()) output::PrintError("--output is required (path to write the lockup, e.g. public/logo-lockup.svg)");
  // All local checks, the mark file's included, finish before a client is created, so bad input
  // never reaches the backend.
  std::string markSVG = readMarkSVG(mark);

  client::Client cl = clientOrExit();
  json::Value args = json::Value::object();
  // The mark travels as Base64 of the file's bytes as read.
  args.set("mark_svg_b64", util::base64Encode(markSVG));
  args.set("font_family", font);
  args.set("ink", ink);
  std::string body = callToolOrExit(cl, "generate_lockup", args);

  client::ReplyReader reply(body);
  const json::Value* result = reply.result();
  std::string lockup = reply.text(result, "lockup_svg_b64");
  std::string fontUsed = reply.text(result, "font_used");
  // A font fallback is not a failure; it is reported in the summary and in a notice below.
  bool fallback = reply.boolean(result, "font_fallback");
  requireSucceededOrExit(reply, "lockup rendering failed");
  int64_t bytes = writeVerifiedOrExit(path, lockup, "backend returned no lockup data",
                                      "failed to decode lockup data: ", "lockup write could not be verified: ");

  json::Value summary = json::Value::object();
  summary.set("output", path);
  summary.set("bytes", bytes);
  summary.set("font_used", fontUsed);
  summary.set("font_fallback", fallback);
  output::PrintResult(json::encode(summary));
  // The notice names both the requested family and the face actually used, shown through
  // client::shownName.
  if (fallback)
    output::PrintNotice("ℹ️  font " + font + " is not available; the name is set in " +
                        client::shownName(fontUsed) +
                        " instead. Keep it and commit it; do not retry and never draw the lockup by hand.\n");
  output::PrintNotice(kSVGNotice);
}

// ---------------------------------------------------------------- rows

constexpr cli::CommandSpec kSVGGroup{
    .use = "svg",
    .shortText = "Generate vector SVGs (logo mark, icons)",
};

constexpr cli::CommandSpec kSVGGenerate{
    .use = "generate",
    .shortText = "Generate an SVG and write it to a file (never prints the payload)",
    .longText =
        "Generate a vector SVG with the platform's model and write it to --output; the payload is never printed.\n"
        "\n"
        "--kind is required and is never guessed from the file name:\n"
        "  logo  the brand mark: one symbol with no letters, shown beside the company name set as live text\n"
        "  icon  a user-interface pictogram\n"
        "Both come back transparent and tightly cropped.\n"
        "\n"
        "For a logo, --favicon-output also writes the whole mark centred on an opaque square plate as the\n"
        "site's favicon, free of charge. Commit the files: the sandbox this runs in is discarded.",
    .example =
        "  brixvale svg generate --kind logo --prompt \"a calendar page folded into a paper plane\" "
        "--colors \"#1F3A5F,#F2B134\" --output public/logo.svg --favicon-output app/icon.svg\n"
        "  brixvale svg generate --kind icon --prompt \"a stopwatch with a check mark\" "
        "--colors \"#111111,#2E7D6B\" --output public/icons/fast.svg",
};

constexpr cli::CommandSpec kSVGLockup{
    .use = "lockup",
    .shortText = "Render the logo lockup (mark plus company name) to a file, free",
    .longText =
        "Render the horizontal logo lockup: the mark on the left, the company name on the right, converted to\n"
        "paths in the site's display font. It is free: no image model runs and no credits are charged.\n"
        "\n"
        "The backend reads the company name itself, so running this again after a rename picks up the new\n"
        "name. --font is the display font family from DESIGN.md, fetched from Google Fonts; when it is not\n"
        "available the name is set in a serif or sans face of the platform's own and the summary reports\n"
        "\"font_fallback\": true, a warning, not a failure. --ink is the site's text colour.\n"
        "Commit the file: the sandbox this runs in is discarded.",
    .example =
        "  brixvale svg lockup --mark public/logo.svg --font \"Space Grotesk\" --ink \"#1A1A1A\" "
        "--output public/logo-lockup.svg",
};

// Both subcommands take only named flags; the run functions check which ones are required.
void fillSVG(cli::Command& svg) {
  asGroup(svg);
  addCommand(svg, kSVGGenerate, runSVGGenerate,
             {
                 {.name = "prompt", .usage = "SVG description (or pipe via stdin)"},
                 {.name = "kind", .usage = "logo (brand mark, no letters) or icon (UI pictogram)"},
                 {.name = "output", .usage = "Path to write the SVG file (required)"},
                 {.name = "colors", .usage = "Optional comma-separated #RRGGBB hexes (logo max 3, icon max 5)"},
                 {.name = "favicon-output",
                  .usage = "logo only: also write the whole mark on an opaque square plate as a favicon to this path"},
                 {.name = "favicon-background",
                  .usage = "Opaque #RRGGBB plate under the derived favicon (default: last --colors hex)"},
             });
  addCommand(svg, kSVGLockup, runSVGLockup,
             {
                 {.name = "mark", .usage = "Path to the mark SVG (required, e.g. public/logo.svg)"},
                 {.name = "font", .usage = "Display font family from DESIGN.md (required, e.g. \"Space Grotesk\")"},
                 {.name = "ink", .usage = "#RRGGBB color of the name (required, the DESIGN.md text color)"},
                 {.name = "output", .usage = "Path to write the lockup SVG (required, e.g. public/logo-lockup.svg)"},
             });
}

}  // namespace

const TopLevel kSVGCommand{kSVGGroup, fillSVG};

}  // namespace cmd
