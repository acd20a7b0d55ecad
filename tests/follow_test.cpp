// locate over a growing text: the same Located as on the whole text, however
// the text is cut into the pieces that arrive.
#include "json/follow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::vector<std::string> kSuccess = {"success"};

// Documents chosen so that a cut falls inside every kind of token: literals,
// numbers, keys, escapes (surrogate pairs too), multi-byte UTF-8, nesting.
std::vector<std::string> documents() {
  std::vector<std::string> docs = {
      "",
      "   ",
      R"({"success":false})",
      R"( { "success" :  false } )",
      R"({"success":true,"x":[1,2.5e-3,-0,null],"success":false})",
      R"({"success":false,"success":true})",
      R"({"succ\u0065ss":false})",
      R"({"a":{"success":false},"b":"\"success\":false"})",
      R"({"success":"fa\u006cse \ud83d\ude00 \ud83d x \/\b\f\n\r\t\\"})",
      "{\"k\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\",\"success\":false}",
      "{\"success\":\"\xC3\x28 \xF0\x9F\x98\"}",
      R"({"success":{"a":[1,{"b":2}]}})",
      R"([{"success":false}])",
      R"({"result": {"rows": [{"id": 12, "note": "a run of more than sixteen bytes, "quoted" é"}]}, "success": false})",
      "123",
      "-1.5E+10",
      "true",
      "nul",
      "falsy",
      R"({"success":false)",
      R"({"success":false} x)",
      R"({"success" false})",
      R"({"a":1,})",
      R"("\u12g4")",
      "1.e5",
      "{\"success\":\"a\nb\"}",
      R"({"success":false}   )",
  };
  // Values passed over by their brackets that reach past a block of 64
  // bytes, with quotes escaped on both sides of its end.
  const std::string run(60, 'a');
  docs.push_back(R"({"x":[")" + run + R"(\\",{"y":"\"]}\\\""}],"success":false})");
  docs.push_back(R"({"success":false,"x":{"a":")" + run + R"(\"","b":[[]]}})");
  std::string deep(json::kMaxDepth + 1, '[');
  docs.push_back(deep);
  docs.push_back(std::string(json::kMaxDepth, '[') + std::string(json::kMaxDepth, ']'));
  return docs;
}

void expectSame(const json::Located& got, const json::Located& want, std::string_view text, const std::string& how) {
  EXPECT_EQ(got.valid, want.valid) << how << ": " << text;
  EXPECT_EQ(got.error, want.error) << how << ": " << text;
  ASSERT_EQ(got.value.has_value(), want.value.has_value()) << how << ": " << text;
  if (want.value) {
    EXPECT_EQ(*got.value, *want.value) << how << ": " << text;
    // The same bytes, not an equal copy.
    EXPECT_EQ(got.value->data(), want.value->data()) << how << ": " << text;
  }
}

// Follows `text` written into `room` in the pieces that end at `cuts`, from
// this thread, while the follower reads on its own. The room past the
// published bytes holds bytes that would change the verdict if read.
json::Located follow(const std::string& text, const std::vector<size_t>& cuts, std::string& room,
                     json::Check check = json::Check::Whole) {
  room.assign(text.size() + 16, '}');
  json::LocateFollower follower(kSuccess, check);
  follower.start(room.data());
  size_t from = 0;
  for (size_t cut : cuts) {
    std::memcpy(room.data() + from, text.data() + from, cut - from);
    follower.publish(cut);
    from = cut;
  }
  std::memcpy(room.data() + from, text.data() + from, text.size() - from);
  follower.publish(text.size());
  follower.finish(true);
  std::string_view whole(room.data(), text.size());
  auto got = follower.result(whole);
  EXPECT_TRUE(got.has_value()) << text;
  return got.value_or(json::Located{});
}

