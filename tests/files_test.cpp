// `files list` and `files get` end to end: the fake backend answers the
// tool call and serves the download on the same port.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cmd/files.h"
#include "json/json.h"
#include "support/harness.h"
#include "text/text.h"

using bvtest::CLI;
using bvtest::FakeBackend;
using bvtest::Reply;

namespace {

// Written to standard error after a successful download; DownloadsToTheDefaultName expects it
// there word for word.
constexpr const char* kNotice =
    "⚠️  This is a read-only working copy. Editing it never changes the owner's file, and a\n"
    "    sandbox disk is wiped when the turn ends. Commit what belongs in the product, not the\n"
    "    owner's raw inputs: git history is permanent and shared with every collaborator the owner invites.\n";

// The signed query of each download address. Its value must appear in neither output stream, which
// expectNoSecret checks by searching for it.
constexpr const char* kSecret = "sig=S3CRET";
constexpr const char* kStorage = "/storage/b/photo.jpg";
// Holds an embedded zero byte, so photoBytes takes sizeof minus the terminator rather than
// stopping at the first zero: 20 bytes in all.
constexpr char kPhoto[] = "\xff\xd8 jpeg bytes \x00\x01 end";

std::string photoBytes() { return std::string(kPhoto, sizeof kPhoto - 1); }

// The reply of download_file for a stored path and a download address.
std::string downloadReply(const std::string& path, const std::string& url, const std::string& type = "image/jpeg") {
  // size_bytes is fixed at 20, the length of photoBytes. The printed summary counts the bytes
  // actually written, as SummaryEscapesHTMLCharacters shows with 2 for "hi".
  json::Value result = json::Value::object();
  result.set("path", path);
  result.set("size_bytes", 20);
  result.set("content_type", type);
  result.set("url", url);
  json::Value env = json::Value::object();
  env.set("success", true);
  env.set("result", std::move(result));
  return json::encode(env);
}

// Points at the fake backend itself, so the storage GET reaches the same server that answered the
// tool call, with kSecret as the query.
std::string signedURL(const FakeBackend& backend, const std::string& path = kStorage) {
  return backend.url() + path + "?" + kSecret;
}

// The one-line JSON printed on success: the bytes written, the backend's content type, the
// destination as given and the backend's stored path.
std::string summary(int bytes, const std::string& type, const std::string& out, const std::string& path) {
  json::Value s = json::Value::object();
  s.set("bytes", bytes);
  s.set("content_type", type);
  s.set("out", out);
  s.set("path", path);
  return json::encode(s) + "\n";
}

// Nothing but the named entries is left in the directory (no temporary files).
void expectOnly(const std::string& dir, const std::vector<std::string>& names) {
  // An empty list asserts that a failure left no file, no temporary file and no parent directory
  // it created.
  EXPECT_EQ(bvtest::listDir(dir), names) << dir;
}

// Both streams are searched, so a download address echoed in an error or a debug line would be
// caught.
void expectNoSecret(const bvtest::Result& r) {
  EXPECT_EQ(r.out.find("S3CRET"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("S3CRET"), std::string::npos) << r.err;
}

// The storage request carries nothing of the backend's: no credential, no
// company, no client headers.
void expectPlainRequest(const bvtest::Request& req) {
  // The query must equal kSecret exactly, so the signed address is used unchanged. Each header is
  // checked with rfind(prefix, 0), which tests "starts with", against the backend's own header
  // names.
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.query, kSecret);
  for (const auto& [name, value] : req.headers) {
    EXPECT_NE(name, "authorization");
    EXPECT_EQ(name.rfind("brixvale-", 0), std::string::npos) << name;
    EXPECT_EQ(name.rfind("x-brixvale", 0), std::string::npos) << name;
  }
}

// The extra "ignored" argument never reaches the tool, whose arguments stay "{}". The reply is
// printed verbatim either way; success false only turns the exit status to 1.
TEST(FilesList, SendsNoArgumentsAndPrintsTheReply) {
  struct Case {
    std::string body;
    int status;
  };
  const Case cases[] = {
      {R"({"success":true,"result":{"files":[{"path":"a.txt","size_bytes":3}]}})", 0},
      {R"({"success":false,"error":"no files"})", 1},
  };
  for (const Case& c : cases) {
    FakeBackend backend;
    backend.onTool("list_files", c.body);
    CLI cli(&backend);
    auto r = cli.run({"files", "list", "ignored"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.body + "\n");
    EXPECT_EQ(backend.only().toolArgs(), "{}");
  }
}

TEST(FilesGet, DownloadsToTheDefaultName) {
  struct Case {
    std::string storedPath;  // the backend's "path"
    std::string wantOut;
  };
  // The default name is the stored path's last component, with a trailing slash dropped ("briefs/"
  // gives briefs). "/", "" and "a/." have no usable component and give "download".
  const Case cases[] = {
      {"photos/beach.jpg", "beach.jpg"},
      {"briefs/", "briefs"},
      {"/", "download"},
      {"", "download"},
      {"a/.", "download"},
  };
  for (const Case& c : cases) {
    FakeBackend backend;
    backend.onTool("download_file", downloadReply(c.storedPath, signedURL(backend)));
    backend.on("GET", kStorage, Reply{200, photoBytes(), {}, "image/jpeg"});
    CLI cli(&backend);
    // The argument goes out as typed; the name comes from the backend's path.
    auto r = cli.run({"files", "get", "  Photos/Beach.JPG "});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, summary(20, "image/jpeg", c.wantOut, c.storedPath));
    EXPECT_EQ(r.err, kNotice);
    expectNoSecret(r);
    auto reqs = backend.requests();
    // Exactly two requests: the tool call, then the plain storage GET.
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].toolArgs(), R"({"path":"  Photos/Beach.JPG "})");
    expectPlainRequest(reqs[1]);
    EXPECT_EQ(bvtest::readFile(cli.cwd() + "/" + c.wantOut), photoBytes());
    // The saved file is readable by its owner only, whatever the storage reply says.
    EXPECT_EQ(bvtest::fileMode(cli.cwd() + "/" + c.wantOut), 0600);
    expectOnly(cli.cwd(), {c.wantOut});
  }
}

