/*
 * Table-driven tests for the UTF-8 helpers: Decode is checked on one sequence starting at a given
 * byte offset, and Quote on the same text under each of the three NonAscii modes. Each case feeds
 * its input to SCOPED_TRACE so a failure names its row.
 */
#include "utils/utf8/utf8.h"

#include <string>

#include <gtest/gtest.h>

namespace utf8 {
namespace {

TEST(Decode, WellFormedAndMalformedSequences) {
  struct Case {
    std::string text;
    size_t pos;
    size_t length;        // 0: not well formed
    char32_t code_point;  // when well formed
  };
  // Rows cover the lowest and highest code point of each sequence length, then overlong forms,
  // surrogates, values above U+10FFFF, truncation and bad continuation bytes. In the second
  // malformed row, pos 1 starts on a continuation byte.
  const Case cases[] = {
      {"A", 0, 1, U'A'},
      {std::string(1, '\0'), 0, 1, 0},
      {"\x7f", 0, 1, 0x7f},
      {"x\xc3\xa9y", 1, 2, 0xe9},
      {"\xc2\x80", 0, 2, 0x80},
      {"\xdf\xbf", 0, 2, 0x7ff},
      {"\xe0\xa0\x80", 0, 3, 0x800},
      {"\xe2\x80\xae", 0, 3, 0x202e},
      {"\xef\xbf\xbf", 0, 3, 0xffff},
      {"\xf0\x90\x80\x80", 0, 4, 0x10000},
      {"\xf4\x8f\xbf\xbf", 0, 4, 0x10ffff},
      {"\x80", 0, 0, 0},                // continuation byte
      {"\xc3\xa9", 1, 0, 0},            // inside a sequence
      {"\xc0\xaf", 0, 0, 0},            // overlong
      {"\xc1\xbf", 0, 0, 0},            // overlong
      {"\xe0\x9f\xbf", 0, 0, 0},        // overlong
      {"\xf0\x8f\xbf\xbf", 0, 0, 0},    // overlong
      {"\xed\xa0\x80", 0, 0, 0},        // surrogate
      {"\xed\xbf\xbf", 0, 0, 0},        // surrogate
      {"\xf4\x90\x80\x80", 0, 0, 0},    // above U+10FFFF
      {"\xf5\x80\x80\x80", 0, 0, 0},    // no such lead byte
      {"\xff", 0, 0, 0},
      {"\xe2\x80", 0, 0, 0},            // cut short
      {"\xf0\x90\x80", 0, 0, 0},        // cut short
      {"\xe2\x28\xa1", 0, 0, 0},        // second byte not a continuation
      {"\xf0\x90\x80\x41", 0, 0, 0},    // last byte not a continuation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text) + " at " + std::to_string(c.pos));
    // The sentinel checks that a failed decode leaves the output untouched rather than writing a
    // replacement value.
    char32_t code_point = U'?';
    EXPECT_EQ(Decode(c.text, c.pos, code_point), c.length);
    EXPECT_EQ(code_point, c.length == 0 ? U'?' : c.code_point);
  }
}

TEST(Quote, EachFormOfNonAscii) {
  struct Case {
    std::string text;
    std::string code_points, bytes, kept;
  };
  const Case cases[] = {
      {"", R"("")", R"("")", R"("")"},
      {"Toner 42%", R"("Toner 42%")", R"("Toner 42%")", R"("Toner 42%")"},
      {"\"\\\a\b\f\n\r\t\v", R"("\"\\\a\b\f\n\r\t\v")", R"("\"\\\a\b\f\n\r\t\v")", R"("\"\\\a\b\f\n\r\t\v")"},
      {std::string("\0\x1b\x7f", 3), R"("\x00\x1b\x7f")", R"("\x00\x1b\x7f")", R"("\x00\x1b\x7f")"},
      {"caf\xc3\xa9", R"("caf\u00e9")", R"("caf\xc3\xa9")", "\"caf\xc3\xa9\""},
      {"\xc2\x9b" "6n", R"("\u009b6n")", R"("\xc2\x9b6n")", R"("\u009b6n")"},
      {"\xe2\x80\xae", R"("\u202e")", R"("\xe2\x80\xae")", "\"\xe2\x80\xae\""},
      {"\xf0\x9f\x96\xa8", R"("\U0001f5a8")", R"("\xf0\x9f\x96\xa8")", "\"\xf0\x9f\x96\xa8\""},
      {"\xff\xe2\x80" "A", R"("\xff\xe2\x80A")", R"("\xff\xe2\x80A")", R"("\xff\xe2\x80A")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(Quote(c.text, NonAscii::kEscapeCodePoints), c.code_points);
    EXPECT_EQ(Quote(c.text, NonAscii::kEscapeBytes), c.bytes);
    EXPECT_EQ(Quote(c.text, NonAscii::kKeepCharacters), c.kept);
  }
}

}  // namespace
}  // namespace utf8
