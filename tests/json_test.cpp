/*
 * Exercises the json library's encoder, decoder, path locator and value accessors through
 * table-driven GoogleTest cases, each row pairing an input with the exact text, error message or
 * value expected. The decoder and locator are held against each other: on every error case, on the
 * depth limit and on every cut-off prefix of texts built to straddle block boundaries, locate must
 * match decode in validity and error message. The Path check mode is compared with the Whole mode
 * by the address and length of the bytes it returns. The vector block masks are compared with
 * their portable counterpart for every byte at every place.
 */
#include "json/json.h"

#include <gtest/gtest.h>

#include "json/brackets.h"

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

// One table row: an input and the exact output text or error message expected for it.
struct TextCase {
  std::string in;
  std::string out;
};

// Decodes and re-encodes so that values can be compared as canonical text. A failed decode records
// a non-fatal failure carrying the error and returns an empty string, so the caller's comparison
// also fails instead of dereferencing an empty value.
std::string decodeOrDie(std::string_view text) {
  json::Decoded d = json::decode(text);
  EXPECT_TRUE(d) << "decode(" << text << "): " << d.error;
  return d ? json::encode(*d.value) : "";
}

TEST(JSONEncode, StringEscaping) {
  const TextCase cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"é→😀", "\"é→😀\""},
      // Invalid UTF-8: a lone continuation byte, a truncated sequence, an
      // overlong form and an encoded surrogate, each bad byte one U+FFFD.
      {"a\x80z", R"("a\ufffdz")"},
      {"\xE2\x82", R"("\ufffd\ufffd")"},
      {"\xC0\xAF", R"("\ufffd\ufffd")"},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::encode(json::Value(c.in)), c.out) << c.in;
  }
}

// With escapeHTML off, <, & and > pass raw but U+2028 is still escaped, so the option covers only
// the HTML characters.
TEST(JSONEncode, EscapeHTMLOff) {
  json::EncodeOptions opts;
  opts.escapeHTML = false;
  EXPECT_EQ(json::encode(json::Value("<&>\xE2\x80\xA8"), opts), R"("<&>\u2028")");
}

