#include "connector/snmpcollector/expression/evaluator.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace expression {
namespace {

// A device with a few scalars and three small tables.
MapValueSource Device() {
  MapValueSource source;
  source.scalars = {
      {".1.1", "100"},
      {".1.2", "7"},
      {".1.3", "0"},
      {".1.4", "-3"},
      {".1.5", "not a number"},
      {".1.6", " 42 "},
      {".1.7", "12.5"},
      {".1.8", std::string("\x42\x28\x00\x00", 4)},  // 42.0 as a big-endian IEEE single
      {".1.9", "1.5e3"},
      {".1.10", "Xerox AltaLink C8045; System 1.2.3"},
      {".1.11", "0x10"},
      {".1.12", "inf"},
      {".1.13", std::string("\x40\x45\x00\x00\x00\x00\x00\x00", 8)},  // 42.0 as a double
      {".1.14", std::string("Model 7\0\0", 9)},
  };
  source.tables["Counter"] = {
      {"Name", {"Black Impressions  ", "Color Impressions", "Scan to E-mail/FTP", "Scan to HDD", "Black Impressions"}},
      {"Value", {"10", "20", "30", "40", "5"}},
  };
  source.tables["Paper"] = {
      {"Type", {"65", "65", "66", "17", "17"}},
      {"Unit", {"4", "5", "4", "4", "4"}},
      {"Value", {"1", "2", "4", "8", "16"}},
  };
  // Columns of unequal length and a value that is no number.
  source.tables["Ragged"] = {
      {"Key", {"a", "b", "c", "d"}},
      {"Value", {"1", "x", "3"}},
  };
  return source;
}

struct Case {
  std::string text;
  std::optional<double> want;
};

void Check(const std::vector<Case>& cases, const ValueSource& source) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = Expression::Parse(c.text);
    ASSERT_TRUE(parsed) << parsed.error().message();
    std::string why;
    std::optional<double> got = parsed->Evaluate(source, &why);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(why.empty(), got.has_value()) << why;
  }
}

TEST(Evaluator, ScalarReferences) {
  Check(
      {
          {"{.1.1}", 100},
          {"{ .1.1 }", 100},
          {"{1.1}", 100},  // an OID written without its leading dot
          {"{.1.4}", -3},
          {"{.1.6}", 42},  // white space around a number is no part of it
          {"{.1.7}", 12.5},
          {"{.1.9}", 1500},
          {"{.1.99}", std::nullopt},
          {"{.1.99 | 0}", 0},
          {"{.1.99 | -2}", -2},
          {"{.1.1 | 0}", 100},
          {"{.1.5}", std::nullopt},  // a text that is no number has no value
          {"{.1.5 | 0}", 0},
          {"{.1.11}", std::nullopt},
          {"{.1.12}", std::nullopt},
          {"{float(.1.7)}", 12.5},
          {"{float(.1.8) | 0}", 42},
          {"{float(.1.13)}", 42},
          {"{float(.1.5) | 0}", 0},
          {"{string(.1.1)}", 100},
          {"{string(.1.5)}", std::nullopt},
          {R"({split(.1.6,";")})", 42},
      },
      Device());
}

TEST(Evaluator, TableSelectors) {
  Check(
      {
          {"[Counter/Name=Color Impressions/Value]", 20},
          {"[ Counter / Name=Color Impressions / Value ]", 20},
          {"[Counter/Name=Nothing Like It/Value]", std::nullopt},
          {"[Counter/Name=Nothing Like It/Value | 0]", 0},
          {"[Counter/Name=Scan to E-mail\\/FTP/Value | 0]", 30},  // "\/" reads as a slash
          // A literal compares the whole value: the trailing blanks of row 1
          // keep it out, a pattern that allows them takes it in.
          {"[Counter/Name=Black Impressions/Value]", 5},
          {"[Counter/Name=matches(Black Impressions\\s*)/Value]", 15},
          {"[Counter/Name=matches(Impressions)/Value | 0]", 0},  // a pattern matches the whole value
          {"[Counter/Name=matches(.*Impressions.*)/Value]", 35},
          {"[Counter/Name=matches(Scan to (HDD|E-mail\\/FTP))/Value]", 70},
          {"[Counter/Name=*/Value]", 105},  // every accepted row adds up
          {"[Counter/Value=*/Value]", 105},
          {"[Paper/Type=65,Unit=4/Value]", 1},
          {"[Paper/Type=65/Value]", 3},
          {"[Paper/Type=17,Unit=4/Value]", 24},
          {"[Paper/Type=65,Unit=*/Value]", 3},
          {"[Paper/Type=66,Unit=5/Value | 0]", 0},
          {"[Missing/Type=65/Value | 0]", 0},
          {"[Missing/Type=65/Value]", std::nullopt},
          {"[Paper/Kind=65/Value]", std::nullopt},  // a column that was not read
          {"[Paper/Type=65/Amount | 7]", 7},
          // An accepted row without a number has no value; rows the
          // conditions do not reach are not accepted.
          {"[Ragged/Key=a/Value]", 1},
          {"[Ragged/Key=b/Value]", std::nullopt},
          {"[Ragged/Key=b/Value | 0]", 0},
          {"[Ragged/Key=d/Value]", std::nullopt},
          {"[Ragged/Key=matches(a|c)/Value]", 4},
          {"[Ragged/Key=*/Value]", std::nullopt},
      },
      Device());
}

