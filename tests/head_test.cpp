// A reply's head read a line at a time: which line is the status line, and
// a field folded onto more lines, alone and as libcurl hands the lines
// over (http_test runs the same through every road).
#include "http/head.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Head, StatusLinesAndFolds) {
  struct Case {
    std::string what;
    std::vector<std::string> lines;  // of one head after its status line, without the empty one
    http::Headers want;
  };
  const Case cases[] = {
      {"a field named like a version", {"A: 1", "HTTP/2: 1", "B: 2"}, {{"A", "1"}, {"HTTP/2", "1"}, {"B", "2"}}},
      {"a status line inside the head", {"A: 1", "HTTP/1.1 200 OK", "B: 2"}, {{"A", "1"}, {"B", "2"}}},
      {"a fold with a blank", {"Content-Length: 5", " 64"}, {{"Content-Length", "5 64"}}},
      {"a fold with tabs and blanks around", {"A: 5 \t", "\t 64 \t"}, {{"A", "5 64"}}},
      {"folds one after another", {"A: a", " b", "\tc"}, {{"A", "a b c"}}},
      {"an empty fold", {"A: a", " \t", "B: b"}, {{"A", "a"}, {"B", "b"}}},
      {"a fold of an empty value", {"A:", " a"}, {{"A", "a"}}},
      {"a fold of the second field", {"A: a", "B: b", " c"}, {{"A", "a"}, {"B", "b c"}}},
      {"a fold that looks like a field", {"A: a", " B: b"}, {{"A", "a B: b"}}},
      {"a fold before the first field", {" A: a", "B: b"}, {{"B", "b"}}},
      {"a fold after a line that is no field", {"A: a", "no field", " B: b"}, {{"A", "a"}}},
      {"line ends of any kind", {"A: a\r\n", " b\n", "C: c\r"}, {{"A", "a b"}, {"C", "c"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    http::HeadReader head;
    EXPECT_FALSE(head.read("HTTP/1.1 200 OK\r\n"));
    for (const std::string& line : c.lines) EXPECT_FALSE(head.read(line));
    EXPECT_TRUE(head.read("\r\n"));
    EXPECT_EQ(head.fields(), c.want);
  }
}

// After an interim head, the next line is the final head's status line,
// and only the final head's fields are read.
TEST(Head, ANewHeadAfterAnEndedOne) {
  http::HeadReader head;
  for (const char* line : {"HTTP/1.1 100 Continue\r\n", "Content-Length: 5\r\n"}) EXPECT_FALSE(head.read(line));
  EXPECT_TRUE(head.read("\r\n"));
  EXPECT_EQ(head.fields(), (http::Headers{{"Content-Length", "5"}}));
  // A blank at the start of a status line makes no fold.
  for (const char* line : {" HTTP/1.1 200 OK\r\n", "Content-Length: 7\r\n", " \r\n"}) EXPECT_FALSE(head.read(line));
  EXPECT_TRUE(head.read("\r\n"));
  EXPECT_EQ(head.fields(), (http::Headers{{"Content-Length", "7"}}));
}

}  // namespace