// Doubles print in their shortest round-trip digits, in plain decimal from 1e-6 up to 1e20 and in
// exponent form with an explicit sign outside that range (1e-7, 1e+21); negative zero keeps its
// sign.
TEST(JSONEncode, NumberFormatting) {
  const struct {
    double d;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {100, "100"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1.0 / 3, "0.3333333333333333"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-10, "1.5e-10"},
      {123456789, "123456789"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {-1.25e300, "-1.25e+300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
  };
  // Each row is checked through formatNumber and through encode, so the two must agree.
  for (const auto& c : cases) {
    EXPECT_EQ(json::formatNumber(c.d), c.text);
    EXPECT_EQ(json::encode(json::Value(c.d)), c.text);
  }
  // NaN and infinity have no JSON spelling and encode as null.
  EXPECT_EQ(json::encode(json::Value(std::nan(""))), "null");
  EXPECT_EQ(json::encode(json::Value(HUGE_VAL)), "null");
}

// 9007199254740993 is 2^53+1, which no double holds, so an exact result shows int64_t values are
// not routed through double; the minimum int64_t prints without overflow.
TEST(JSONEncode, Integers) {
  EXPECT_EQ(json::encode(json::Value(int64_t{9007199254740993})), "9007199254740993");
  EXPECT_EQ(json::encode(json::Value(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(json::encode(json::Value(-7)), "-7");
}

// A plain object encodes its keys in byte order, so "B" (0x42) precedes "a", and "é" sorts last
// because its lead byte is above 0x7f. Setting an existing key replaces the value without adding a
// member.
TEST(JSONEncode, ObjectsSortedUnlessOrdered) {
  json::Value o = json::Value::object();
  o.set("b", 1);
  o.set("a", json::Value::array());
  o.set("B", true);
  o.set("é", nullptr);
  o.set("a", "again");  // replaces in place
  EXPECT_EQ(json::encode(o), R"({"B":true,"a":"again","b":1,"é":null})");

  // A record keeps insertion order: setting "z" again keeps its first position but takes the value
  // 3.
  json::Value r = json::Value::record();
  r.set("z", 1);
  r.set("a", 2);
  r.set("z", 3);
  EXPECT_EQ(json::encode(r), R"({"z":3,"a":2})");
  EXPECT_EQ(json::encode(json::Value::object()), "{}");
}

TEST(JSONEncode, Indented) {
  json::Value inner = json::Value::array();
  inner.push(1);
  inner.push("x");
  json::Value v = json::Value::record();
  v.set("list", inner);
  v.set("empty_obj", json::Value::object());
  v.set("empty_arr", json::Value::array());
  v.set("nested", json::Value::object());
  // find returns a mutable pointer into the record, so this edits the member already stored under
  // "nested".
  v.asObject().find("nested")->set("k", nullptr);
  json::EncodeOptions opts;
  opts.indent = 2;
  // Empty containers stay on one line as {} and [], and a scalar under indentation prints bare.
  EXPECT_EQ(json::encode(v, opts),
            "{\n"
            "  \"list\": [\n"
            "    1,\n"
            "    \"x\"\n"
            "  ],\n"
            "  \"empty_obj\": {},\n"
            "  \"empty_arr\": [],\n"
            "  \"nested\": {\n"
            "    \"k\": null\n"
            "  }\n"
            "}");
  EXPECT_EQ(json::encode(json::Value(5), opts), "5");
}

// Numbers keep their source text (23 digits, "1.50", "1E+400", "-0.0e-0") rather than being
// reformatted. Whitespace is dropped, object keys are re-sorted, and a repeated key leaves one
// member holding the last value. \/ decodes to / and encodes unescaped, while a decoded < is
// escaped again.
TEST(JSONDecode, RoundTrips) {
  const TextCase cases[] = {
      {"null", "null"},
      {" true ", "true"},
      {"\t\r\nfalse\n", "false"},
      {"12345678901234567890123", "12345678901234567890123"},
      {"-0", "-0"},
      {"1.50", "1.50"},
      {"1E+400", "1E+400"},
      {"-0.0e-0", "-0.0e-0"},
      {R"([1, "a" ,{"k" : []}])", R"([1,"a",{"k":[]}])"},
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
      {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
      {R"("\u00e9\/\"\\\b\f\n\r\t")", "\"é/\\\"\\\\\\b\\f\\n\\r\\t\""},
      {R"("<\u003c")", R"("\u003c\u003c")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeOrDie(c.in), c.out) << c.in;
  }
}

// Surrogate pairs in either hex case combine into one code point. A lone high or low surrogate
// becomes U+FFFD (bytes EF BF BD); after two high surrogates only the first is replaced and the
// second pairs with the low one that follows. Each raw invalid byte in a string becomes one U+FFFD
// instead of failing the decode.
TEST(JSONDecode, LenientText) {
  // clang-format off
  const TextCase cases[] = {
      {R"("\ud83d\ude00")", "😀"},
      {R"("\uD83D\uDE00")", "😀"},
      {R"("\ud83d")", "\xEF\xBF\xBD"},
      {R"("\ude00x")", "\xEF\xBF\xBDx"},
      {R"("\ud83d\ud83d\ude00")", "\xEF\xBF\xBD😀"},
      {R"("\ud83dA")", "\xEF\xBF\xBD" "A"},
      {R"("\ud83d\n")", "\xEF\xBF\xBD\n"},
      {"\"a\x80\xFF" "b\"", "a\xEF\xBF\xBD\xEF\xBF\xBD" "b"},
      {"\"\xE2\x82\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\"é😀\"", "é😀"},
  };
  // clang-format on
  for (const auto& c : cases) {
    json::Decoded d = json::decode(c.in);
    // ASSERT ends the test at the first failing row, because the next line dereferences the value.
    ASSERT_TRUE(d) << c.in << ": " << d.error;
    EXPECT_EQ(d.value->asString(), c.out) << c.in;
  }
}

// Forty members k0..k39 are followed by repeats of k3 and k30. Size and positions must stay at 40,
// the repeats must replace the values, and the first repeat in text order, k3, is the one
// reported.
TEST(JSONDecode, DuplicateKeysKeepFirstPositionAndAreTold) {
  // Past the size at which the decoder indexes keys, too.
  std::string text = "{";
  // Every member is followed by a comma, so the text appended next continues the member list.
  for (int i = 0; i < 40; i++) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += R"("k3":"last","k30":"last"})";
  json::Decoded d = json::decode(text);
  ASSERT_TRUE(d) << d.error;
  const json::Object& o = d.value->asObject();
  ASSERT_EQ(o.size(), 40u);
  EXPECT_EQ(o.members[3].first, "k3");
  EXPECT_EQ(o.members[3].second.asString(), "last");
  EXPECT_EQ(o.members[30].second.asString(), "last");
  // The first key named again is told, wherever the decoder looked it up.
  ASSERT_NE(o.repeatedKey(), nullptr);
  EXPECT_EQ(*o.repeatedKey(), "k3");
  // The encoding is that of the members kept, as before.
  EXPECT_EQ(json::encode(*json::decode(R"({"b":1,"a":2,"b":3})").value), R"({"a":2,"b":3})");

  // Keys equal once their escapes are read; an object inside another keeps
  // its own count.
  const std::pair<std::string, const char*> cases[] = {
      {R"({"a.md":1,"a\u002emd":2})", "a.md"},
      {R"({"x":1,"y":{"a":1,"a":2},"x":3,"y":4})", "x"},
      {R"({"a":1,"A":2,"a ":3})", nullptr},
      {R"({"y":{"a":1,"a":2}})", nullptr},
      {"{}", nullptr},
  };
  for (const auto& [in, repeated] : cases) {
    json::Decoded c = json::decode(in);
    ASSERT_TRUE(c) << in;
    const std::string* got = c.value->asObject().repeatedKey();
    // Both sides are mapped to "(none)" when null, so a mismatch prints readably.
    EXPECT_EQ(got == nullptr ? "(none)" : *got, repeated == nullptr ? "(none)" : repeated) << in;
  }
  // The repeat in the nested object is reported on that inner object itself.
  EXPECT_EQ(*json::decode(R"({"y":{"a":1,"a":2}})").value->find("y")->asObject().repeatedKey(), "a");
}

TEST(JSONDecode, Errors) {
  const TextCase cases[] = {
      {"", "unexpected end of JSON input"},
      {"  ", "unexpected end of JSON input"},
      {"[1,", "unexpected end of JSON input"},
      {R"({"a")", "unexpected end of JSON input"},
      {R"("abc)", "unexpected end of JSON input"},
      {"-", "unexpected end of JSON input"},
      {"x", "invalid character 'x' looking for beginning of value"},
      {"'a'", R"(invalid character '\'' looking for beginning of value)"},
      {"\x01", R"(invalid character '\x01' looking for beginning of value)"},
      {"\xE9", "invalid character 'é' looking for beginning of value"},
      {"\x85", R"(invalid character '\u0085' looking for beginning of value)"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"{} x", "invalid character 'x' after top-level value"},
      {"1 2", "invalid character '2' after top-level value"},
      {"01", "invalid character '1' after top-level value"},
      {"[1 2]", "invalid character '2' after array element"},
      {R"({"a" 1})", "invalid character '1' after object key"},
      {R"({"a":1 "b":2})", R"(invalid character '"' after object key:value pair)"},
      {"{1:2}", "invalid character '1' looking for beginning of object key string"},
      {R"({"a":1,})", "invalid character '}' looking for beginning of object key string"},
      {"\"a\nb\"", R"(invalid character '\n' in string literal)"},
      {R"("\x")", "invalid character 'x' in string escape code"},
      {R"("\u12g4")", R"(invalid character 'g' in \u hexadecimal character escape)"},
      {"-a", "invalid character 'a' in numeric literal"},
      {"1.e5", "invalid character 'e' after decimal point in numeric literal"},
      {"1e+", "unexpected end of JSON input"},
      {"1ex", "invalid character 'x' in exponent of numeric literal"},
      {"tru", "unexpected end of JSON input"},
      {"trUe", "invalid character 'U' in literal true (expecting 'u')"},
      {"nul1", "invalid character '1' in literal null (expecting 'l')"},
      {"fals", "unexpected end of JSON input"},
      {"falsy", "invalid character 'y' in literal false (expecting 'e')"},
  };
  for (const auto& c : cases) {
    json::Decoded d = json::decode(c.in);
    EXPECT_FALSE(d) << c.in;
    EXPECT_EQ(d.error, c.out) << c.in;
    // locate must fail with exactly decode's message, even though it reads only toward "a".
    json::Located l = json::locate(c.in, {"a"});
    EXPECT_FALSE(l.valid) << c.in;
    EXPECT_EQ(l.error, c.out) << c.in;
  }
}

// Exactly kMaxDepth nested arrays pass and one more fails. A million unclosed brackets report the
// depth error rather than end of input, so depth is checked as each bracket opens. The objects
// text nests limit+1 objects that are never closed.
TEST(JSONDecode, DepthLimit) {
  const int limit = json::kMaxDepth;
  std::string ok = std::string(limit, '[') + std::string(limit, ']');
  EXPECT_TRUE(json::decode(ok));
  std::string deep = std::string(limit + 1, '[') + std::string(limit + 1, ']');
  EXPECT_EQ(json::decode(deep).error, "invalid character '[' exceeded max depth");
  std::string hostile(1000000, '[');
  EXPECT_EQ(json::decode(hostile).error, "invalid character '[' exceeded max depth");
  std::string objects;
  for (int i = 0; i <= limit; i++) objects += "{\"a\":";
  EXPECT_EQ(json::decode(objects).error, "invalid character '{' exceeded max depth");
  EXPECT_TRUE(json::locate(ok, {"a"}).valid);
  for (const std::string& text : {deep, hostile, objects}) {
    EXPECT_EQ(json::locate(text, {"a"}).error, json::decode(text).error);
  }
}

// The reader takes strings, white space and numbers in blocks of bytes, and
// reads values off the path with a consumer of its own: a byte that ends or
// breaks a run at every place in a block, and an end of text there, must
// read as it does one byte at a time.
TEST(JSONLocate, SameAsDecodeAtEveryPlaceInABlock) {
  const struct {
    std::string text;
    // The error the string gives when decoded alone, empty when it is valid. A lone quote closes
    // the string early, leaving 'b' after the top-level value; bytes below 0x20 are rejected,
    // while 0x7f and high bytes are accepted.
    std::string error;  // of the string alone
  } specials[] = {
      {"\"", R"(invalid character 'b' after top-level value)"},
      {"\\\"", ""},
      {"\\u00e9", ""},
      {"\\ud83d\\ude00", ""},
      {"\\x", "invalid character 'x' in string escape code"},
      {"\\u12g4", R"(invalid character 'g' in \u hexadecimal character escape)"},
      {"\n", R"(invalid character '\n' in string literal)"},
      {"\x01", R"(invalid character '\x01' in string literal)"},
      {"\x1F", R"(invalid character '\x1f' in string literal)"},
      {"\x7F", ""},
      {"\x80", ""},
      {"\xC3\xA9", ""},
      {"<", ""},
      {" ", ""},
  };
  // Each special, after 0 to 40 'a's, goes into three texts: the bare string; a nested value and
  // key off the path; and the value of "success" itself.
  std::vector<std::string> texts;
  for (int at = 0; at <= 40; at++) {
    const std::string before(static_cast<size_t>(at), 'a');
    for (const auto& [special, error] : specials) {
      const std::string value = "\"" + before + special + "bcdefghijklmnopqrstuvwxyz\"";
      EXPECT_EQ(json::decode(value).error, error) << value;
      texts.push_back(value);
      texts.push_back(R"({"result":{"rows":[{"k":)" + value + R"(,")" + before + special +
                      R"(":1}]},"success":false})");
      texts.push_back(R"({"success":)" + value + "}");
    }
    // Runs of blanks of every length, with tab, newline or CRLF, are placed around every token.
    const std::string blanks(static_cast<size_t>(at), ' ');
    for (const std::string& space : {blanks, blanks + "\t", "\n" + blanks, blanks + "\r\n"}) {
      texts.push_back(space + "{" + space + R"("a")" + space + ":" + space + "[" + space + "1" + space + "," + space +
                      "{" + space + "}" + space + "]" + space + "," + space + R"("success")" + space + ":" + space +
                      "true" + space + "}" + space);
    }
    // Runs of at+1 sevens in valid and invalid forms, the invalid ones being a leading zero, a
    // trailing "." and a trailing "ex".
    const std::string digits(static_cast<size_t>(at) + 1, '7');
    for (const std::string& number : {digits, "-" + digits, "0." + digits, digits + "e" + digits,
                                      digits + "E-" + digits, "0" + digits, digits + ".", digits + "ex"}) {
      texts.push_back(number);
      texts.push_back(R"({"x":[)" + number + R"(],"success":)" + number + "}");
    }
  }
  for (const std::string& text : texts) {
    // Cuts each text at every length within its last 80 bytes, or from zero when it is shorter, so
    // the end of input falls at every place inside each run.
    for (size_t cut = text.size() > 80 ? text.size() - 80 : 0; cut <= text.size(); cut++) {
      const std::string_view part(text.data(), cut);
      json::Decoded d = json::decode(part);
      json::Located l = json::locate(part, {"success"});
      ASSERT_EQ(l.valid, d.value.has_value()) << part;
      ASSERT_EQ(l.error, d.error) << part;
      if (!d) continue;
      // A value is expected only when the decoded top level is an object holding "success".
      const json::Value* want = d.value->isObject() ? d.value->find("success") : nullptr;
      ASSERT_EQ(l.value.has_value(), want != nullptr) << part;
      if (want != nullptr) {
        // locate returns the raw bytes of the value, so they are decoded and re-encoded to compare
        // with decode's value.
        EXPECT_EQ(decodeOrDie(*l.value), json::encode(*want)) << part;
      }
    }
  }
}

// The last occurrence of a key wins, and keys are compared after unescaping; a key with an added
// NUL or an invalid byte never matches. Only top-level members count, and matches inside strings
// or arrays do not. The value comes back as raw text with escapes intact. On a two-step path only
// the last "result" decides, so one without "img", or an array, gives no value.
TEST(JSONLocate, FindsTheLastMemberOnThePath) {
  const std::string longKey(100, 'k');  // past what a key is compared by
  const struct {
    std::string text;
    std::vector<std::string> path;
    std::optional<std::string> value;
  } cases[] = {
      {R"({"success":false})", {"success"}, "false"},
      {R"( { "success" :  false } )", {"success"}, "false"},
      {R"({"success":false,"success":true})", {"success"}, "true"},
      {R"({"success":true,"x":1,"success":false})", {"success"}, "false"},
      {R"({"succ\u0065ss":false})", {"success"}, "false"},
      {R"({"success\u0000":false})", {"success"}, std::nullopt},
      {"{\"succ\xFFss\":false}", {"success"}, std::nullopt},
      {R"({"a":{"success":false}})", {"success"}, std::nullopt},
      {R"({"a":"\"success\":false"})", {"success"}, std::nullopt},
      {R"([{"success":false}])", {"success"}, std::nullopt},
      {R"("success")", {"success"}, std::nullopt},
      {"null", {"success"}, std::nullopt},
      {R"({"success":{"a":[1,{"b":2}]}})", {"success"}, R"({"a":[1,{"b":2}]})"},
      {R"({"success":"fa\u006cse"})", {"success"}, R"("fa\u006cse")"},
      {R"({"result":{"img":"QUJD","x":1}})", {"result", "img"}, R"("QUJD")"},
      {R"({"result":{"img":"QUJD"},"result":{"x":1}})", {"result", "img"}, std::nullopt},
      {R"({"result":{"img":"QUJD"},"result":[{"img":1}]})", {"result", "img"}, std::nullopt},
      {R"({"result":{"img":1},"img":2,"result":{"img":3,"img":4}})", {"result", "img"}, "4"},
      {R"({"x":{"result":{"img":1}},"result":{"a":{"img":2}}})", {"result", "img"}, std::nullopt},
      {R"({"img":1,"result":{"img":{"img":5}}})", {"result", "img"}, R"({"img":5})"},
      {"{\"success" + longKey + "\":false}", {"success"}, std::nullopt},
  };
  // Every row runs under both check modes with the same expectation.
  for (json::Check check : {json::Check::Whole, json::Check::Path}) {
    for (const auto& c : cases) {
      std::vector<std::string_view> path(c.path.begin(), c.path.end());
      // locate takes a braced path, so its length picks between the two call forms.
      json::Located l =
          c.path.size() == 1 ? json::locate(c.text, {path[0]}, check) : json::locate(c.text, {path[0], path[1]}, check);
      ASSERT_TRUE(l.valid) << c.text << ": " << l.error;
      ASSERT_EQ(l.value.has_value(), c.value.has_value()) << c.text;
      if (c.value) {
        EXPECT_EQ(*l.value, *c.value) << c.text;
      }
    }
  }
}

// Passing over values by their brackets finds, in any valid document, the
// very bytes a whole read finds.
void expectPathFindsTheSame(const std::string& text) {
  json::Located whole = json::locate(text, {"success"});
  json::Located path = json::locate(text, {"success"}, json::Check::Path);
  ASSERT_TRUE(whole.valid) << text << ": " << whole.error;
  ASSERT_TRUE(path.valid) << text << ": " << path.error;
  ASSERT_EQ(path.value.has_value(), whole.value.has_value()) << text;
  if (whole.value) {
    // Comparing data() pointers requires both modes to return the same slice of the text, not
    // merely equal text.
    EXPECT_EQ(path.value->data(), whole.value->data()) << text;
    EXPECT_EQ(path.value->size(), whole.value->size()) << text;
  }
}

// Quotes after runs of backslashes, and brackets inside strings, at every
// place of a block of 64 bytes and across its end.
TEST(JSONLocate, PathCheckTellsStringsByTheirBackslashes) {
  // Padding up to 140 bytes moves the quote through and across more than two 64-byte blocks. An
  // even run of backslashes ends the string; goesOn adds one more, so its quote is escaped and the
  // brackets after it are string content.
  for (size_t pad = 0; pad <= 140; pad++) {
    const std::string before(pad, 'a');
    for (size_t pairs = 0; pairs <= 4; pairs++) {
      std::string run;
      for (size_t i = 0; i < pairs; i++) run += R"(\\)";
      const std::string ends = "\"" + before + run + "\"";            // an even run, then the end
      const std::string goesOn = "\"" + before + run + R"(\"]}[{")";  // an odd run escapes the quote
      for (const std::string& str : {ends, goesOn}) {
        // The string appears in an array and as an object value before "success", as a key, and
        // after "success".
        expectPathFindsTheSame(R"({"x":[)" + str + R"(,{"y":)" + str + R"(}],"success":false})");
        expectPathFindsTheSame(R"({"x":{)" + str + R"(:[[]]},"y":[)" + str + R"(],"success":true})");
        expectPathFindsTheSame(R"({"success":false,"x":[)" + str + "," + str + "]}");
      }
    }
  }
}

