// web: search the open web, and fetch pages as markdown rendered for the
// terminal (or written whole to files).
#include "cmd/web.h"

#include <cstdint>
#include <vector>

#include "client/client.h"
#include "client/redact.h"
#include "cmd/backend_paths.h"
#include "cmd/cmd.h"
#include "cmd/groups.h"
#include "cmd/tool_result.h"
#include "output/output.h"
#include "text/text.h"
#include "util/atomic_file.h"
#include "util/result.h"

namespace cmd {

namespace {

// Caps the urls one fetch call accepts; buildWebFetchArgs refuses an eleventh before any request
// is sent.
constexpr size_t kMaxFetchURLs = 10;
constexpr int64_t kDisplayChars = 20000;  // shown of one page, or shared by a batch
constexpr size_t kPreviewChars = 2000;    // shown when the page goes to a file

// ---------------------------------------------------------------- records

struct WebFetchResult {
  std::string url;
  std::string title;
  std::string content;
  // The page's full length as the server reports it; it can exceed the length of content when the
  // server cut the page.
  int64_t totalChars = 0;
  // Set by the server when it cut the page; it selects serverTruncated's note and the longer
  // truncation messages.
  bool truncated = false;
  double creditsCharged = 0;
  // Non-empty marks a failed batch row; renderWebFetchBatch prints only the url and this text for
  // it.
  std::string error;
};

struct WebFetchBatchResult {
  std::vector<WebFetchResult> results;
  // Counters as the server reports them, not recounted from results; succeeded also divides the
  // display budget.
  int64_t requested = 0;
  int64_t succeeded = 0;
  int64_t failed = 0;
  double creditsCharged = 0;
  double creditsRefunded = 0;
  std::string note;
};

// The same reader serves the top-level object of a single-url reply and each row of a batch reply.
void readPage(client::ReplyReader& r, const json::Value* obj, WebFetchResult& p) {
  p.url = r.text(obj, "url");
  p.title = r.text(obj, "title");
  p.content = r.text(obj, "content");
  p.totalChars = r.integer(obj, "total_chars");
  p.truncated = r.boolean(obj, "truncated");
  p.creditsCharged = r.number(obj, "credits_charged");
  p.error = r.text(obj, "error");
}

void readBatch(client::ReplyReader& r, const json::Value* obj, WebFetchBatchResult& b) {
  // Each record under "results" becomes a new element, in reply order; that position is the index
  // batchBlock uses to name the row's file.
  for (const json::Value* page : r.records(obj, "results")) readPage(r, page, b.results.emplace_back());
  b.requested = r.integer(obj, "requested");
  b.succeeded = r.integer(obj, "succeeded");
  b.failed = r.integer(obj, "failed");
  b.creditsCharged = r.number(obj, "credits_charged");
  b.creditsRefunded = r.number(obj, "credits_refunded");
  b.note = r.text(obj, "note");
}

// Decodes the reply to the single "url" form of the request; the batch form goes through
// decodeWebFetchBatchEnvelope.
DecodedReply<WebFetchResult> decodeWebFetchEnvelope(std::string_view body) { return decodeEnvelope(body, readPage); }

DecodedReply<WebFetchBatchResult> decodeWebFetchBatchEnvelope(std::string_view body) {
  return decodeEnvelope(body, readBatch);
}

// ---------------------------------------------------------------- arguments

json::Value buildWebSearchArgs(cli::Command& c, const Args& args) {
  // Only limit is marked Send::Given, so it is sent only when the flag was given; freshness and
  // location use the Field defaults.
  static constexpr Field kFields[] = {
      {.key = "limit", .flag = "limit", .send = Send::Given},
      {.key = "freshness", .flag = "freshness"},
      {.key = "location", .flag = "location"},
  };
  // The query comes from the first positional argument or from stdin and is trimmed, so a query of
  // blanks only is refused by require like a missing one.
  std::string query = text::trimSpace(argOrStdin(args, 0));
  json::Value obj = json::Value::object();
  obj.set("query", require(query, "query is required (positional argument or stdin)"));
  applyFields(obj, c, args, kFields);
  return obj;
}

json::Value buildWebFetchArgs(cli::Command& c, const Args& args) {
  json::Value urls = json::Value::array();
  // Each url is trimmed before require checks it, so an argument of blanks only gets the same
  // message as a missing url.
  for (const std::string& arg : args) {
    std::string url = text::trimSpace(arg);
    urls.push(require(url, "url is required"));
  }
  size_t count = urls.asArray().size();
  // Checked here as well, although the command spec already demands at least one argument.
  if (count == 0) fail("url is required");
  // For example, 11 urls fail with "too many urls (11); max 10 per call".
  if (count > kMaxFetchURLs) fail(text::sprintf("too many urls (%zu); max %zu per call", count, kMaxFetchURLs));
  json::Value obj = json::Value::object();
  // One url is sent as the scalar "url" and several as the array "urls"; runWebFetch picks the
  // single or batch decoder by the same count, so the two must stay in step.
  if (count == 1) {
    obj.set("url", std::move(urls.asArray().front()));
  } else {
    obj.set("urls", std::move(urls));
  }
  // Sent only when the flag is set; otherwise the member is absent.
  if (c.getBool("fresh")) obj.set("fresh", true);
  return obj;
}

// ---------------------------------------------------------------- rendering

// A page's address as shown: on one line, and with the runes a terminal would
// show as something else (a bidirectional override) escaped as %q does.
std::string shownAddress(std::string_view url) { return text::escapeControls(sanitizeSingleLine(url)); }

// Builds one line: the escaped address, the sanitized and quoted title, the server's total length
// and the credits charged.
std::string pageHeader(const WebFetchResult& p) {
  return "url=" + shownAddress(p.url) + " title=" + text::quote(sanitizeTerminal(p.title)) +
         " total_chars=" + std::to_string(p.totalChars) + " credits=" + text::formatFloat(p.creditsCharged);
}

// Returns empty when the server did not cut the page, so wroteLine then appends nothing; the count
// it shows is totalChars, not the returned length.
std::string serverTruncated(const WebFetchResult& p) {
  if (!p.truncated) return {};
  return text::sprintf(" [server-truncated from %lld total chars; the remainder is not retrievable]",
                       static_cast<long long>(p.totalChars));
}

// chars is a rune count from runeCount, not a byte count.
std::string wroteLine(size_t chars, const std::string& path, const WebFetchResult& p) {
  return text::sprintf("wrote %zu chars to %s", chars, path.c_str()) + serverTruncated(p);
}

// Renders one page. With out set, it writes the whole content and prints the header, the write
// line and a 2000-rune preview. Without it, it prints up to kDisplayChars runes followed by a
// note.
util::Result<std::string> renderWebFetch(const WebFetchResult& page, const std::string& out) {
  const size_t n = text::runeCount(page.content);
  const long long total = page.totalChars;
  std::string s = pageHeader(page);
  if (!out.empty()) {
    // The raw content is written to the file, and only terminal output passes through
    // sanitizeTerminal. A failed write becomes the error result, so nothing else is printed.
    if (std::string err = writeFileAtomic(out, page.content); !err.empty()) return util::Error{err};
    return s + "\n" + wroteLine(n, out, page) + "\n\n" + sanitizeTerminal(firstChars(page.content, kPreviewChars));
  }
  s += "\n\n";
  // Example: a 12000-rune page is shown whole. A 30000-rune page that the server did not cut, with
  // totalChars 30000, shows its first 20000 runes and then "[truncated at 20000/30000 chars;
  // ...]".
  if (n <= static_cast<size_t>(kDisplayChars)) return s + sanitizeTerminal(page.content);
  s += sanitizeTerminal(firstChars(page.content, kDisplayChars));
  // When the server also cut the page, the note gives the returned count n alongside the server
  // total, because --out can only recover the n runes that were returned.
  if (page.truncated) {
    return s + text::sprintf(
                   "\n\n[truncated at %lld chars for display; --out FILE gives the %zu server-returned "
                   "chars (server-truncated from %lld total)]",
                   static_cast<long long>(kDisplayChars), n, total);
  }
  return s + text::sprintf("\n\n[truncated at %lld/%lld chars; re-run with --out FILE for full content]",
                           static_cast<long long>(kDisplayChars), total);
}

// One page of a batch: its header and content cut to the budget, or, with
// --out DIR, its header and the file its content went to.
util::Result<std::string> batchBlock(const WebFetchResult& p, size_t i, const std::string& dir, int64_t budget) {
  // n counts runes, which is the same unit as the budget it is compared with.
  const size_t n = text::runeCount(p.content);
  std::string s = pageHeader(p);
  if (!dir.empty()) {
    // The file is named by batchFileName from the row index and the url, inside dir.
    std::string path = util::cleanJoin(dir, batchFileName(i, p.url));
    if (std::string err = writeFileAtomic(path, p.content); !err.empty()) return util::Error{err};
    // In directory mode the content is not printed at all, only the header and the line naming the
    // file.
    return s + "\n" + wroteLine(n, path, p);
  }
  // budget is never negative, since it is either kDisplayChars / succeeded or 0, so the cast keeps
  // its value.
  const auto b = static_cast<size_t>(budget);
  // A page within its share is printed whole; any unused share is not passed on to later pages.
  if (n <= b) return s + "\n\n" + sanitizeTerminal(p.content);
  const long long total = p.totalChars;
  if (p.truncated) {
    s += text::sprintf(
        "\n[truncated at %zu chars for display; --out DIR gives the %zu server-returned chars "
        "(server-truncated from %lld total)]",
        b, n, total);
  } else {
    s += text::sprintf("\n[truncated at %zu/%lld chars for display; re-run with --out DIR for full content]", b, total);
  }
  // Unlike renderWebFetch, the truncation note here sits between the header and the cut content.
  return s + "\n\n" + sanitizeTerminal(firstChars(p.content, b));
}

util::Result<std::string> renderWebFetchBatch(const WebFetchBatchResult& batch, const std::string& dir) {
  std::string s = text::sprintf("fetched=%lld/%lld failed=%lld credits=%s", static_cast<long long>(batch.succeeded),
                                static_cast<long long>(batch.requested), static_cast<long long>(batch.failed),
                                text::formatFloat(batch.creditsCharged).c_str());
  // The note is redacted of secrets, then flattened to one line, then quoted.
  if (!batch.note.empty()) s += " note=" + text::quote(sanitizeSingleLine(client::redactSecrets(batch.note)));
  // Example: 3 successes give 20000 / 3 = 6666 runes each (integer division). The budget is 0 when
  // writing to a directory or when none succeeded.
  const int64_t budget = dir.empty() && batch.succeeded > 0 ? kDisplayChars / batch.succeeded : 0;
  for (size_t i = 0; i < batch.results.size(); ++i) {
    const WebFetchResult& p = batch.results[i];
    s += "\n\n";
    // A failed row prints only its url and its redacted, single-line error. It keeps its index i,
    // so file numbers follow positions in the reply, not the count of successes.
    if (!p.error.empty()) {
      s += "url=" + shownAddress(p.url) + " error=" + text::quote(sanitizeSingleLine(client::redactSecrets(p.error)));
      continue;
    }
    auto block = batchBlock(p, i, dir, budget);
    // The first failed file write stops the whole rendering; files already written for earlier
    // rows stay on disk.
    if (!block) return block;
    s += *block;
  }
  return s;
}

// ---------------------------------------------------------------- handler

void runWebFetch(cli::Command& c, const Args& args) {
  client::Client cl = clientOrExit();
  json::Value arguments;
  try {
    arguments = buildWebFetchArgs(c, args);
  } catch (const BuildError& e) {
    output::PrintError(e.what());
  }
  std::string body = callToolOrExit(cl, "web_fetch", arguments);

  // The same flag names a FILE for one url and a DIR for several; the branch below decides which
  // meaning applies.
  const std::string& out = c.getString("out");
  // The choice uses args.size(), which matches the url/urls choice made in buildWebFetchArgs.
  auto text = args.size() == 1 ? renderWebFetch(recordOrExit(decodeWebFetchEnvelope(body)), out)
                               : renderWebFetchBatch(recordOrExit(decodeWebFetchBatchEnvelope(body)), out);
  // A render error means a file write failed; it is printed as an error.
  if (!text) output::PrintError(text.error());
  output::PrintResult(*text);
}

constexpr cli::CommandSpec kWebGroup{.use = "web", .shortText = "Search the web and fetch pages as markdown"};

// The figures in this help text (20000, 2000, 10) repeat kDisplayChars, kPreviewChars and
// kMaxFetchURLs and must change with them.
constexpr cli::CommandSpec kWebFetch{
    .use = "fetch <url> [url...]",
    .shortText = "Fetch pages (or PDFs) as markdown (costs 0.0011 credits per page)",
    .longText =
        "Fetch one or more pages (or PDFs) as markdown.\n\n"
        "One url prints a one-line header (url, title, total_chars, credits) and the content, cut at 20000\n"
        "characters. With --out FILE the full returned content is written to FILE and the header, the path\n"
        "and a 2000-character preview are printed.\n\n"
        "Several urls (up to 10) are fetched in one call, which counts once against the limit of 60 calls\n"
        "per hour; each page is billed 0.0011 credits. A dead link fails only its own row. The 20000-character\n"
        "display budget is shared across the pages; with --out DIR each page is written to its own file\n"
        "(01-<host>.md, 02-<host>.md, ...) and only the paths are printed.\n\n"
        "The backend keeps at most 150000 characters of a page and says so when it cut one. Pages may come\n"
        "from a shared cache; --fresh fetches them live.",
    .example =
        "  brixvale web fetch https://example.com/pricing\n"
        "  brixvale web fetch https://example.com/docs/getting-started --out notes/getting-started.md\n"
        "  brixvale web fetch https://example.com https://example.org/about https://example.net/blog\n"
        "  brixvale web fetch https://example.com/a https://example.com/b --out research/pages\n"
        "  brixvale web fetch https://example.com/changelog --fresh",
    .args = cli::minArgs(1),
};

}  // namespace

// ---------------------------------------------------------------- text rules

std::string sanitizeTerminal(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Walks the string rune by rune. A kept rune is copied from its original bytes, so valid text
  // changes only where controls are dropped.
  for (size_t i = 0; i < s.size();) {
    const size_t start = i;
    bool ok = true;
    // decodeRune advances i past what it read and clears ok when the bytes are malformed.
    char32_t r = text::decodeRune(s, i, &ok);
    if (!ok) {
      text::appendUTF8(out, 0xFFFD);
    } else if (!text::isControl(r) || r == '\n' || r == '\t') {
      out.append(s.substr(start, i - start));
    }
  }
  return out;
}

std::string sanitizeSingleLine(std::string_view s) {
  std::string out = sanitizeTerminal(s);
  // Working byte by byte is enough here, because in UTF-8 the bytes 0x0A and 0x09 occur only as
  // newline and tab themselves.
  for (char& ch : out) {
    if (ch == '\n' || ch == '\t') ch = ' ';
  }
  return out;
}

std::string_view firstChars(std::string_view s, size_t n) {
  size_t i = 0;
  // Counts runes by decodeRune's advance and stops at n runes or at the end. The result is a view
  // into s and is valid only while s's storage lives.
  for (size_t k = 0; k < n && i < s.size(); ++k) text::decodeRune(s, i);
  return s.substr(0, i);
}

namespace {

// Registers web search through the generic tool-row table, with buildWebSearchArgs building the
// arguments for "web_search". web fetch gets its own handler because it renders pages and writes
// files.
void fillWeb(cli::Command& web) {
  const ToolRow rows[] = {
      {.spec = {.use = "search [query]",
                .shortText = "Search the web — SERP-style snippets (costs 0.0022 credits per call)",
                .example = "  brixvale web search \"best pottery wheels for beginners\"\n"
                           "  brixvale web search \"ceramic glaze suppliers\" --limit 3\n"
                           "  brixvale web search \"pottery classes\" --freshness week --location \"Paris, France\"\n"
                           "  echo \"handmade mug pricing\" | brixvale web search",
                .args = cli::maxArgs(1)},
       .tool = "web_search",
       .flags =
           {{.name = "limit", .kind = cli::FlagKind::Int, .def = "5", .usage = "Max results (1-10; >10 is rejected)"},
            {.name = "freshness", .usage = "Only results from the last: day, week, month, or year"},
            {.name = "location", .usage = "Geographic targeting (e.g. \"Paris, France\")"}},
       .build = buildWebSearchArgs},
  };
  addToolCommands(asGroup(web), rows);
  addCommand(web, kWebFetch, runWebFetch,
             {
                 {.name = "fresh", .kind = cli::FlagKind::Bool, .usage = "Bypass the cache and fetch the live page(s)"},
                 {.name = "out",
                  .usage = "Write full content to FILE (one url, prints a preview) or to DIR, one file per page "
                           "(several urls)"},
             });
}

}  // namespace

// Pairs the group spec with fillWeb, which adds the subcommands.
const TopLevel kWebCommand{kWebGroup, fillWeb};

}  // namespace cmd