TEST(FilesGet, SummaryEscapesHTMLCharacters) {
  FakeBackend backend;
  backend.onTool("download_file", downloadReply("Q&A.txt", signedURL(backend), "text/plain"));
  backend.on("GET", kStorage, Reply{200, "hi", {}, "text/plain"});
  CLI cli(&backend);
  auto r = cli.run({"files", "get", "Q&A.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, R"({"bytes":2,"content_type":"text/plain","out":"Q\u0026A.txt","path":"Q\u0026A.txt"})"
                   "\n");
}

// Three requests: the tool call carrying the bearer token, the storage 302 and the redirect
// target. Neither storage request carries the credential or the company header. The parent
// directories of --out are created.
TEST(FilesGet, FollowsRedirectsWithoutCredentials) {
  FakeBackend backend;
  backend.onTool("download_file", downloadReply("photos/a.jpg", signedURL(backend)));
  backend.on("GET", kStorage, Reply{302, "", {{"Location", backend.url() + "/storage/real.jpg?other=1"}}});
  backend.on("GET", "/storage/real.jpg", Reply{200, photoBytes(), {}, "image/jpeg"});
  CLI cli(&backend);
  auto r = cli.run({"files", "get", "photos/a.jpg", "--out", "sub/dir/a.jpg"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, summary(20, "image/jpeg", "sub/dir/a.jpg", "photos/a.jpg"));
  EXPECT_EQ(bvtest::readFile(cli.cwd() + "/sub/dir/a.jpg"), photoBytes());
  expectOnly(cli.cwd() + "/sub/dir", {"a.jpg"});
  auto reqs = backend.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].header("authorization"), "Bearer bxv_u_testtoken");  // the tool call has it
  for (size_t i = 1; i < reqs.size(); ++i) {
    EXPECT_FALSE(reqs[i].hasHeader("authorization")) << reqs[i].path;
    EXPECT_FALSE(reqs[i].hasHeader("brixvale-company")) << reqs[i].path;
  }
  // The redirect's own query is used, not the original signed one.
  EXPECT_EQ(reqs[2].query, "other=1");
}