// Random documents whose strings are thick with quotes, backslashes and
// brackets, written by the encoder so that each is valid.
TEST(JSONLocate, PathCheckOnRandomDocuments) {
  // A fixed seed builds the same documents on every run, and next(n) returns a value below n.
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  auto randomString = [&] {
    static const char pieces[] = "\"\\[]{}a,:";
    std::string s;
    // sizeof counts the terminating NUL, so subtracting one keeps it out of the strings.
    for (uint32_t n = next(40); n > 0; n--) s += pieces[next(sizeof pieces - 1)];
    return s;
  };
  std::function<json::Value(int)> randomValue = [&](int depth) -> json::Value {
    // Below depth 5 a value is one of five kinds, with 3 and 4 both objects; deeper, only strings
    // or integers are built, which bounds the nesting.
    switch (depth > 4 ? next(2) : next(5)) {
      case 0: return json::Value(randomString());
      case 1: return json::Value(static_cast<int64_t>(next(1000)));
      case 2: {
        json::Value a = json::Value::array();
        for (uint32_t n = next(4); n > 0; n--) a.push(randomValue(depth + 1));
        return a;
      }
      default: {
        json::Value o = json::Value::object();
        for (uint32_t n = next(4); n > 0; n--) o.set(randomString(), randomValue(depth + 1));
        return o;
      }
    }
  };
  for (int i = 0; i < 2000; i++) {
    // A record keeps "success" between two random values, and random indent and escapeHTML vary
    // the text around it.
    json::Value doc = json::Value::record();
    doc.set("x", randomValue(0));
    doc.set("success", json::Value(next(2) == 0));
    doc.set("y", randomValue(0));
    expectPathFindsTheSame(json::encode(doc, {.indent = static_cast<int>(next(3)), .escapeHTML = next(2) == 0}));
  }
}

