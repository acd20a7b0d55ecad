// The content codings of replies: which bodies are unpacked, and how.
#include "http/content_coding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.h"

namespace {

using http::Coding;
using http::ContentDecoder;

// Every coding a reply names is undone, in the order applied; one the
// client cannot undo is refused, as are more than it takes.
TEST(ContentCoding, EveryCodingNamedIsUndone) {
  // Tests how reply bodies are decoded. codingsOf turns Content-Encoding header lines into the
  // list of codings in the order they were applied. A ContentDecoder built from that list takes
  // body bytes through write, ends with finish and reports failures through error. Bodies are made
  // with bvtest::compressed, fed whole and in small pieces, and the output is compared with the
  // original text; every piece the decoder hands on must be at most kPiece bytes. The last test
  // shows that the receiver's callback can stop the decoding by returning false.
  const Coding gz = Coding::Gzip, deflate = Coding::Deflate;
  // Quotes the element exactly as written, so "Br" and "gzip;q=1" appear in the error unchanged.
  auto cannot = [](const std::string& c) { return "reply has a content coding the client cannot undo: \"" + c + "\""; };
  struct Case {
    std::vector<std::string> lines;  // Content-Encoding values
    // Codings in the order applied: for "deflate, gzip", deflate came first.
    std::vector<Coding> want;
    std::string error;  // "": want
  };
  // Names match in any case, and x-gzip counts as gzip. Blanks, tabs and empty elements are
  // skipped, identity is dropped, and separate header lines are joined in order. Five gzips across
  // two lines go over the limit of four, and a parameter such as ";q=1" makes the whole element
  // unknown.
  const Case cases[] = {
      {{"gzip"}, {gz}, ""},
      {{"GZip"}, {gz}, ""},
      {{"x-gzip"}, {gz}, ""},
      {{" gzip\t"}, {gz}, ""},
      {{"gzip,"}, {gz}, ""},
      {{"identity, gzip"}, {gz}, ""},
      {{"deflate"}, {deflate}, ""},
      {{"DEFLATE"}, {deflate}, ""},
      {{}, {}, ""},
      {{""}, {}, ""},
      {{"identity"}, {}, ""},
      {{"gzip, gzip"}, {gz, gz}, ""},
      {{"deflate, gzip"}, {deflate, gz}, ""},
      {{"gzip", "gzip"}, {gz, gz}, ""},
      {{"deflate", "x-gzip, identity"}, {deflate, gz}, ""},
      {{"gzip, gzip, gzip, gzip"}, {gz, gz, gz, gz}, ""},
      {{"gzip, gzip", "gzip, gzip, gzip"}, {}, "reply has more than 4 content codings"},
      {{"identity, foo"}, {}, cannot("foo")},
      {{"utf-8"}, {}, cannot("utf-8")},
      {{"binary"}, {}, cannot("binary")},
      {{"aws-chunked"}, {}, cannot("aws-chunked")},
      {{"compress"}, {}, cannot("compress")},
      {{"x-compress"}, {}, cannot("x-compress")},
      {{"br"}, {}, cannot("br")},
      {{"zstd"}, {}, cannot("zstd")},
      {{"gzip", "Br"}, {}, cannot("Br")},
      {{"aws-chunked, gzip"}, {}, cannot("aws-chunked")},
      {{"gzip;q=1"}, {}, cannot("gzip;q=1")},
  };
  for (const Case& c : cases) {
    http::Headers headers = {{"Content-Type", "application/json"}};
    // The header name is spelled "content-Encoding", so the lookup must ignore case.
    for (const std::string& line : c.lines) headers.emplace_back("content-Encoding", line);
    auto got = http::codingsOf(headers);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << ::testing::PrintToString(c.lines) << ": " << got.error();
      EXPECT_EQ(*got, c.want) << ::testing::PrintToString(c.lines);
    } else {
      ASSERT_FALSE(got) << ::testing::PrintToString(c.lines);
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

// Feeds `body` in pieces of `step` bytes (0: at once) and collects the output.
struct Unpacked {
  std::string out, error;
  bool ok = true;
};
// Returns the joined output, whether every write and the finish succeeded, and the decoder's error
// text. Once a write fails, nothing more is written and finish is skipped.
Unpacked unpack(const std::vector<Coding>& codings, const std::string& body, size_t step) {
  ContentDecoder d(codings);
  Unpacked r;
  auto sink = [&r](std::string_view piece) {
    // Every piece passed on must fit within kPiece, however the input was split.
    EXPECT_LE(piece.size(), ContentDecoder::kPiece);
    r.out.append(piece);
    return true;
  };
  // Step 0 becomes the body size plus one, so the loop makes a single write of the whole body. For
  // example, a 10-byte body gets step 11, and one substr(0, 11) returns all 10 bytes.
  if (step == 0) step = body.size() + 1;
  // An empty body makes no write at all, so only finish runs.
  for (size_t at = 0; at < body.size() && r.ok; at += step)
    r.ok = d.write(std::string_view(body).substr(at, step), sink);
  r.ok = r.ok && d.finish();
  r.error = d.error();
  return r;
}

TEST(ContentCoding, Unpacks) {
  const std::string text = "an owner's brief, some JSON {\"a\":[1,2,3]} and a long run: " + std::string(100000, 'x');
  // 31, 15 and -15 are zlib's window-bits values for a gzip wrapper, a zlib wrapper and raw
  // deflate, which matches the case names below.
  const std::string gz = bvtest::compressed(text, 31);
  const std::string zlib = bvtest::compressed(text, 15);
  const std::string raw = bvtest::compressed(text, -15);
  struct Case {
    std::string what;
    std::vector<Coding> codings;  // as applied
    std::string body;
  };
  // Gzip must also accept the zlib format, and deflate must accept both the zlib wrapper and raw
  // data. Layered bodies are built from the inside out: "deflate, then gzip" is zlib data wrapped
  // again in gzip.
  const Case cases[] = {
      {"gzip", {Coding::Gzip}, gz},
      {"gzip of zlib's format", {Coding::Gzip}, zlib},
      {"two gzip members", {Coding::Gzip}, gz + bvtest::compressed("and more", 31)},
      {"zlib's deflate", {Coding::Deflate}, zlib},
      {"raw deflate", {Coding::Deflate}, raw},
      {"gzip twice", {Coding::Gzip, Coding::Gzip}, bvtest::compressed(gz, 31)},
      {"deflate, then gzip", {Coding::Deflate, Coding::Gzip}, bvtest::compressed(zlib, 31)},
      {"gzip, then raw deflate", {Coding::Gzip, Coding::Deflate}, bvtest::compressed(gz, -15)},
      {"gzip four times",
       {Coding::Gzip, Coding::Gzip, Coding::Gzip, Coding::Gzip},
       bvtest::compressed(bvtest::compressed(bvtest::compressed(gz, 31), 31), 31)},
  };
  for (const Case& c : cases) {
    // Step 0 makes one write, 1 feeds byte by byte, 7 gives splits that fall inside headers and
    // blocks, and 4096 gives page-sized writes.
    for (size_t step : {size_t(0), size_t(1), size_t(7), size_t(4096)}) {
      SCOPED_TRACE(c.what + " in pieces of " + std::to_string(step));
      Unpacked r = unpack(c.codings, c.body, step);
      EXPECT_TRUE(r.ok) << r.error;
      // Only the two-member body ends with the second member's text.
      EXPECT_EQ(r.out, c.what == "two gzip members" ? text + "and more" : text);
    }
  }
  // A body without bytes (a HEAD request, a 204) is empty, whatever the coding says.
  EXPECT_TRUE(unpack({Coding::Gzip}, "", 0).ok);
  EXPECT_TRUE(unpack({Coding::Deflate}, "", 0).ok);
  // Two gzip layers with no bytes also finish cleanly.
  EXPECT_TRUE(unpack({Coding::Gzip, Coding::Gzip}, "", 0).ok);
}

TEST(ContentCoding, BrokenBodiesAreErrors) {
  const std::string text = "the body " + std::string(1000, 'y');
  const std::string gz = bvtest::compressed(text, 31);
  const std::string zlib = bvtest::compressed(text, 15);
  std::string badCheck = gz;
  // Flips the lowest bit of the byte 8 from the end. The last 8 bytes of a gzip member are the
  // CRC-32 and then the length, so this byte is the first byte of the CRC.
  badCheck[gz.size() - 8] = static_cast<char>(badCheck[gz.size() - 8] ^ 1);  // the CRC
  struct Case {
    std::string what;
    std::vector<Coding> codings;
    std::string body, error;
  };
  // Each expected message is zlib's own text behind the decoder's prefix. Bytes after a gzip
  // member are read as the start of another member, so they fail its header check; bytes after a
  // deflate stream are refused as extra data.
  const Case cases[] = {
      {"not gzip at all", {Coding::Gzip}, "plain text", "incorrect header check"},
      {"garbled data", {Coding::Gzip}, gz.substr(0, 10) + std::string(8, '\xff') + gz.substr(18), "invalid block type"},
      {"a wrong check sum", {Coding::Gzip}, badCheck, "incorrect data check"},
      {"cut short", {Coding::Gzip}, gz.substr(0, gz.size() - 1), "unexpected end of compressed data"},
      {"cut in its header", {Coding::Gzip}, gz.substr(0, 5), "unexpected end of compressed data"},
      {"one byte of deflate", {Coding::Deflate}, zlib.substr(0, 1), "unexpected end of compressed data"},
      {"bytes after a gzip member", {Coding::Gzip}, gz + "trailing", "incorrect header check"},
      {"bytes after a deflate stream", {Coding::Deflate}, zlib + "x", "data after the end of the compressed stream"},
      {"gzip twice, the inner one broken",
       {Coding::Gzip, Coding::Gzip},
       bvtest::compressed("plain text", 31),
       "incorrect header check"},
      {"gzip twice, the inner one cut short",
       {Coding::Gzip, Coding::Gzip},
       bvtest::compressed(gz.substr(0, gz.size() - 1), 31),
       "unexpected end of compressed data"},
      {"gzip twice, the outer one cut short",
       {Coding::Gzip, Coding::Gzip},
       bvtest::compressed(gz, 31).substr(0, 20),
       "unexpected end of compressed data"},
  };
  for (const Case& c : cases) {
    // Each broken body is tried as one write and byte by byte, so the fault must be found whether
    // it arrives all at once or in the last of many writes.
    for (size_t step : {size_t(0), size_t(1)}) {
      SCOPED_TRACE(c.what + " in pieces of " + std::to_string(step));
      Unpacked r = unpack(c.codings, c.body, step);
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.error, "Error while processing content unencoding: " + c.error);
    }
  }
}

// A small body that unpacks to a great deal is handed on piece by piece,
// and the receiver's stop ends the unpacking.
TEST(ContentCoding, StopsWhenTheReceiverSaysSo) {
  // 8 << 20 = 8388608 zero bytes compress to under 16 KiB, and the assert checks this before the
  // test relies on it.
  const std::string gz = bvtest::compressed(std::string(8 << 20, '\0'), 31);
  ASSERT_LT(gz.size(), 16u << 10);
  ContentDecoder d({Coding::Gzip});
  size_t pieces = 0, bytes = 0;
  bool more = d.write(gz, [&](std::string_view piece) {
    EXPECT_LE(piece.size(), ContentDecoder::kPiece);
    ++pieces;
    bytes += piece.size();
    // Returns false once 1 << 20 = 1048576 bytes have arrived, which asks the decoder to stop.
    return bytes < (1 << 20);
  });
  EXPECT_FALSE(more);
  EXPECT_EQ(d.error(), "");
  // Output stops at exactly 1 MiB, so nothing more is handed on after the false, and write returns
  // false without setting an error.
  EXPECT_EQ(bytes, size_t(1) << 20);
  // This piece count holds only if every piece was a full kPiece bytes and 1 MiB divides evenly by
  // kPiece.
  EXPECT_EQ(pieces, (size_t(1) << 20) / ContentDecoder::kPiece);
}

}  // namespace
