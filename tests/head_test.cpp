// A reply's head read a line at a time: which line is the status line and
// what it must be, and a field folded onto more lines, alone and as
// libcurl hands the lines over (http_test runs the same through every
// road).
#include "http/head.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/text.h"

namespace {

// One line the reader takes; true when it ended the head.
bool take(http::HeadReader& head, std::string_view line) {
  util::Result<bool> ended = head.read(line);
  EXPECT_TRUE(ended) << ended.error();
  return ended && *ended;
}

// The error of a line the reader refuses.
std::string refusal(http::HeadReader& head, std::string_view line) {
  util::Result<bool> ended = head.read(line);
  EXPECT_FALSE(ended) << "taken: " << text::quote(line);
  return ended ? "" : ended.error();
}

TEST(Head, StatusLinesAndFolds) {
  struct Case {
    std::string what;
    std::vector<std::string> lines;  // of one head after its status line, without the empty one
    http::Headers want;
  };
  const Case cases[] = {
      {"a field named like a version", {"A: 1", "HTTP/2: 1", "B: 2"}, {{"A", "1"}, {"HTTP/2", "1"}, {"B", "2"}}},
      {"a status line inside the head", {"A: 1", "HTTP/1.1 200 OK", "B: 2"}, {{"A", "1"}, {"B", "2"}}},
      {"a fold with a blank", {"X-Length: 5", " 64"}, {{"X-Length", "5 64"}}},
      {"a fold with tabs and blanks around", {"A: 5 \t", "\t 64 \t"}, {{"A", "5 64"}}},
      {"folds one after another", {"A: a", " b", "\tc"}, {{"A", "a b c"}}},
      {"an empty fold", {"A: a", " \t", "B: b"}, {{"A", "a"}, {"B", "b"}}},
      {"a fold of an empty value", {"A:", " a"}, {{"A", "a"}}},
      {"a fold of the second field", {"A: a", "B: b", " c"}, {{"A", "a"}, {"B", "b c"}}},
      {"a fold that looks like a field", {"A: a", " B: b"}, {{"A", "a B: b"}}},
      {"a fold that looks like a field libcurl reads", {"A: a", " Location: /b"}, {{"A", "a Location: /b"}}},
      {"a fold of a field after one libcurl reads", {"Location: /a", "B: b", " c"}, {{"Location", "/a"}, {"B", "b c"}}},
      {"a fold before the first field", {" A: a", "B: b"}, {{"B", "b"}}},
      {"a fold after a line that is no field", {"A: a", "no field", " B: b"}, {{"A", "a"}}},
      {"line ends of any kind", {"A: a\r\n", " b\n", "C: c\r"}, {{"A", "a b"}, {"C", "c"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    http::HeadReader head;
    EXPECT_FALSE(take(head, "HTTP/1.1 200 OK\r\n"));
    for (const std::string& line : c.lines) EXPECT_FALSE(take(head, line));
    EXPECT_TRUE(take(head, "\r\n"));
    EXPECT_EQ(head.fields(), c.want);
  }
}

// HTTP's name in upper case, version 1.0 or 1.1 or libcurl's line for a
// reply over HTTP/2, a blank, three digits (100 or more), then a blank or
// the end.
// libcurl takes most of the others for some status (a name in any case for
// a 200, two digits, a sign, a tab, more after the digits, "HTTP 500").
TEST(Head, StatusLineIsHTTPs) {
  struct Good {
    std::string line;
    long status;
  };
  const Good good[] = {
      {"HTTP/1.1 200 OK\r\n", 200},
      {"HTTP/1.0 404 Not Found\r\n", 404},
      {"HTTP/1.1 200\r\n", 200},
      {"HTTP/1.1 204 \r\n", 204},
      {"HTTP/1.1 100 Continue\r\n", 100},
      {"HTTP/1.1 599 Anything at all: \t\"x\"\r\n", 599},
      {"HTTP/2 200 \r\n", 200},  // as libcurl writes it
      {"HTTP/2 503\r\n", 503},
  };
  for (const Good& g : good) {
    SCOPED_TRACE(g.line);
    http::HeadReader head;
    EXPECT_FALSE(take(head, g.line));
    EXPECT_EQ(head.status(), g.status);
  }
  const std::string bad[] = {
      "http/1.1 500 Internal Server Error",
      "Http/1.1 503 Service Unavailable",
      "HTTP/1.2 200 OK",
      "HTTP/2.0 200 OK",
      "HTTP/3 200 ",
      "HTTP/1 200 OK",
      "HTTP 500 Internal Server Error",
      "HTTP/1.1  200 OK",
      "HTTP/1.1\t200 OK",
      "HTTP/1.1 200\tOK",
      "HTTP/1.1 200OK",
      "HTTP/1.1 20 OK",
      "HTTP/1.1 2000 OK",
      "HTTP/1.1 -20 OK",
      "HTTP/1.1 +20 OK",
      "HTTP/1.1 2a0 OK",
      "HTTP/1.1 005 OK",  // below 100: no class of reply, and libcurl refuses it
      "HTTP/1.1 099 OK",
      "HTTP/2 000 ",
      " HTTP/1.1 200 OK",
      "HTTP/1.1",
      "HTTP/1.1 ",
      "ICY 200 OK",
      "Content-Length: 5",
  };
  for (const std::string& line : bad) {
    SCOPED_TRACE(text::quote(line));
    http::HeadReader head;
    EXPECT_EQ(refusal(head, line + "\r\n"), "reply has an invalid status line: " + text::quote(line));
  }
}

// libcurl reads these fields from their first line alone: a fold of one,
// even one that adds nothing, is refused whatever the name's case.
TEST(Head, AFoldOfAFieldLibcurlReadsIsRefused) {
  struct Case {
    std::string field, fold, name;
  };
  const Case cases[] = {
      {"Transfer-Encoding:", " chunked", "Transfer-Encoding"},
      {"transfer-encoding: chunked", "\t", "Transfer-Encoding"},
      {"Content-Length: 5", " 64", "Content-Length"},
      {"Content-Encoding: gzip", " ", "Content-Encoding"},
      {"Location: /wrong", " /right", "Location"},
      {"CONNECTION: keep-alive", " close", "Connection"},
      {"Proxy-Connection:", " close", "Proxy-Connection"},
      {"Content-Range: bytes 0-4/5", " x", "Content-Range"},
      {"WWW-Authenticate: Basic", " realm=x", "WWW-Authenticate"},
      {"Proxy-Authenticate: Basic", " realm=x", "Proxy-Authenticate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    http::HeadReader head;
    EXPECT_FALSE(take(head, "HTTP/1.1 200 OK\r\n"));
    EXPECT_FALSE(take(head, c.field + "\r\n"));
    EXPECT_EQ(refusal(head, c.fold + "\r\n"), "reply has a " + c.name + " field folded onto another line");
  }
}

// libcurl takes a body as chunked only when an element of Transfer-Encoding
// is "chunked" alone, and passes any other coding through untouched: the
// fields together must name chunked once and nothing else, in any letter
// case and with blanks and tabs around it.
TEST(Head, ATransferCodingOtherThanChunkedIsRefused) {
  auto other = [](const std::string& value) {
    return "reply has a Transfer-Encoding other than chunked: " + text::quote(value);
  };
  const std::string twice = "reply has a Transfer-Encoding that names chunked twice";
  struct Case {
    std::vector<std::string> values;  // one Transfer-Encoding field each
    std::string fault;                // "": the head is taken
  };
  const Case cases[] = {
      {{"chunked"}, ""},
      {{"CHUNKED"}, ""},
      {{" \tChunked \t"}, ""},
      {{"chunked,"}, ""},
      {{", chunked ,"}, ""},
      {{"chunked;q=1"}, other("chunked;q=1")},
      {{"xchunked"}, other("xchunked")},
      {{"\"chunked\""}, other("\"chunked\"")},
      {{"chunked x"}, other("chunked x")},
      {{"gzip, chunked"}, other("gzip, chunked")},
      {{"chunked, gzip"}, other("chunked, gzip")},
      {{"gzip"}, other("gzip")},
      {{"identity"}, other("identity")},
      {{""}, other("")},
      {{" , "}, other(",")},
      {{"\vchunked"}, other("\vchunked")},
      {{"chunked\f"}, other("chunked\f")},
      {{"gzip", "chunked"}, other("gzip")},
      {{"chunked", "gzip"}, other("gzip")},
      {{"chunked, chunked"}, twice},
      {{"chunked", "chunked"}, twice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::quote(text::join(c.values, "|")));
    http::HeadReader head;
    EXPECT_FALSE(take(head, "HTTP/1.1 200 OK\r\n"));
    for (const std::string& value : c.values) EXPECT_FALSE(take(head, "transfer-Encoding:" + value + "\r\n"));
    // Refused once the head is whole, so that a fold is refused as one.
    if (c.fault.empty()) {
      EXPECT_TRUE(take(head, "\r\n"));
    } else {
      EXPECT_EQ(refusal(head, "\r\n"), c.fault);
    }
  }
  // Each head names its own: a new head may name chunked again.
  http::HeadReader head;
  for (const char* line : {"HTTP/1.1 100 Continue\r\n", "Transfer-Encoding: chunked\r\n"}) {
    EXPECT_FALSE(take(head, line));
  }
  EXPECT_TRUE(take(head, "\r\n"));
  for (const char* line : {"HTTP/1.1 200 OK\r\n", "Transfer-Encoding: chunked\r\n"}) EXPECT_FALSE(take(head, line));
  EXPECT_TRUE(take(head, "\r\n"));
}

// No blank may stand between a field's name and its colon: libcurl does not
// take "Transfer-Encoding : chunked" for the field it reads, and another
// reader may.
TEST(Head, ABlankBeforeAColonIsRefused) {
  auto blank = [](const std::string& name) {
    return "reply has a blank between a field's name and its colon: " + text::quote(name);
  };
  struct Case {
    std::string line, fault;
  };
  const Case cases[] = {
      {"Transfer-Encoding : chunked", blank("Transfer-Encoding ")},
      {"Content-Length\t: 5", blank("Content-Length\t")},
      {"X-Note  : a", blank("X-Note  ")},
      {" :", ""},   // a fold
      {": a", ""},  // no name: libcurl reads no field either
      {"X-Note: a : b", ""},
      {"no field ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::quote(c.line));
    http::HeadReader head;
    EXPECT_FALSE(take(head, "HTTP/1.1 200 OK\r\n"));
    if (c.fault.empty()) {
      EXPECT_FALSE(take(head, c.line + "\r\n"));
    } else {
      EXPECT_EQ(refusal(head, c.line + "\r\n"), c.fault);
    }
  }
}

// After an interim head, the next line is the final head's status line,
// and only the final head's fields are read.
TEST(Head, ANewHeadAfterAnEndedOne) {
  http::HeadReader head;
  for (const char* line : {"HTTP/1.1 100 Continue\r\n", "Content-Length: 5\r\n"}) EXPECT_FALSE(take(head, line));
  EXPECT_TRUE(take(head, "\r\n"));
  EXPECT_EQ(head.status(), 100);
  EXPECT_EQ(head.fields(), (http::Headers{{"Content-Length", "5"}}));
  for (const char* line : {"HTTP/1.1 200 OK\r\n", "Content-Length: 7\r\n"}) EXPECT_FALSE(take(head, line));
  EXPECT_TRUE(take(head, "\r\n"));
  EXPECT_EQ(head.status(), 200);
  // A blank at the start of a status line makes no fold: it is a status
  // line, and not HTTP's.
  EXPECT_EQ(refusal(head, " HTTP/1.1 200 OK\r\n"), "reply has an invalid status line: \" HTTP/1.1 200 OK\"");
}

}  // namespace
