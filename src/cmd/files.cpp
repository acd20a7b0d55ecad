// files: the input files the owner uploaded from the dashboard; `files get`
// downloads one from a short-lived signed address that is never shown.
#include "cmd/files.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>

#include "client/client.h"
#include "client/shown.h"
#include "cmd/backend_paths.h"
#include "cmd/cmd.h"
#include "cmd/groups.h"
#include "cmd/tool_result.h"
#include "http/http.h"
#include "http/url.h"
#include "output/output.h"
#include "text/text.h"
#include "util/atomic_file.h"
#include "util/result.h"

namespace cmd {

namespace {

constexpr std::chrono::seconds kDownloadTimeout{600};
constexpr int kMaxRedirects = 10;

constexpr std::string_view kWorkingCopyNotice =
    "⚠️  This is a read-only working copy. Editing it never changes the owner's file, and a\n"
    "    sandbox disk is wiped when the turn ends. Commit what belongs in the product, not the\n"
    "    owner's raw inputs: git history is permanent and shared with every collaborator the owner invites.\n";

struct DownloadResult {
  std::string path;
  int64_t sizeBytes = 0;
  std::string contentType;
  std::string url;
};

void readDownload(client::ReplyReader& r, const json::Value* obj, DownloadResult& d) {
  d.path = r.text(obj, "path");
  d.sizeBytes = r.integer(obj, "size_bytes");
  d.contentType = r.text(obj, "content_type");
  d.url = r.text(obj, "url");
}

DecodedReply<DownloadResult> decodeDownloadEnvelope(std::string_view body) {
  auto d = decodeEnvelope(body, readDownload);
  if (d.error.empty() && d.passThrough.empty() && d.record.url.empty()) d.error = "backend returned no download URL";
  return d;
}

// The destination may be the backend's name for the file.
std::string alreadyExists(const std::string& dest) {
  return client::quotedName(dest) + " already exists; pass --out to write elsewhere, or --force to replace it";
}

// Anything at the destination, a dangling symbolic link or a directory
// included, is kept unless --force is given.
std::string refuseExistingDestination(const std::string& dest, bool force) {
  struct stat st;
  if (force || ::lstat(dest.c_str(), &st) != 0) return {};
  return alreadyExists(dest);
}

std::string fileError(const util::AtomicError& e, const std::string& dest, bool force) {
  // Something appeared at the destination while the download ran.
  if (e.step == util::AtomicStep::Rename && !force && e.code == EEXIST) return alreadyExists(dest);
  return atomicWriteError(e, dest, text::quote(dest));
}

// Streams the body into a temporary file beside the destination, created
// only once the storage has answered 200, and renames it into place (over
// an existing file only with --force). A plain request: none of the
// backend's headers, no credential.
util::Result<int64_t> downloadToFile(const std::string& url, const std::string& dest, bool force) {
  const std::string failedFor = "download failed for " + text::quote(dest) + ": ";
  if (!http::isWebURL(url)) return util::Error{failedFor + "the download address is not an http or https URL"};
  http::Request req;
  req.url = url;
  req.timeout = kDownloadTimeout;
  req.maxRedirects = kMaxRedirects;

  util::AtomicOptions opts;
  opts.tempPrefix = ".brixvale-file-";
  opts.mkdirMode = 0755;
  opts.noReplace = !force;
  util::AtomicFile file;
  std::optional<util::AtomicError> fileErr;
  bool answered = false;
  long status = 0;
  int64_t bytes = 0;
  http::StreamCallbacks cb;
  cb.onHeaders = [&](long s, const http::Headers&) {
    answered = true;
    status = s;
    if (s == 200) fileErr = file.open(dest, opts);
  };
  cb.onData = [&](std::string_view chunk) {
    if (status != 200 || fileErr) return false;  // the body of a refusal is not read
    fileErr = file.write(chunk);
    bytes += static_cast<int64_t>(chunk.size());
    return !fileErr;
  };
  util::Status sent = http::performStream(req, cb);
  if (!answered) return util::Error{failedFor + redactURL(sent.error(), url)};
  if (status != 200) return util::Error{failedFor + "storage returned HTTP " + std::to_string(status)};
  if (fileErr) return util::Error{fileError(*fileErr, dest, force)};
  // The body broke off after the headers: a partial file is never kept.
  if (!sent) return util::Error{"failed to write " + text::quote(dest) + ": " + redactURL(sent.error(), url)};
  if (auto err = file.commit()) return util::Error{fileError(*err, dest, force)};
  return bytes;
}

void runFilesGet(cli::Command& c, const Args& args) {
  client::Client cl = clientOrExit();
  const std::string& path = args[0];
  if (text::trimSpace(path).empty()) output::PrintError("a file path is required (see `brixvale files list`)");

  json::Value arguments = json::Value::object();
  arguments.set("path", path);
  std::string body = callToolOrExit(cl, "download_file", arguments);
  DownloadResult res = recordOrExit(decodeDownloadEnvelope(body));

  std::string dest = c.getString("out");
  std::optional<std::string_view> namedBy;  // the backend's path, when it names the file
  if (dest.empty()) {
    dest = defaultOutPath(res.path);
    namedBy = res.path;
  }
  // Refused before anything is fetched or made; a folder's name never with
  // the advice to use --force, which could not help.
  if (auto refused = checkDownloadDestination(dest, namedBy); !refused) output::PrintError(refused.error());
  const bool force = c.getBool("force");
  if (std::string err = refuseExistingDestination(dest, force); !err.empty()) output::PrintError(err);
  auto bytes = downloadToFile(res.url, dest, force);
  if (!bytes) output::PrintError(bytes.error());

  json::Value summary = json::Value::object();
  summary.set("bytes", *bytes);
  summary.set("content_type", res.contentType);
  summary.set("out", dest);
  summary.set("path", res.path);
  output::PrintResult(json::encode(summary));
  output::PrintNotice(kWorkingCopyNotice);
}

constexpr cli::CommandSpec kFilesGroup{
    .use = "files",
    .shortText = "List and download the files the owner uploaded from the dashboard",
    .longText =
        "The owner attaches input files (briefs, brand assets, photos, spreadsheets) to the company from the\n"
        "dashboard. `files list` always shows the current set, including files uploaded after your sandbox\n"
        "started, which are missing from the sandbox's read-only copy in /home/worker/files. `files get` copies\n"
        "one of them to disk.\n\n"
        "The store is input-only: nothing here uploads, renames or deletes, and a local change never reaches\n"
        "the owner.",
};

constexpr cli::CommandSpec kFilesList{
    .use = "list",
    .shortText = "List the owner's uploaded files (paths, sizes, types)",
    .example = "  brixvale files list",
};

constexpr cli::CommandSpec kFilesGet{
    .use = "get <path>",
    .shortText = "Download one uploaded file to disk (never prints the download URL)",
    .longText =
        "Download one uploaded file, addressed by its exact path from `brixvale files list`, and write its\n"
        "bytes to --out (default: the file's name in the current directory). The short-lived download\n"
        "address is never printed. An existing destination is never replaced unless --force is given.\n"
        "Quote paths that contain spaces.",
    .example =
        "  brixvale files get photos/storefront.jpg\n"
        "  brixvale files get photos/storefront.jpg --out public/images/storefront.jpg\n"
        "  brixvale files get \"briefs/Brand guide 2026.pdf\" --out /tmp/brand-guide.pdf",
    .args = cli::exactArgs(1),
};

}  // namespace

std::string redactURL(std::string_view text, std::string_view url) {
  std::string out(text);
  if (url.empty()) return out;
  constexpr std::string_view kMask = "<download url>";
  for (size_t at = out.find(url); at != std::string::npos; at = out.find(url, at + kMask.size())) {
    out.replace(at, url.size(), kMask);
  }
  return out;
}

namespace {

void fillFiles(cli::Command& files) {
  asGroup(files);
  const ToolRow rows[] = {{.spec = kFilesList, .tool = "list_files"}};
  addToolCommands(files, rows);
  addCommand(files, kFilesGet, runFilesGet,
             {
                 {.name = "out", .usage = "Where to write the file (default: its name in the current directory)"},
                 {.name = "force",
                  .kind = cli::FlagKind::Bool,
                  .usage = "Replace the destination if it already exists (default: refuse)"},
             });
}

}  // namespace

const TopLevel kFilesCommand{kFilesGroup, fillFiles};

}  // namespace cmd
