// The chunks of a body, read strictly as they arrive.
#include "http/chunked.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using http::ChunkedReader;

// What one read of a body yields: the bytes handed to the sink, the reader's error text (empty
// when none) and whether the reader called the body whole before `finish`.
struct Read {
  std::string data, error;
  bool complete = false;
};

// Feeds `body` in pieces of `step` bytes (0: at once), then ends it.
Read readChunks(std::string_view body, size_t step) {
  // A fresh reader per call, so no state carries from one case or step size to the next.
  ChunkedReader r;
  Read out;
  // The sink appends every piece it is given and always asks for more, so `data` holds every byte
  // the reader delivered, up to any fault.
  auto sink = [&out](std::string_view data) {
    out.data.append(data);
    return true;
  };
  // Step 0 becomes one more than the body's size, so the loop makes a single `write` of the whole
  // body; an empty body makes no `write` at all and goes straight to `finish`.
  if (step == 0) step = body.size() + 1;
  bool ok = true;
  // `substr` clamps the last piece, so with step 3 the body "5\r\nhello" goes in as "5\r\n", "hel"
  // and "lo". The loop stops at the first `write` that returns false.
  for (size_t at = 0; ok && at < body.size(); at += step) ok = r.write(body.substr(at, step), sink);
  // `complete` is read before `finish`, so it reports what the bytes alone ended, not what
  // `finish` decides.
  out.complete = r.complete();
  // `finish` runs only when every `write` succeeded; a body cut short is expected to fail there,
  // with `kEndedEarly`.
  if (ok) r.finish();
  out.error = r.error();
  return out;
}

// The expected message for a refused size line, where `shown` is the line's bytes up to and
// including the refused one, with CR, LF, quotes and controls escaped (as "5\\r").
std::string sizeLine(const std::string& shown) { return "reply has an invalid chunk size line: \"" + shown + "\""; }
std::string trailerLine(const std::string& shown) {
  return "reply has an invalid line in its chunk trailers: \"" + shown + "\"";
}
const std::string kEndedEarly = "reply ended before the end of its chunked body";