TEST(Evaluator, Arithmetic) {
  Check(
      {
          {"1 + 2 * 3", 7},
          {"(1 + 2) * 3", 9},
          {"10 - 4 - 3", 3},
          {"12 / 3 / 2", 2},
          {"  {.1.1}   -{.1.2}   ", 93},
          {"{.1.1} / {.1.2}", 100.0 / 7},
          {"-{.1.2} + 1", -6},
          {"2 * -{.1.2}", -14},
          {"1 < 2", 1},
          {"2 < 1", 0},
          {"2 > 1", 1},
          {"1 > 1", 0},
          // Comparisons bind loosest: (100 + 7) > 0.
          {"{.1.1} + {.1.2} > 0", 1},
          {"{.1.4} * ({.1.4} > 0)", 0},  // a comparison as a factor zeroes a negative term
          {"{.1.2} * ({.1.2} > 0)", 7},
          {"({.1.3} + {.1.3}) < 1", 1},
          {"{.1.1} / ({.1.3} + ({.1.3} < 1))", 100},  // a divisor kept from zero
          {"{.1.1} / {.1.3}", std::nullopt},
          {"{.1.1} / ({.1.2} - 7)", std::nullopt},
          {"{.1.1} + {.1.99}", std::nullopt},  // one absent operand makes all absent
          {"{.1.99} * 0", std::nullopt},
          {"{.1.99 | 0} * 2 + [Paper/Type=65/Value]", 3},
          {"0.5 * 3", 1.5},
      },
      Device());
}

TEST(Evaluator, ParseErrors) {
  const std::vector<std::string> bad = {
      "",
      "   ",
      "{.1.1",
      "{.1.1} +",
      "({.1.1}",
      "{.1.1})",
      "{.1.1} {.1.2}",
      "{.1.1 | x}",
      "{round(.1.1)}",
      "[Counter/Name=a/Value",
      "[Counter/Value]",
      "[Counter/Name=a/Value | x]",
      "[Counter/Name=matches(()/Value]",
      "[Counter/=a/Value]",
      "[Counter/Name/Value]",
      "[Counter/Name=Scan to E-mail/FTP/Value | 0]",  // a slash in a literal needs its backslash
      "1..2",
      "2 ^ 3",
      "abc",
  };
  for (const std::string& text : bad) {
    auto parsed = Expression::Parse(text);
    EXPECT_FALSE(parsed) << "'" << text << "' parsed";
    if (!parsed) {
      EXPECT_NE(parsed.error().message().find("expression '"), std::string::npos);
    }
  }
}

// Nesting deep enough to threaten the stack is refused; the catalogue's
// layouts are far from it.
TEST(Evaluator, Depth) {
  auto repeat = [](const std::string& part, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += part;
    return text;
  };
  const MapValueSource source = Device();
  auto shallow = Expression::Parse(repeat("(", 300) + "{.1.2}" + repeat(")", 300) + repeat(" + 1", 300));
  ASSERT_TRUE(shallow) << shallow.error().message();
  EXPECT_EQ(shallow->Evaluate(source), 307);
  for (const std::string& deep : {repeat("(", 100000) + "1" + repeat(")", 100000), repeat("-", 100000) + "1",
                                  "1" + repeat("+1", 100000), repeat("1*(", 5000) + "1" + repeat(")", 5000)}) {
    auto parsed = Expression::Parse(deep);
    ASSERT_FALSE(parsed);
    EXPECT_NE(parsed.error().message().find("nested too deeply"), std::string::npos);
  }
}

TEST(Evaluator, ReferencesItReads) {
  auto parsed = Expression::Parse(
      "{.1.2} + {float(1.3) | 0} - {.1.2} + [Paper/Type=65,Unit=4/Value] + [Counter/Name=*/Value] + "
      "[Paper/Type=17/Value]");
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_EQ(parsed->ScalarOids(), (std::vector<std::string>{".1.2", ".1.3"}));
  EXPECT_EQ(parsed->Columns(), (std::vector<ColumnRef>{{"Counter", "Name"},
                                                       {"Counter", "Value"},
                                                       {"Paper", "Type"},
                                                       {"Paper", "Unit"},
                                                       {"Paper", "Value"}}));
  EXPECT_EQ(parsed->TableIds(), (std::vector<std::string>{"Counter", "Paper"}));
}

TEST(Evaluator, Text) {
  struct TextCase {
    std::string text;
    std::optional<std::string> want;
  };
  const std::vector<TextCase> cases = {
      {"{string(.1.10)}", "Xerox AltaLink C8045; System 1.2.3"},
      {R"({split(.1.10,";")})", "Xerox AltaLink C8045"},
      {R"({split(.1.1,";")})", "100"},
      {"{string(.1.14)}", "Model 7"},  // NUL padding dropped
      {"{string(.1.99)}", std::nullopt},
      {"{.1.6}", "42"},
      {"{float(.1.8)}", "42"},
      {"{.1.1} / 8", "12.5"},
      {"{.1.1} / 0", std::nullopt},
  };
  const MapValueSource source = Device();
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = Expression::Parse(c.text);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(parsed->EvaluateText(source), c.want);
  }
}

}  // namespace
}  // namespace expression