// The block masks the machine's vector instructions make are those made a
// byte at a time, for every byte value at every place.
TEST(JSONLocate, BlockMasksOfEveryByte) {
  // Each block repeats a five-byte mix of a letter, a bracket, a quote, a backslash and a brace,
  // shifted by the byte value, and then plants that byte at one place; the vector and portable
  // masks must agree on all four fields.
  for (int at = 0; at < 64; at++) {
    for (int byte = 0; byte < 256; byte++) {
      char block[64];
      for (int i = 0; i < 64; i++) block[i] = "a[\"\\}"[(i * 7 + byte) % 5];
      block[at] = static_cast<char>(byte);
      const json::detail::BlockMasks fast = json::detail::blockMasks(block);
      const json::detail::BlockMasks slow = json::detail::blockMasksPortable(block);
      ASSERT_EQ(fast.quotes, slow.quotes) << at << " " << byte;
      ASSERT_EQ(fast.backslashes, slow.backslashes) << at << " " << byte;
      ASSERT_EQ(fast.opens, slow.opens) << at << " " << byte;
      ASSERT_EQ(fast.closes, slow.closes) << at << " " << byte;
    }
  }
}

// What the quick read leaves unchecked: off the path, anything between the
// brackets passes; a text that ends inside them does not.
TEST(JSONLocate, PathCheckLeavesValuesOffThePathUnchecked) {
  // Path mode passes a bad literal, bad escapes, a raw tab or deep nesting inside a value off the
  // path. It still rejects a text that ends inside an open bracket, as the unclosed array or the
  // missing final brace do.
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {R"({"x":[tru],"success":false})", true},
      {R"({"x":{"a":"\q","b" 1},"success":false})", true},
      {"{\"x\":[\"a\tb\"],\"success\":false}", true},
      {"{\"x\":" + std::string(1001, '[') + std::string(1001, ']') + ",\"success\":false}", true},
      {R"({"x":[1,2,"success":false})", false},
      {R"({"x":["]"],"success":false)", false},
      {R"({"x":tru,"success":false})", false},  // on the top level, all is read
  };
  for (const auto& c : cases) {
    // The Whole check rejects every row.
    EXPECT_FALSE(json::locate(c.text, {"success"}).valid) << c.text;
    json::Located path = json::locate(c.text, {"success"}, json::Check::Path);
    EXPECT_EQ(path.valid, c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(path.value, std::optional<std::string_view>("false")) << c.text;
    }
  }
}

