// The event-stream line rules, fed in every way a body can be cut up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/sse.h"

namespace {

using client::EventResult;
using client::SSEParser;

// Defaulted equality lets EXPECT_EQ compare whole vectors of events, and the printer below lets
// gtest show them when a check fails.
struct Event {
  std::string name, data;
  bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Event& e) { return os << "{" << e.name << "|" << e.data << "}"; }

// Feeds `input` in pieces of `step` bytes (0: whole) until the parser
// refuses more; returns whether it took everything.
bool feedInPieces(SSEParser& p, std::string_view input, size_t step) {
  // A step one past the size makes the loop below run once with the whole input; on empty input
  // the loop never runs, feed is never called, and the result is true.
  if (step == 0) step = input.size() + 1;
  for (size_t i = 0; i < input.size(); i += step) {
    // The last piece may be shorter, since substr clamps to the end; after the first refusal the
    // rest of the input is not fed.
    if (!p.feed(input.substr(i, step))) return false;
  }
  return true;
}

// A handler that records every event.
struct Recorder {
  std::vector<Event> got;
  // The lambda captures this, so a Recorder must stay where it was built: a copy would keep
  // appending to the original's vector.
  client::EventHandler handler = [this](std::string_view name, std::string_view data) {
    got.push_back({std::string(name), std::string(data)});
    return EventResult{};
  };
};

std::vector<Event> parse(std::string_view input, size_t step) {
  Recorder r;
  SSEParser p(r.handler);
  // EXPECT rather than ASSERT, so a failing feed or finish still returns what was recorded for the
  // comparison below.
  EXPECT_TRUE(feedInPieces(p, input, step));
  EXPECT_TRUE(p.finish());
  return r.got;
}

TEST(SSEParser, LineRules) {
  struct Case {
    const char* what;
    std::string input;
    std::vector<Event> want;
  };
  const Case cases[] = {
      {"block", "event: turn\ndata: {\"n\":1}\n\n", {{"turn", R"({"n":1})"}}},
      {"two data lines joined", "data: a\ndata: b\n\n", {{"", "a\nb"}}},
      {"event only", "event: ping\n\n", {{"ping", ""}}},
      {"CRLF line ends", "event: x\r\ndata: 1\r\n\r\n", {{"x", "1"}}},
      {"lone CR is no line end", "data: a\rb\n\n", {{"", "a\rb"}}},
      {"one blank dropped", "data:v\n\ndata: v\n\ndata:  v\n\n", {{"", "v"}, {"", "v"}, {"", " v"}}},
      {"event trimmed", "event: \t turn \t\ndata: 1\n\n", {{"turn", "1"}}},
      {"later event name wins", "event: a\nevent: b\ndata: 1\n\n", {{"b", "1"}}},
      {"empty first data adds nothing", "data:\ndata: x\n\n", {{"", "x"}}},
      {"only empty data: no event", "data:\ndata: \n\n", {}},
      {"comments and other fields ignored",
       ": hi\nid: 7\nretry: 10\nEvent: no\nDATA: no\nfield\ndata: d\n\n",
       {{"", "d"}}},
      {"blank lines give no events", "\n\n\ndata: 1\n\n\n\n", {{"", "1"}}},
      {"last event without blank line", "data: 1\n\nevent: end\ndata: 2\n", {{"", "1"}, {"end", "2"}}},
      {"last line without newline", "data: 1\n\ndata: 2", {{"", "1"}, {"", "2"}}},
      {"last line without newline, CR dropped", "data: 2\r", {{"", "2"}}},
      {"empty input", "", {}},
  };
  for (const Case& c : cases) {
    // Steps 1, 2, 3 and 7 split CRLF pairs, field names and the colon across separate feed calls;
    // 0 feeds the whole input at once.
    for (size_t step : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(7)}) {
      EXPECT_EQ(parse(c.input, step), c.want) << c.what << ", pieces of " << step;
    }
  }
}

TEST(SSEParser, HandlerStopsOrFails) {
  struct Case {
    EventResult result;
    bool wantStopped;
    std::string wantError;
  };
  // A true first field stops the stream, and so does a non-empty error even when the first field
  // is false; only {false, ""} lets the second event through.
  const Case cases[] = {
      {{true, ""}, true, ""},
      {{true, "boom"}, true, "boom"},
      {{false, "boom"}, true, "boom"},
      {{false, ""}, false, ""},
  };
  for (const Case& c : cases) {
    int calls = 0;
    client::EventHandler h = [&](std::string_view, std::string_view) {
      ++calls;
      return c.result;
    };
    SSEParser p(h);
    bool more = p.feed("data: 1\n\ndata: 2\n\n");
    EXPECT_EQ(more, !c.wantStopped);
    // A stopping result ends the reading at the first event, so the handler runs once instead of
    // twice.
    EXPECT_EQ(calls, c.wantStopped ? 1 : 2);
    EXPECT_EQ(p.stopped(), c.wantStopped);
    EXPECT_EQ(p.handlerError(), c.wantError);
    if (c.wantStopped) {
      // Once stopped, the parser refuses further input and finish, and the handler is not called
      // again.
      EXPECT_FALSE(p.feed("data: 3\n\n"));
      EXPECT_FALSE(p.finish());
      EXPECT_EQ(calls, 1);
    }
  }
}