TEST(Chunked, ReadStrictly) {
  struct Case {
    std::string what, body;
    std::string data;   // what the chunks held (before the fault, if any)
    std::string error;  // "": a whole body
  };
  // Twenty zeros carry a size line past sixteen hex digits, so these cases check that leading
  // zeros alone never make a size too large, and that 2^63 after them is still refused.
  const std::string zeros(20, '0');
  const Case cases[] = {
      {"one chunk", "5\r\nhello\r\n0\r\n\r\n", "hello", ""},
      {"two chunks", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world", ""},
      {"hex in either case", "a\r\n0123456789\r\nA\r\nabcdefghij\r\n0\r\n\r\n", "0123456789abcdefghij", ""},
      {"no chunk before the last", "0\r\n\r\n", "", ""},
      {"leading zeros", "0005\r\nhello\r\n000\r\n\r\n", "hello", ""},
      {"zeros past 16 digits", zeros + "5\r\nhello\r\n" + zeros + "0\r\n\r\n", "hello", ""},
      {"extensions", "5;a\r\nhello\r\n3;a=b;c=\"d e\"\r\n!!!\r\n0;x=1\r\n\r\n", "hello!!!", ""},
      {"blanks around ; and =", "5 \t; a = b ;c\t=\t\"q \\\" ;\"\r\nhello\r\n0\r\n\r\n", "hello", ""},
      {"trailers", "5\r\nhello\r\n0\r\nX-Checksum: 1\r\nContent-Length: 5\r\nX-Empty:\r\n\r\n", "hello", ""},
      {"a trailer above ASCII, with a tab", "0\r\nX-Note:\t\xc3\xa9t\xc3\xa9 \r\n\r\n", "", ""},
      {"the size 2^63 - 1, cut", "7fffffffffffffff\r\nab", "ab", kEndedEarly},
      {"the size 2^63", "8000000000000000\r\n", "", "reply has a chunk size above 2^63 - 1: \"8000000000000000\""},
      {"2^63 after zeros", zeros + "8000000000000000\r\n", "",
       "reply has a chunk size above 2^63 - 1: \"" + zeros + "8000000000000000\""},
      {"0x: read by libcurl as the last chunk", "5\r\nhello\r\n0xac\r\n" + std::string(172, 'x') + "\r\n0\r\n\r\n",
       "hello", sizeLine("0x")},
      {"every size as 0x", "0x5\r\nhello\r\n0x0\r\n\r\n", "", sizeLine("0x")},
      {"0 junk", "5\r\nhello\r\n0 junk\r\n\r\n", "hello", sizeLine("0 j")},
      {"00x", "00x5\r\nhello\r\n0\r\n\r\n", "", sizeLine("00x")},
      {"ac zz", "ac zz\r\n", "", sizeLine("ac z")},
      {"an extension, then bytes that are no field lines", "5\r\nhello\r\n0;x=1\r\nnot a field\r\n\r\n", "hello",
       trailerLine("not ")},
      {"an extension, then data", "0;x=1\r\n5\r\nhello\r\n0\r\n\r\n", "", trailerLine("5\\r")},
      {"an empty size line", "\r\nhello\r\n", "", sizeLine("\\r")},
      {"a sign", "+5\r\nhello\r\n0\r\n\r\n", "", sizeLine("+")},
      {"a blank before the size", " 5\r\nhello\r\n0\r\n\r\n", "", sizeLine(" ")},
      {"a blank before the line's end", "5 \r\nhello\r\n0\r\n\r\n", "", sizeLine("5 \\r")},
      {"a size line ending in LF alone", "5\nhello\r\n0\r\n\r\n", "", sizeLine("5\\n")},
      {"CR, CR, LF", "5\r\r\nhello\r\n0\r\n\r\n", "", sizeLine("5\\r\\r")},
      {"; with no name", "5;\r\nhello\r\n0\r\n\r\n", "", sizeLine("5;\\r")},
      {"= with no value", "5;a=\r\nhello\r\n0\r\n\r\n", "", sizeLine("5;a=\\r")},
      {"a blank after a name", "5;a \r\nhello\r\n0\r\n\r\n", "", sizeLine("5;a \\r")},
      {"a quote not closed", "5;a=\"b\r\nhello\r\n0\r\n\r\n", "", sizeLine("5;a=\\\"b\\r")},
      {"a byte after a quoted value", "5;a=\"b\"c\r\nhello\r\n0\r\n\r\n", "", sizeLine("5;a=\\\"b\\\"c")},
      {"a name that is no token", "5;a/b\r\nhello\r\n0\r\n\r\n", "", sizeLine("5;a/")},
      {"data longer than its size", "5\r\nhelloX\r\n0\r\n\r\n", "hello",
       "reply has a chunk of 5 bytes not followed by CRLF"},
      {"data followed by LF alone", "5\r\nhello\n0\r\n\r\n", "hello",
       "reply has a chunk of 5 bytes not followed by CRLF"},
      {"data followed by CR alone", "5\r\nhello\r0\r\n\r\n", "hello",
       "reply has a chunk of 5 bytes not followed by CRLF"},
      {"a folded trailer", "0\r\nX-A: 1\r\n 2\r\n\r\n", "", trailerLine(" ")},
      {"a trailer without a colon", "0\r\nX-A\r\n\r\n", "", trailerLine("X-A\\r")},
      {"a blank before a trailer's colon", "0\r\nX-A : 1\r\n\r\n", "", trailerLine("X-A ")},
      {"a control in a trailer", "0\r\nX-A: a\x01\r\n\r\n", "", trailerLine("X-A: a\\x01")},
      {"a trailer ending in LF alone", "0\r\nX-A: 1\n\r\n", "", trailerLine("X-A: 1\\n")},
      {"an end in LF alone", "0\r\n\n", "", trailerLine("\\n")},
      {"an end in CR, CR", "0\r\n\r\r", "", trailerLine("\\r\\r")},
      {"bytes after the end", "5\r\nhello\r\n0\r\n\r\nEXTRA", "hello",
       "reply has bytes after the end of its chunked body"},
      {"nothing", "", "", kEndedEarly},
      {"cut in a size line", "5\r\nhello\r\n0", "hello", kEndedEarly},
      {"cut in data", "5\r\nhel", "hel", kEndedEarly},
      {"cut before the data's CRLF", "5\r\nhello", "hello", kEndedEarly},
      {"no empty line after the last chunk", "5\r\nhello\r\n0\r\n", "hello", kEndedEarly},
      {"cut in the trailers", "0\r\nX-A: 1\r\n", "", kEndedEarly},
  };
  // Every case runs whole, byte by byte and in pieces of 3, and must give the same error and the
  // same data however the body is split.
  for (const Case& c : cases) {
    for (size_t step : {size_t(0), size_t(1), size_t(3)}) {
      SCOPED_TRACE(c.what + " in pieces of " + std::to_string(step));
      Read r = readChunks(c.body, step);
      EXPECT_EQ(r.error, c.error);
      EXPECT_EQ(r.data, c.data);
      // A body is complete exactly when no error is expected; a sink stop is not among these
      // cases.
      EXPECT_EQ(r.complete, c.error.empty());
    }
  }
}

// A refused line shows its last bytes, up to the one refused.
TEST(Chunked, ALongLineShowsItsEnd) {
  const std::string zeros(10000, '0');
  // Ten thousand zeros, then 'x': the message shows only the 63 bytes before the refused one and
  // that byte, 64 in all.
  EXPECT_EQ(readChunks(zeros + "x\r\n", 0).error, sizeLine(std::string(63, '0') + "x"));
  // Fed byte by byte, the trailer line is refused at DEL, which is shown escaped as \x7f after the
  // 63 'a's before it.
  EXPECT_EQ(readChunks("0\r\nX-A: " + std::string(10000, 'a') + "\x7f", 1).error,
            trailerLine(std::string(63, 'a') + "\\x7f"));
}

// The sink's stop ends the reading, with no error.
TEST(Chunked, StopsWhenTheSinkSaysSo) {
  ChunkedReader r;
  std::string got;
  // The sink takes the first chunk and returns false, so `write` stops there and returns false,
  // and "world" is never delivered.
  EXPECT_FALSE(r.write("5\r\nhello\r\n5\r\nworld\r\n0\r\n\r\n", [&got](std::string_view data) {
    got.append(data);
    return false;
  }));
  EXPECT_EQ(got, "hello");
  // A stop is no fault, so the error stays empty, yet the body is not complete.
  EXPECT_EQ(r.error(), "");
  EXPECT_FALSE(r.complete());
}

}  // namespace