// asInt64 yields a value only for integer text within int64_t: 2^63 fails, and 1e2 fails though
// its value is 100. asDouble overflows to HUGE_VAL and underflows to zero with the sign kept. str
// gives "" for missing or non-string members, and find on a non-object gives nullptr.
TEST(JSONValue, Accessors) {
  json::Decoded d = json::decode(R"({"i":42,"neg":-9223372036854775808,"big":9223372036854775808,"f":1.5,"e":1e2,)"
                                 R"("huge":1e400,"tiny":-1e-400,"s":"text","n":null})");
  ASSERT_TRUE(d) << d.error;
  const json::Value& v = *d.value;
  EXPECT_EQ(v.find("i")->asInt64(), 42);
  EXPECT_EQ(v.find("neg")->asInt64(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(v.find("big")->asInt64(), std::nullopt);
  EXPECT_EQ(v.find("f")->asInt64(), std::nullopt);
  EXPECT_EQ(v.find("e")->asInt64(), std::nullopt);
  EXPECT_EQ(v.find("f")->asDouble(), 1.5);
  EXPECT_EQ(v.find("e")->asDouble(), 100);
  EXPECT_EQ(v.find("huge")->asDouble(), HUGE_VAL);
  EXPECT_EQ(v.find("tiny")->asDouble(), 0);
  EXPECT_TRUE(std::signbit(v.find("tiny")->asDouble()));
  EXPECT_EQ(v.str("s"), "text");
  EXPECT_EQ(v.str("i"), "");
  EXPECT_EQ(v.str("missing"), "");
  EXPECT_EQ(v.find("missing"), nullptr);
  EXPECT_TRUE(v.find("n")->isNull());
  EXPECT_EQ(v.find("s")->find("x"), nullptr);
}

}  // namespace
