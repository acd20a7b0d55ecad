// The content codings of replies: which bodies are unpacked, and how.
#include "http/content_coding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.h"

namespace {

using http::Coding;
using http::ContentDecoder;

TEST(ContentCoding, OnlyOneCodingWeUnpackIsUnpacked) {
  struct Case {
    std::vector<std::string> lines;  // Content-Encoding values
    Coding want;
  };
  const Case cases[] = {
      {{"gzip"}, Coding::Gzip},
      {{"GZip"}, Coding::Gzip},
      {{"x-gzip"}, Coding::Gzip},
      {{" gzip\t"}, Coding::Gzip},
      {{"gzip,"}, Coding::Gzip},
      {{"identity, gzip"}, Coding::Gzip},
      {{"deflate"}, Coding::Deflate},
      {{"DEFLATE"}, Coding::Deflate},
      {{}, Coding::Identity},
      {{""}, Coding::Identity},
      {{"identity"}, Coding::Identity},
      {{"identity, foo"}, Coding::Identity},
      {{"utf-8"}, Coding::Identity},
      {{"binary"}, Coding::Identity},
      {{"aws-chunked"}, Coding::Identity},
      {{"compress"}, Coding::Identity},
      {{"x-compress"}, Coding::Identity},
      {{"snappy"}, Coding::Identity},
      {{"br"}, Coding::Identity},
      {{"zstd"}, Coding::Identity},
      {{"gzip, gzip"}, Coding::Identity},
      {{"deflate, gzip"}, Coding::Identity},
      {{"gzip", "gzip"}, Coding::Identity},
      {{"aws-chunked, gzip"}, Coding::Identity},
      {{"gzip;q=1"}, Coding::Identity},
  };
  for (const Case& c : cases) {
    http::Headers headers = {{"Content-Type", "application/json"}};
    for (const std::string& line : c.lines) headers.emplace_back("content-Encoding", line);
    EXPECT_EQ(http::codingOf(headers), c.want) << ::testing::PrintToString(c.lines);
  }
}

// Feeds `body` in pieces of `step` bytes (0: at once) and collects the output.
struct Unpacked {
  std::string out, error;
  bool ok = true;
};
Unpacked unpack(Coding coding, const std::string& body, size_t step) {
  ContentDecoder d(coding);
  Unpacked r;
  auto sink = [&r](std::string_view piece) {
    EXPECT_LE(piece.size(), ContentDecoder::kPiece);
    r.out.append(piece);
    return true;
  };
  if (step == 0) step = body.size() + 1;
  for (size_t at = 0; at < body.size() && r.ok; at += step)
    r.ok = d.write(std::string_view(body).substr(at, step), sink);
  r.ok = r.ok && d.finish();
  r.error = d.error();
  return r;
}

TEST(ContentCoding, Unpacks) {
  const std::string text = "an owner's brief, some JSON {\"a\":[1,2,3]} and a long run: " + std::string(100000, 'x');
  const std::string gz = bvtest::compressed(text, 31);
  const std::string zlib = bvtest::compressed(text, 15);
  const std::string raw = bvtest::compressed(text, -15);
  struct Case {
    std::string what;
    Coding coding;
    std::string body;
  };
  const Case cases[] = {
      {"gzip", Coding::Gzip, gz},
      {"gzip of zlib's format", Coding::Gzip, zlib},
      {"two gzip members", Coding::Gzip, gz + bvtest::compressed("and more", 31)},
      {"zlib's deflate", Coding::Deflate, zlib},
      {"raw deflate", Coding::Deflate, raw},
  };
  for (const Case& c : cases) {
    for (size_t step : {size_t(0), size_t(1), size_t(7), size_t(4096)}) {
      SCOPED_TRACE(c.what + " in pieces of " + std::to_string(step));
      Unpacked r = unpack(c.coding, c.body, step);
      EXPECT_TRUE(r.ok) << r.error;
      EXPECT_EQ(r.out, c.what == "two gzip members" ? text + "and more" : text);
    }
  }
  // A body without bytes (a HEAD request, a 204) is empty, whatever the coding says.
  EXPECT_TRUE(unpack(Coding::Gzip, "", 0).ok);
  EXPECT_TRUE(unpack(Coding::Deflate, "", 0).ok);
}

TEST(ContentCoding, BrokenBodiesAreErrors) {
  const std::string text = "the body " + std::string(1000, 'y');
  const std::string gz = bvtest::compressed(text, 31);
  const std::string zlib = bvtest::compressed(text, 15);
  std::string badCheck = gz;
  badCheck[gz.size() - 8] = static_cast<char>(badCheck[gz.size() - 8] ^ 1);  // the CRC
  struct Case {
    std::string what;
    Coding coding;
    std::string body, error;
  };
  const Case cases[] = {
      {"not gzip at all", Coding::Gzip, "plain text", "incorrect header check"},
      {"garbled data", Coding::Gzip, gz.substr(0, 10) + std::string(8, '\xff') + gz.substr(18), "invalid block type"},
      {"a wrong check sum", Coding::Gzip, badCheck, "incorrect data check"},
      {"cut short", Coding::Gzip, gz.substr(0, gz.size() - 1), "unexpected end of compressed data"},
      {"cut in its header", Coding::Gzip, gz.substr(0, 5), "unexpected end of compressed data"},
      {"one byte of deflate", Coding::Deflate, zlib.substr(0, 1), "unexpected end of compressed data"},
      {"bytes after a gzip member", Coding::Gzip, gz + "trailing", "incorrect header check"},
      {"bytes after a deflate stream", Coding::Deflate, zlib + "x", "data after the end of the compressed stream"},
  };
  for (const Case& c : cases) {
    for (size_t step : {size_t(0), size_t(1)}) {
      SCOPED_TRACE(c.what + " in pieces of " + std::to_string(step));
      Unpacked r = unpack(c.coding, c.body, step);
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.error, "Error while processing content unencoding: " + c.error);
    }
  }
}

// A small body that unpacks to a great deal is handed on piece by piece,
// and the receiver's stop ends the unpacking.
TEST(ContentCoding, StopsWhenTheReceiverSaysSo) {
  const std::string gz = bvtest::compressed(std::string(8 << 20, '\0'), 31);
  ASSERT_LT(gz.size(), 16u << 10);
  ContentDecoder d(Coding::Gzip);
  size_t pieces = 0, bytes = 0;
  bool more = d.write(gz, [&](std::string_view piece) {
    EXPECT_LE(piece.size(), ContentDecoder::kPiece);
    ++pieces;
    bytes += piece.size();
    return bytes < (1 << 20);
  });
  EXPECT_FALSE(more);
  EXPECT_EQ(d.error(), "");
  EXPECT_EQ(bytes, size_t(1) << 20);
  EXPECT_EQ(pieces, (size_t(1) << 20) / ContentDecoder::kPiece);
}

}  // namespace