TEST(SSEParser, LineLimitCountsTheNewline) {
  const size_t max = SSEParser::kMaxLine;
  // "data: " is 6 bytes and max - 7 x's follow, so the line is max - 1 bytes and exactly max with
  // its newline.
  const std::string fits = "data: " + std::string(max - 7, 'x');  // with "\n": exactly the maximum
  const std::string over = fits + "x";
  // The 4096 and max - 1 steps cut the long line across several feeds, so the limit must hold
  // across pieces.
  for (size_t step : {size_t(0), size_t(4096), max - 1}) {
    Recorder ok;
    SSEParser p(ok.handler);
    EXPECT_TRUE(feedInPieces(p, fits + "\n\n", step));
    EXPECT_TRUE(p.finish());
    EXPECT_FALSE(p.lineTooLong());
    ASSERT_EQ(ok.got.size(), 1u);
    EXPECT_EQ(ok.got[0].data.size(), max - 7);

    // Too long, with or without its newline; the pending event still goes out.
    for (const std::string& tail : {over + "\n\n", over}) {
      Recorder r;
      SSEParser q(r.handler);
      // Only "data: before" is complete, and no blank line follows it, so dispatchPending is what
      // delivers that event.
      EXPECT_FALSE(feedInPieces(q, "data: before\n" + tail, step));
      EXPECT_TRUE(q.lineTooLong());
      EXPECT_TRUE(q.dispatchPending());
      EXPECT_EQ(r.got, (std::vector<Event>{{"", "before"}}));
    }
  }
}

// Events as name:size, so that a failure does not print megabytes.
std::vector<std::string> sizes(const std::vector<Event>& events) {
  std::vector<std::string> out;
  for (const Event& e : events) out.push_back(e.name + ":" + std::to_string(e.data.size()));
  return out;
}

TEST(SSEParser, EventDataLimitCountsAllItsLines) {
  const size_t max = SSEParser::kMaxEventData;
  // One MiB is 1,048,576 bytes.
  const std::string mib(1 << 20, 'x');
  // Eight lines joined by seven newlines: exactly the maximum, or one more.
  std::string fits;
  for (int i = 0; i < 7; ++i) fits += "data: " + mib + "\n";
  // Data lines join as 7 × 2^20 + 7 newlines + the last line; with 2^20 - 7 bytes that gives 8 ×
  // 2^20, which the check below expects to equal kMaxEventData, and with 2^20 - 6 it gives one
  // byte more.
  const std::string over = fits + "data: " + mib.substr(6) + "\n\n";
  fits += "data: " + mib.substr(7) + "\n\n";
  // A step of 2^20 + 3 lands each cut at a different offset within the long lines.
  for (size_t step : {size_t(0), size_t(4096), size_t(1 << 20) + 3}) {
    Recorder ok;
    SSEParser p(ok.handler);
    EXPECT_TRUE(feedInPieces(p, "data: before\n\n" + fits + "data: after\n\n", step));
    EXPECT_TRUE(p.finish());
    EXPECT_FALSE(p.eventTooLarge());
    std::string maxSize = ":";
    maxSize += std::to_string(max);
    // "before" is 6 bytes and "after" is 5 bytes.
    EXPECT_EQ(sizes(ok.got), (std::vector<std::string>{":6", maxSize, ":5"}));

    // Past the maximum the reading stops; the event that broke it is dropped.
    Recorder r;
    SSEParser q(r.handler);
    // Reading stops inside the oversized event, so "after" is never reached and the event named
    // big is never delivered.
    EXPECT_FALSE(feedInPieces(q, "data: before\n\nevent: big\n" + over + "data: after\n\n", step));
    EXPECT_TRUE(q.eventTooLarge());
    EXPECT_FALSE(q.lineTooLong());
    EXPECT_TRUE(q.dispatchPending());
    EXPECT_FALSE(q.feed("data: more\n\n"));
    EXPECT_EQ(sizes(r.got), (std::vector<std::string>{":6"}));
  }
}

TEST(SSEParser, BrokenStreamDropsUnfinishedLine) {
  Recorder r;
  SSEParser p(r.handler);
  // Unlike finish, which keeps a last line without a newline, dispatchPending leaves out the
  // unfinished "data: 2", so only "1" is delivered.
  EXPECT_TRUE(p.feed("event: a\ndata: 1\ndata: 2"));
  EXPECT_TRUE(p.dispatchPending());
  EXPECT_EQ(r.got, (std::vector<Event>{{"a", "1"}}));
}

}  // namespace