TEST(FilesGet, RefusesAddressesOtherThanHTTP) {
  struct Case {
    std::string url;        // the backend's address; %B is the backend's base URL
    std::string wantCause;  // after "download failed for \"a.txt\": "
  };
  // The first three addresses are refused before any request, for their scheme or for being
  // relative. The last passes the check, and its 302 to a file address is refused.
  const Case cases[] = {
      {"file:///etc/passwd", "the download address is not an http or https URL"},
      {"ftp://127.0.0.1/a.txt", "the download address is not an http or https URL"},
      {"/relative/a.txt", "the download address is not an http or https URL"},
      {"%B/storage/hop", "refused a redirect to a URL that is not http or https"},
  };
  for (const Case& c : cases) {
    FakeBackend backend;
    std::string url = c.url;
    if (url.rfind("%B", 0) == 0) {
      url = backend.url() + url.substr(2) + "?" + kSecret;
      backend.on("GET", "/storage/hop", Reply{302, "", {{"Location", "file:///etc/passwd"}}});
    }
    backend.onTool("download_file", downloadReply("a.txt", url));
    CLI cli(&backend);
    auto r = cli.run({"files", "get", "a.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Only the error's start is compared; the rest may vary, but it must still hold no secret.
    EXPECT_EQ(r.err.rfind(R"({"error":"download failed for \"a.txt\": )" + c.wantCause, 0), 0u) << r.err;
    expectNoSecret(r);
    expectOnly(cli.cwd(), {});
  }
}

TEST(FilesGet, StorageRefusalWritesNothing) {
  // Each refusal is reported with its status and the --out name. "new/dir" is never created, so
  // parent directories are made only after storage answers well.
  for (int status : {403, 404, 500}) {
    FakeBackend backend;
    backend.onTool("download_file", downloadReply("a.txt", signedURL(backend)));
    backend.on("GET", kStorage, Reply{status, "<Error>denied</Error>", {}, "application/xml"});
    CLI cli(&backend);
    auto r = cli.run({"files", "get", "a.txt", "--out", "new/dir/a.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, bvtest::errorLine("download failed for \"new/dir/a.txt\": storage returned HTTP " +
                                       std::to_string(status)));
    expectOnly(cli.cwd(), {});  // not even the directory
  }
}

TEST(FilesGet, BodyCutShortIsAnError) {
  FakeBackend backend;
  backend.onTool("download_file", downloadReply("a.txt", signedURL(backend)));
  Reply cut{200, "only the first part", {}, "text/plain"};
  // Storage announces 1000 bytes but sends fewer. The short body surfaces as a write failure, and
  // no partial file is kept.
  cut.announcedLength = 1000;
  backend.on("GET", kStorage, cut);
  CLI cli(&backend);
  auto r = cli.run({"files", "get", "a.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind(R"({"error":"failed to write \"a.txt\": )", 0), 0u) << r.err;
  expectNoSecret(r);
  expectOnly(cli.cwd(), {});
}

// Storage may label a file with any Content-Encoding: a file in one the
// client cannot undo is not saved (its bytes would be saved coded, or be
// guessed at); gzip is unpacked, twice when named twice, and a broken gzip
// body leaves nothing behind.
TEST(FilesGet, EveryContentEncodingUndoneOrRefused) {
  const std::string text = "owner's brief\n";
  const std::string gz = bvtest::compressed(text, 31);
  auto cannot = [](const std::string& coding) {
    return "failed to write \"a.txt\": reply has a content coding the client cannot undo: \"" + coding + "\"";
  };
  struct Case {
    std::string encoding, sent, want;  // want "": the download fails
    std::string error;                 // the failure, when not a broken body
  };
  // Unknown codings are refused with their label quoted, whatever the body holds. The last row
  // keeps the body's length but overwrites six bytes inside the gzip data, so decoding fails; its
  // error is left empty and only the message prefix is checked.
  const Case cases[] = {
      {"aws-chunked", photoBytes(), "", cannot("aws-chunked")},
      {"binary", photoBytes(), "", cannot("binary")},
      {"utf-8", text, "", cannot("utf-8")},
      {"Snappy", text, "", cannot("Snappy")},
      {"gzip", gz, text, ""},
      {"gzip, gzip", bvtest::compressed(gz, 31), text, ""},
      {"gzip", gz.substr(0, 12) + "broken" + gz.substr(18), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding + (c.want.empty() ? ", refused" : ""));
    FakeBackend backend;
    backend.onTool("download_file", downloadReply("a.txt", signedURL(backend), "text/plain"));
    // Storage labels the body octet-stream, yet the summary expects text/plain: the printed type
    // comes from the backend's reply, not the storage header.
    backend.on("GET", kStorage, Reply{200, c.sent, {{"Content-Encoding", c.encoding}}, "application/octet-stream"});
    CLI cli(&backend);
    auto r = cli.run({"files", "get", "a.txt"});
    expectNoSecret(r);
    if (c.want.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind(R"({"error":"failed to write \"a.txt\": )", 0), 0u) << r.err;
      if (!c.error.empty()) {
        EXPECT_EQ(r.err, bvtest::errorLine(c.error));
      }
      expectOnly(cli.cwd(), {});
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    // bytes is the decoded length: 14 for the brief, even when the gzip body sent was larger.
    EXPECT_EQ(r.out, summary(static_cast<int>(c.want.size()), "text/plain", "a.txt", "a.txt"));
    EXPECT_EQ(bvtest::readFile(cli.cwd() + "/a.txt"), c.want);
  }
}

TEST(FilesGet, ExistingDestination) {
  enum Kind { File, Dir, DanglingLink };
  struct Case {
    Kind kind;
    bool force;
    std::string wantErr;  // "" for success
  };
  const std::string exists = R"("a.txt" already exists; pass --out to write elsewhere, or --force to replace it)";
  // Without --force every kind is refused, a dangling link included. With --force a file or
  // dangling link is replaced, but a directory fails at the rename and its contents stay.
  const Case cases[] = {
      {File, false, exists}, {Dir, false, exists},     {DanglingLink, false, exists},
      {File, true, ""},      {DanglingLink, true, ""}, {Dir, true, R"(failed to write "a.txt": rename )"},
  };
  for (const Case& c : cases) {
    FakeBackend backend;
    backend.onTool("download_file", downloadReply("docs/a.txt", signedURL(backend)));
    // Only the --force cases register a storage reply.
    if (c.force) backend.on("GET", kStorage, Reply{200, "new", {}, "text/plain"});
    CLI cli(&backend);
    const std::string dest = cli.cwd() + "/a.txt";
    if (c.kind == File) bvtest::writeFile(dest, "old");
    if (c.kind == Dir) {
      ASSERT_EQ(mkdir(dest.c_str(), 0755), 0);
      bvtest::writeFile(dest + "/keep", "kept");
    }
    if (c.kind == DanglingLink) {
      ASSERT_EQ(symlink("missing-target", dest.c_str()), 0);
    }

    std::vector<std::string> argv = {"files", "get", "docs/a.txt"};
    if (c.force) argv.emplace_back("--force");
    auto r = cli.run(argv);
    // In every case a.txt is the only entry: no temporary file is left and the link's target is
    // never created.
    expectOnly(cli.cwd(), {"a.txt"});
    if (c.wantErr.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(bvtest::readFile(dest), "new");
      EXPECT_FALSE(bvtest::exists(cli.cwd() + "/missing-target"));  // the link was replaced, not followed
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(bvtest::errorPrefix(c.wantErr), 0), 0u) << r.err;
    // Checks what must survive a failure: the directory's keep file, the old file's content, or
    // nothing readable through the dangling link.
    EXPECT_EQ(bvtest::readFile(c.kind == Dir ? dest + "/keep" : dest), c.kind == Dir    ? "kept"
                                                                       : c.kind == File ? "old"
                                                                                        : "");
  }
}

// The destination, the backend's name for the file or the user's --out, is
// a name: a refusal quotes it as it is, though it reads like a secret's
// name or a credential, with only the secrets found by value masked. So
// does a failed write, which names it twice (in its words and the system's).
TEST(FilesGet, DestinationShownAsAName) {
  // For each name, a directory of that name blocks the write, with and without --out and --force.
  // Errors must quote its shown form, and shownSecret must find nothing masked-worthy left in the
  // output.
  for (const bvtest::ShownName& n : bvtest::kShownNames) {
    const std::string name = n.name, shown = n.shown;
    for (bool out : {false, true}) {
      for (bool force : {false, true}) {
        SCOPED_TRACE(name + (out ? " --out" : "") + (force ? " --force" : ""));
        FakeBackend backend;
        backend.onTool("download_file", downloadReply(out ? "docs/a.txt" : "docs/" + name, signedURL(backend)));
        if (force) backend.on("GET", kStorage, Reply{200, "new", {}, "text/plain"});
        CLI cli(&backend);
        ASSERT_EQ(mkdir((cli.cwd() + "/" + name).c_str(), 0755), 0);
        bvtest::writeFile(cli.cwd() + "/" + name + "/keep", "kept");
        std::vector<std::string> argv = {"files", "get", "docs/a"};
        if (out) argv.insert(argv.end(), {"--out", name});
        if (force) argv.emplace_back("--force");
        auto r = cli.run(argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        if (force) {
          EXPECT_EQ(r.err.rfind(bvtest::errorPrefix("failed to write \"" + shown + "\": rename "), 0), 0u) << r.err;
          // The system's part of the rename error must name the destination in the same shown
          // form.
          EXPECT_NE(r.err.find(bvtest::errorPart(" " + shown + ": ")), std::string::npos) << r.err;
        } else {
          EXPECT_EQ(r.err, bvtest::errorLine("\"" + shown +
                                             "\" already exists; pass --out to write elsewhere, or --force to "
                                             "replace it"));
        }
        EXPECT_EQ(bvtest::shownSecret(r.out + r.err), "") << r.out << r.err;
      }
    }
  }
}

// A destination that names a folder can never become the file: --force
// would not help, so the "already exists" advice is never given, and
// nothing is downloaded or created.
TEST(FilesGet, DestinationNamingAFolderFails) {
  // Each of these names a folder: a trailing slash, "..", "." or the existing "old". The write
  // fails with "Is a directory" with or without --force.
  const std::string outs[] = {"new/", "sub/dir/", "a/b/..", ".", "old/", "old/."};
  for (const std::string& out : outs) {
    for (bool force : {false, true}) {
      FakeBackend backend;
      backend.onTool("download_file", downloadReply("a.txt", signedURL(backend)));
      CLI cli(&backend);
      ASSERT_EQ(mkdir((cli.cwd() + "/old").c_str(), 0755), 0);
      std::vector<std::string> argv = {"files", "get", "a.txt", "--out", out};
      if (force) argv.emplace_back("--force");
      auto r = cli.run(argv);
      EXPECT_EQ(r.status, 1) << out;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, bvtest::errorLine("failed to write " + text::quote(out) + ": Is a directory")) << out;
      // Neither "new" nor "sub" is created, and "old" stays empty.
      expectOnly(cli.cwd(), {"old"});
      expectOnly(cli.cwd() + "/old", {});
    }
  }
}

// A destination that appears while the download runs is kept as well.
TEST(FilesGet, DestinationAppearingDuringDownloadIsKept) {
  FakeBackend backend;
  CLI cli(&backend);
  const std::string dest = cli.cwd() + "/a.txt";
  backend.onTool("download_file", downloadReply("a.txt", signedURL(backend)));
  // The handler creates the destination while the storage GET is served. The command must then
  // refuse rather than overwrite it, and leave no temporary file.
  backend.on("GET", kStorage, [&](const bvtest::Request&) {
    bvtest::writeFile(dest, "someone else's");
    return Reply{200, "downloaded", {}, "text/plain"};
  });
  auto r = cli.run({"files", "get", "a.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            bvtest::errorLine(R"("a.txt" already exists; pass --out to write elsewhere, or --force to replace it)"));
  EXPECT_EQ(bvtest::readFile(dest), "someone else's");
  expectOnly(cli.cwd(), {"a.txt"});
}

TEST(FilesGet, ReplyFailures) {
  struct Case {
    std::string body;
    std::string wantOut;  // passed through
    std::string wantErr;  // or the error line's message
  };
  const std::string failed = R"({"success":false,"error":"no such file"})";
  const std::string noSuccess = R"({"result":{"url":"http://x/"}})";
  const std::string oddFailure = R"({"success":false,"error":{"code":7},"result":"gone"})";
  // The first three replies and "null" are printed unchanged with exit 1 and an empty error
  // stream. A true success with an error field still proceeds, then fails on the url "x" under the
  // default name "download", since there is no path.
  const Case cases[] = {
      {failed, failed + "\n", ""},
      {noSuccess, noSuccess + "\n", ""},
      {oddFailure, oddFailure + "\n", ""},
      {R"({"success":true,"error":7,"result":{"url":"x"}})", "",
       "download failed for \"download\": the download address is not an http or https URL"},
      {"null", "null\n", ""},
      {"<html>", "", "failed to parse backend response: "},
      {"[1]", "", "failed to parse backend response: cannot read array as object for \"reply\""},
      {R"({"success":"yes"})", "", R"(failed to parse backend response: cannot read string as boolean for "success")"},
      {R"({"success":true})", "", R"(failed to parse backend response: the reply has no "result")"},
      {R"({"success":true,"result":{"url":7}})", "",
       R"(failed to parse backend response: cannot read number as string for "url")"},
      {R"({"success":true,"result":{"url":"http://x/a","size_bytes":1.5}})", "",
       R"(failed to parse backend response: number 1.5 is not an integer for "size_bytes")"},
      {R"({"success":true,"result":{"path":"a.txt"}})", "", "backend returned no download URL"},
      {R"({"success":true,"result":null})", "", "backend returned no download URL"},
      {R"({"success":true,"result":{"path":"x/a\u0000b","url":"http://127.0.0.1:9/a"}})", "",
       R"(backend returned a file path "x/a\x00b" with a NUL byte; refusing to write it)"},
      // The default name would be a repository's .git or the project link's folder.
      {R"({"success":true,"result":{"path":"x/.git","url":"http://127.0.0.1:9/a"}})", "",
       R"(backend returned a file path "x/.git" that names .git or .brixvale; refusing to write it)"},
      {R"({"success":true,"result":{"path":"x/.BRIXVALE/","url":"http://127.0.0.1:9/a"}})", "",
       R"(backend returned a file path "x/.BRIXVALE/" that names .git or .brixvale; refusing to write it)"},
  };
  for (const Case& c : cases) {
    FakeBackend backend;
    backend.onTool("download_file", c.body);
    CLI cli(&backend);
    auto r = cli.run({"files", "get", "a.txt"});
    EXPECT_EQ(r.status, 1) << c.body;
    EXPECT_EQ(r.out, c.wantOut) << c.body;
    if (c.wantErr.empty()) {
      EXPECT_EQ(r.err, "") << c.body;
    } else {
      EXPECT_EQ(r.err.rfind(bvtest::errorPrefix(c.wantErr), 0), 0u) << r.err;
    }
    expectOnly(cli.cwd(), {});
  }
}

TEST(FilesGet, ArgumentRules) {
  FakeBackend backend;  // receives nothing
  CLI cli(&backend);
  // A blank path is refused before anything is sent to the backend.
  auto r = cli.run({"files", "get", "   "});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, bvtest::errorLine("a file path is required (see `brixvale files list`)"));

  // The missing credential is reported first.
  cli.unsetEnv("BRIXVALE_TOKEN");
  auto noToken = cli.run({"files", "get", "   "});
  EXPECT_EQ(noToken.status, 1);
  EXPECT_EQ(noToken.err, bvtest::errorLine(bvtest::kNoCredential));

  // With no argument at all, the argument count is refused first, followed by usage text.
  auto none = cli.run({"files", "get"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err.rfind("Error: accepts 1 arg(s), received 0\n", 0), 0u) << none.err;
}

TEST(FilesGet, TransportErrorsAreRedacted) {
  FakeBackend backend;
  // Nothing listens on port 9 of the loopback address.
  backend.onTool("download_file", downloadReply("a.txt", std::string("http://127.0.0.1:9/a.txt?") + kSecret));
  CLI cli(&backend);
  // With --debug, diagnostic lines are printed, and the final error line follows them on its own
  // line. Neither may contain the secret, though the connection to port 9 fails.
  auto r = cli.run({"files", "get", "a.txt", "--debug"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("[debug] "), std::string::npos) << r.err;
  // clang-format off
  EXPECT_NE(r.err.find("\n" R"({"error":"download failed for \"a.txt\": )"), std::string::npos) << r.err;
  // clang-format on
  expectNoSecret(r);
  expectOnly(cli.cwd(), {});
}

TEST(FilesNames, Redaction) {
  const std::string url = "https://s.example/a?sig=1";
  // Every occurrence of the address is replaced. Text without it, or an empty address, is left
  // unchanged.
  EXPECT_EQ(cmd::redactURL("get " + url + ": refused by " + url, url), "get <download url>: refused by <download url>");
  EXPECT_EQ(cmd::redactURL("nothing here", url), "nothing here");
  EXPECT_EQ(cmd::redactURL("kept as is", ""), "kept as is");
}

}  // namespace
