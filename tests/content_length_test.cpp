// The length a reply announces: the Content-Length fields read alone, the
// rows http_test runs through a transfer and the white space around a
// value, of which HTTP allows only blanks and tabs.
#include "http/content_length.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/text.h"

namespace {

// Tests announcedLength. It reads every Content-Length field in a header list, matching the name
// in any case, and returns no length when there is none, the single length all the fields agree
// on, or an error. Each field may hold comma-separated values. A value that is not plain digits
// within INT64_MAX, or that has white space other than blanks and tabs, makes the whole field
// invalid, quoted in full by this helper. Two different numbers conflict, and values are compared
// as numbers, so 34 and 034 agree.
std::string invalid(const std::string& value) { return "reply has an invalid Content-Length: " + text::quote(value); }

TEST(ContentLength, AnnouncedLength) {
  // The conflict message names the values in the order they are met: "34" then "30" gives 34 and
  // 30.
  const std::string conflict = "reply has conflicting Content-Length values 30 and 34";
  struct Case {
    std::string what;
    std::vector<std::string> lengths;  // one field each
    std::optional<uint64_t> want;      // when taken
    std::string fault;                 // "": taken
  };
  // Unlike Content-Encoding, an empty element such as "34," is invalid. The limit is INT64_MAX, so
  // 9223372036854775808 is refused even though it fits in 64 unsigned bits.
  const Case cases[] = {
      {"two values in one field", {"30, 34"}, {}, conflict},
      {"two fields", {"30", "34"}, {}, conflict},
      {"two fields, the larger first", {"34", "30"}, {}, "reply has conflicting Content-Length values 34 and 30"},
      {"two numbers without a comma", {"3 4"}, {}, invalid("3 4")},
      {"an empty element", {"34,"}, {}, invalid("34,")},
      {"an empty value", {""}, {}, invalid("")},
      {"a sign", {"+34"}, {}, invalid("+34")},
      {"a minus", {"-34"}, {}, invalid("-34")},
      {"a parameter", {"34;x"}, {}, invalid("34;x")},
      {"beyond any size", {"99999999999999999999999"}, {}, invalid("99999999999999999999999")},
      {"one value", {"34"}, 34, ""},
      {"the same value twice in one field", {"34, 34"}, 34, ""},
      {"the same value in two fields", {"34", "34"}, 34, ""},
      {"the same value with a leading zero", {"34", "034"}, 34, ""},
      {"zero", {"0"}, 0, ""},
      {"the largest length", {"9223372036854775807"}, INT64_MAX, ""},
      {"one above the largest", {"9223372036854775808"}, {}, invalid("9223372036854775808")},
      {"the largest in 64 bits", {"18446744073709551615"}, {}, invalid("18446744073709551615")},
      {"one above the largest beside a length", {"34, 9223372036854775808"}, {}, invalid("34, 9223372036854775808")},
      {"blanks and tabs around", {" \t34\t ", "34 ,\t34"}, 34, ""},
      {"a vertical tab after", {"34\v"}, {}, invalid("34\v")},
      {"a vertical tab before", {"\v34"}, {}, invalid("\v34")},
      {"a form feed after", {"34\f"}, {}, invalid("34\f")},
      {"a carriage return before", {"\r34"}, {}, invalid("\r34")},
      {"a carriage return after", {"34\r"}, {}, invalid("34\r")},
      {"a line feed after", {"34\n"}, {}, invalid("34\n")},
      {"a vertical tab beside the comma", {"34\v, 34"}, {}, invalid("34\v, 34")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    http::Headers headers{{"Content-Type", "application/json"}};
    for (const std::string& length : c.lengths) headers.emplace_back("Content-Length", length);
    auto length = http::announcedLength(headers);
    if (c.fault.empty()) {
      // On success, c.want, an optional, is compared with the value inside the result, so a
      // missing length and a length of 0 are told apart.
      EXPECT_TRUE(length && *length == c.want) << (length ? "another length" : length.error());
    } else {
      EXPECT_FALSE(length);
      if (!length) {
        EXPECT_EQ(length.error(), c.fault);
      }
    }
  }
}

TEST(ContentLength, OnlyContentLengthFieldsCount) {
  // A field whose name only contains Content-Length is ignored, and having no such field is a
  // success with nullopt, not an error.
  auto none = http::announcedLength({{"Content-Type", "text/plain"}, {"X-Content-Length", "x"}});
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, std::nullopt);
  // Names match in any case, and the two fields must still agree.
  auto anyCase = http::announcedLength({{"content-LENGTH", "7"}, {"Content-Length", "7"}});
  ASSERT_TRUE(anyCase) << anyCase.error();
  EXPECT_EQ(*anyCase, 7u);
  // A lowercase name and the usual spelling together can still conflict.
  auto conflict = http::announcedLength({{"content-length", "7"}, {"Content-Length", "9"}});
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error(), "reply has conflicting Content-Length values 7 and 9");
}

}  // namespace
