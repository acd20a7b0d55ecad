// `image generate`: an image from a prompt, written to a file (JPEG made here from the backend's PNG).
#include <sys/stat.h>

#include "client/client.h"
#include "client/reply.h"
#include "cmd/cmd.h"
#include "cmd/groups.h"
#include "cmd/tool_result.h"
#include "image/format.h"
#include "image/png_jpeg.h"
#include "output/output.h"
#include "text/text.h"
#include "util/base64.h"
#include "util/file_io.h"

namespace cmd {

namespace {

// A large base64 member of a reply's "result", decoded straight from the
// body's bytes: when the member is a non-empty string literal that decodes
// as it stands (no escapes), its decoded bytes, and the literal is emptied
// in `body` so that reading the rest of the reply never copies it. Nothing
// otherwise (absent, another type, escapes, bad base64, an invalid body):
// the reply is then read as it is, with the same messages.
std::optional<std::string> takeBase64Member(std::string& body, std::string_view key) {
  json::Located at = json::locate(body, {"result", key});
  if (!at.value || at.value->size() <= 2 || at.value->front() != '"') return std::nullopt;
  // A literal whose bytes are all base64 holds no escape: it is its text.
  std::string_view literal = at.value->substr(1, at.value->size() - 2);
  auto data = util::base64Decode(literal);
  if (!data) return std::nullopt;
  body.erase(static_cast<size_t>(literal.data() - body.data()), literal.size());
  return std::move(*data);
}

constexpr std::string_view kImageNotice =
    "⚠️  This sandbox is destroyed when the task ends. Commit the image to your GitHub repo\n"
    "    (git add <file> && commit) so it deploys with the site, or store it in your\n"
    "    Neon DB. Do NOT rely on it persisting on disk.\n";

// The format of the file on disk: --format when given, else the output's
// extension, else --format's default.
std::string chosenFormat(cli::Command& c, const std::string& output) {
  if (c.changed("format")) return c.getString("format");
  std::string fromExt = image::formatFromExt(output);
  return fromExt.empty() ? c.getString("format") : fromExt;
}

void runImageGenerate(cli::Command& c, const Args&) {
  client::Client cl = clientOrExit();

  std::string prompt = promptFlagOrStdin(c);
  if (prompt.empty()) output::PrintError("--prompt is required (or pipe it via stdin)");
  const std::string& path = c.getString("output");
  if (path.empty()) output::PrintError("--output is required (path to write the image file, e.g. public/hero.webp)");

  // JPEG is made locally from the backend's PNG.
  std::string chosen = chosenFormat(c, path);
  std::string requested = chosen == "jpeg" ? "png" : chosen;
  json::Value args = json::Value::object();
  args.set("prompt", prompt);
  args.set("size", c.getString("size"));
  args.set("quality", c.getString("quality"));
  args.set("output_format", requested);
  if (c.changed("compression") && requested != "png") args.set("output_compression", c.getInt("compression"));

  std::string body = callToolOrExit(cl, "generate_image", args);
  // The image is held twice at most: as base64 in the body, and decoded.
  std::optional<std::string> image = takeBase64Member(body, "b64_json");

  client::ReplyReader reply(body);
  const json::Value* result = reply.result();
  std::string b64 = reply.text(result, "b64_json");
  std::string format = reply.text(result, "output_format");
  std::string size = reply.text(result, "size");
  std::string quality = reply.text(result, "quality");
  double credits = reply.number(result, "credits_charged");
  requireSucceededOrExit(reply, "image generation failed");
  if (!image && b64.empty()) output::PrintError("backend returned no image data");

  auto data = image ? util::Result<std::string>(std::move(*image)) : util::base64Decode(b64);
  if (!data) output::PrintError("failed to decode image data: " + data.error());
  if (chosen == "jpeg" && format != "jpeg") {
    auto jpeg = image::pngToJPEG(*data, c.getInt("compression"));
    if (!jpeg) output::PrintError("failed to transcode the image to jpeg: " + jpeg.error());
    *data = std::move(*jpeg);
    format = "jpeg";
  }
  if (std::string err = writeFileAtomic(path, *data); !err.empty()) output::PrintError(err);
  auto written = util::lookUp(path);
  if (!written) output::PrintError("image write could not be verified: " + written.error());

  json::Value summary = json::Value::object();
  summary.set("bytes", static_cast<int64_t>(written->st_size));
  summary.set("credits_charged", credits);
  summary.set("format", format);
  summary.set("output", path);
  summary.set("quality", quality);
  summary.set("size", size);
  output::PrintResult(json::encode(summary));
  output::PrintNotice(kImageNotice);
}

constexpr cli::CommandSpec kImageGroup{
    .use = "image",
    .shortText = "Generate images for your site (gpt-image-2)",
};

constexpr cli::CommandSpec kImageGenerate{
    .use = "generate",
    .shortText = "Generate an image and write it to a file (never prints base64)",
    .longText =
        "Generate an image from a text prompt with gpt-image-2. The image is written to --output (the "
        "base64 is never printed, keeping it out of your context). Commit the file to git so it deploys "
        "with your site, or store it in your Neon DB — the sandbox is ephemeral.",
    .example =
        "  brixvale image generate --prompt \"sunlit pottery studio, wide shot, soft morning light\" "
        "--output public/hero.png\n"
        "  brixvale image generate --prompt \"flat illustration of a calendar with a check mark\" "
        "--size 1024x1024 --output public/feature-schedule.png\n"
        "  echo \"abstract teal and sand gradient, subtle grain\" | brixvale image generate "
        "--output public/background.png",
};

void fillImage(cli::Command& image) {
  asGroup(image);
  addCommand(image, kImageGenerate, runImageGenerate,
             {
                 {.name = "prompt", .usage = "Image description (or pipe via stdin)"},
                 {.name = "output", .usage = "Path to write the image file (required)"},
                 {.name = "size", .def = "1024x1024", .usage = "Image size: 1024x1024, 1536x1024, 1024x1536, or auto"},
                 {.name = "quality", .def = "medium", .usage = "Image quality: low or medium"},
                 {.name = "format",
                  .def = "png",
                  .usage = "Output format: png, or jpeg (transcoded locally from the API's PNG; webp coming soon)"},
                 {.name = "compression",
                  .kind = cli::FlagKind::Int,
                  .def = "80",
                  .usage = "Compression 1-100 (jpeg/webp only; ignored for png)"},
             });
}

}  // namespace

const TopLevel kImageCommand{kImageGroup, fillImage};

}  // namespace cmd