// Where the text is cut on its way to a follower's thread: at every byte of
// a short text; in the two long runs of brackets, where a cut falls between
// two brackets alike, within 64 bytes of either end and at every 61st byte.
// Each cut starts a thread, and on a loaded machine each start waits for the
// scheduler: the same sweep over every byte (7,600 threads, against 2,200)
// took minutes there. Every cut of every text is read on one thread below
// (GrowingTextWrittenOnItsReadersThread), and the json_follow fuzz target
// cuts texts of its own anywhere.
std::vector<size_t> cutsOf(const std::string& text) {
  constexpr size_t kShort = 256, kEnds = 64, kStride = 61;
  std::vector<size_t> cuts;
  for (size_t cut = 0; cut <= text.size(); cut++) {
    if (text.size() <= kShort || cut < kEnds || text.size() - cut < kEnds || cut % kStride == 0) cuts.push_back(cut);
  }
  return cuts;
}

TEST(Follow, SameAsLocateAtEveryCut) {
  for (json::Check check : {json::Check::Whole, json::Check::Path}) {
    for (const std::string& text : documents()) {
      std::string room;
      for (size_t cut : cutsOf(text)) {
        json::Located got = follow(text, {cut}, room, check);
        expectSame(got, json::locate(std::string_view(room.data(), text.size()), {"success"}, check), text,
                   "cut at " + std::to_string(cut));
      }
      std::vector<size_t> everyByte;
      for (size_t i = 1; i < text.size(); i++) everyByte.push_back(i);
      json::Located got = follow(text, everyByte, room, check);
      expectSame(got, json::locate(std::string_view(room.data(), text.size()), {"success"}, check), text,
                 "byte by byte");
    }
  }
}

TEST(Follow, GrowingTextReadOnThisThread) {
  // The reader here, the writer on another thread, in pieces of 3 bytes.
  for (const std::string& text : documents()) {
    std::string room(text.size() + 16, '"');
    json::GrowingText growing(room.data());
    std::thread writer([&] {
      for (size_t at = 0; at < text.size(); at += 3) {
        size_t n = std::min<size_t>(3, text.size() - at);
        std::memcpy(room.data() + at, text.data() + at, n);
        growing.publish(at + n);
      }
      growing.close();
    });
    const std::string_view path[] = {"success"};
    json::Located got = json::locate(growing, path);
    writer.join();
    expectSame(got, json::locate(std::string_view(room.data(), text.size()), {"success"}), text, "pieces of 3");
  }
}

TEST(Follow, GrowingTextWrittenOnItsReadersThread) {
  // The reader asks for each byte in turn: every cut, in one run.
  for (json::Check check : {json::Check::Whole, json::Check::Path}) {
    for (const std::string& text : documents()) {
      std::string room(text.size() + 16, '}');
      size_t at = 0;
      json::GrowingText growing(room.data(), [&] {
        if (at == text.size()) return growing.close();
        room[at] = text[at];
        growing.publish(++at);
      });
      const std::string_view path[] = {"success"};
      json::Located got = json::locate(growing, path, check);
      text.copy(room.data(), text.size());
      expectSame(got, json::locate(std::string_view(room.data(), text.size()), {"success"}, check), text,
                 "byte by byte on one thread");
    }
  }
}

TEST(Follow, LargeTextInLargePieces) {
  std::string text = R"({"items":[)";
  for (int i = 0; i < 100000; i++) text += R"({"success":true,"name":"caf\u00e9 \"x\""},)";
  text += R"(0],"success":false})";
  std::vector<size_t> cuts;
  for (size_t at = 65536; at < text.size(); at += 65536) cuts.push_back(at);
  std::string room;
  json::Located got = follow(text, cuts, room);
  EXPECT_TRUE(got.valid);
  EXPECT_EQ(got.value, "false");
}

TEST(Follow, AbandonedTextHasNoResult) {
  std::string room = R"({"success":false,"rest":")";
  json::LocateFollower follower(kSuccess);
  follower.start(room.data());
  follower.publish(room.size());
  follower.finish(false);  // returns although the text is unfinished
  EXPECT_FALSE(follower.result(room).has_value());

  json::LocateFollower never(kSuccess);
  never.finish(true);
  EXPECT_FALSE(never.started());
  EXPECT_FALSE(never.result("").has_value());
}

TEST(Follow, OtherTextThanFollowedHasNoResult) {
  std::string room = R"({"success":false})";
  json::LocateFollower follower(kSuccess);
  follower.start(room.data());
  follower.publish(5);
  follower.finish(true);
  EXPECT_FALSE(follower.result(room).has_value());
}

}  // namespace
