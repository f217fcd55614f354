/*
 * Checks the expression helpers against table-driven cases. Each pattern must compile with the
 * group counts the helpers index by. Scalar references must parse and be found in order, and lone
 * {OID} expressions must be recognised. Operators must tokenise with their white space. Selectors
 * and condition lists must split correctly, including escaped slashes, brackets and commas, and
 * each helper must reject its bad inputs.
 */
#include "connector/snmpcollector/expression/expression.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace expression {
namespace {

TEST(ExpressionPatterns, Compile) {
  EXPECT_TRUE(ScalarReferencePattern().ok()) << ScalarReferencePattern().error();
  EXPECT_TRUE(SelectorPattern().ok()) << SelectorPattern().error();
  EXPECT_TRUE(TokenPattern().ok()) << TokenPattern().error();
  // The helpers pass argument slots by group position, so these counts pin the layout that
  // ParseScalarReference and SplitSelector rely on.
  EXPECT_EQ(ScalarReferencePattern().NumberOfCapturingGroups(), 5);
  EXPECT_EQ(SelectorPattern().NumberOfCapturingGroups(), 6);
  EXPECT_EQ(TokenPattern().NumberOfCapturingGroups(), 2);
}

TEST(ScalarReference, Parse) {
  struct Case {
    std::string text;
    std::optional<ScalarReference> want;
  };
  // Each case with a reference gives the expected function, argument, oid and default. Nullopt
  // cases must fail both ParseScalarReference and IsScalarReference; examples are a decimal
  // default or a quoted argument other than ";".
  const std::vector<Case> cases = {
      {"{.1.3.6.1.4.1.18334.1.1.1.5.7.2.1.1.0}",
       ScalarReference{"", ".1.3.6.1.4.1.18334.1.1.1.5.7.2.1.1.0", ".1.3.6.1.4.1.18334.1.1.1.5.7.2.1.1.0", ""}},
      {"{.1.3.6.1.4.1.641.2.1.5.2.0 | 0}",
       ScalarReference{"", ".1.3.6.1.4.1.641.2.1.5.2.0", ".1.3.6.1.4.1.641.2.1.5.2.0", "0"}},
      {"{float(.1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.2.1.0) | 0}",
       ScalarReference{"float", ".1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.2.1.0",
                       ".1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.2.1.0", "0"}},
      {"{string(.1.3.6.1.4.1.641.2.1.2.1.2.1)}",
       ScalarReference{"string", ".1.3.6.1.4.1.641.2.1.2.1.2.1", ".1.3.6.1.4.1.641.2.1.2.1.2.1", ""}},
      {R"({split(.1.3.6.1.2.1.25.3.2.1.3.1,";")})",
       ScalarReference{"split", R"(.1.3.6.1.2.1.25.3.2.1.3.1,";")", ".1.3.6.1.2.1.25.3.2.1.3.1", ""}},
      {"{  .1.3.6 |  -12  }", ScalarReference{"", ".1.3.6", ".1.3.6", "-12"}},
      {"{1.3.6.1}", ScalarReference{"", "1.3.6.1", "1.3.6.1", ""}},
      {"{.1.3.6 | x}", std::nullopt},
      {"{.1.3.6 | 1.5}", std::nullopt},
      {"{.1.3.6", std::nullopt},
      {"[CounterTable/Index=101/Value]", std::nullopt},
      {"{.1.3.6} + {.1.3.7}", std::nullopt},
      {"{split(.1.3.6,\",\")}", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = ParseScalarReference(c.text);
    // Checked before the ASSERT below, so the two entry points are compared even for cases that
    // should fail.
    EXPECT_EQ(IsScalarReference(c.text), c.want.has_value());
    // ASSERT ends the whole test on a mismatch, so no later case runs after one.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->function, c.want->function);
    EXPECT_EQ(got->argument, c.want->argument);
    EXPECT_EQ(got->oid, c.want->oid);
    EXPECT_EQ(got->default_value, c.want->default_value);
  }
}

TEST(ScalarReference, FindAllInOrder) {
  EXPECT_EQ(FindScalarReferences("{.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.5.0} - ({.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.22.0} "
                                 "* 2) +{float(.1.2) | 0}"),
            (std::vector<std::string>{"{.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.5.0}",
                                      "{.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.22.0}", "{float(.1.2) | 0}"}));
  // Selectors hold no braces, so nothing is found; an empty expression also gives an empty list.
  EXPECT_TRUE(FindScalarReferences("[CounterTable/Index=101/Value] * 2").empty());
  EXPECT_TRUE(FindScalarReferences("").empty());
}

TEST(ScalarReference, PlainOid) {
  struct Case {
    std::string expression;
    std::optional<std::string> want;
  };
  // Only a bare {OID}, with white space allowed inside and around the braces, yields an OID. A
  // default, a function, any operator or blank text gives nullopt.
  const std::vector<Case> cases = {
      {"{.1.3.6.1.2.1.43.10.2.1.4.1.1}", ".1.3.6.1.2.1.43.10.2.1.4.1.1"},
      {"  { .1.3.6.1 }  ", ".1.3.6.1"},
      {"{.1.3.6.1 | 0}", std::nullopt},
      {"{float(.1.3.6.1)}", std::nullopt},
      {"{.1.3.6.1} * 2", std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    // Two optionals compare equal only when both are empty or both hold the same string.
    EXPECT_EQ(PlainScalarOid(c.expression), c.want);
  }
}

TEST(TokenPattern, MatchesOperatorsWithTheirWhiteSpace) {
  std::string plain, op;
  // Two capture slots serve the two groups; the operator comes back without its surrounding
  // spaces.
  ASSERT_TRUE(RE2::FullMatch(" + ", TokenPattern(), &plain, &op));
  EXPECT_EQ(op, "+");
  for (const char* character : {"-", "*", "/", "<", ">", "(", ")", "{", "}", "[", "]", "=", ",", "|"}) {
    SCOPED_TRACE(character);
    // The operator alternative absorbs the white space before each single character.
    EXPECT_TRUE(RE2::FullMatch(std::string("  ") + character, TokenPattern(), &plain, &op));
    EXPECT_EQ(op, character);
  }
  // A letter is neither an operator nor blank, so no alternative covers it.
  EXPECT_FALSE(RE2::FullMatch("a", TokenPattern()));
}

TEST(Selector, FindsBracketedTexts) {
  EXPECT_EQ(FindSelectors("[CounterTable/Index=122/Value | 0] +[CounterTable/Index=123/Value | 0]"),
            (std::vector<std::string>{"CounterTable/Index=122/Value | 0", "CounterTable/Index=123/Value | 0"}));
  // A pattern condition may hold a character class and escaped brackets.
  EXPECT_EQ(FindSelectors(R"x([T/Name=matches([ab]+\]x)/Value] * 2)x"),
            (std::vector<std::string>{R"x(T/Name=matches([ab]+\]x)/Value)x"}));
  // Braces are not selector brackets, so a scalar reference yields nothing.
  EXPECT_TRUE(FindSelectors("{.1.3.6} + 2").empty());
}

TEST(Selector, Split) {
  struct Case {
    std::string inner;
    std::optional<Selector> want;
  };
  // Each expected Selector lists table, conditions, column, separator, default and whole. Text
  // after the column with no bar lands in the default. A second bar ends the match early, so whole
  // is false.
  const std::vector<Case> cases = {
      {"CounterTable/Index=101/Value", Selector{"CounterTable", "Index=101", "Value", "", "", true}},
      {"PaperCount/Type=65,Unit=4/Value | 0", Selector{"PaperCount", "Type=65,Unit=4", "Value", "|", "0", true}},
      {"PrintedMediaUsage/MonoSimplex=*/MonoSimplex",
       Selector{"PrintedMediaUsage", "MonoSimplex=*", "MonoSimplex", "", "", true}},
      {R"(GeneralTable/CounterName=matches(Black Impressions\s*)/Value)",
       Selector{"GeneralTable", R"(CounterName=matches(Black Impressions\s*))", "Value", "", "", true}},
      // A slash after a backslash belongs to the condition.
      {R"(CounterTable/Name=Scan to E-mail\/FTP/Value | 0)",
       Selector{"CounterTable", R"(Name=Scan to E-mail\/FTP)", "Value", "|", "0", true}},
      {"CounterTable/Name=Black & White Total Count/Value",
       Selector{"CounterTable", "Name=Black & White Total Count", "Value", "", "", true}},
      {"CounterTable/Index=101/Value extra", Selector{"CounterTable", "Index=101", "Value", "", "extra", true}},
      {"CounterTable/Index=101/Value | 0 | 1", Selector{"CounterTable", "Index=101", "Value", "|", "0", false}},
      {"CounterTable/Value", std::nullopt},
      {"CounterTable", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inner);
    auto got = SplitSelector(c.inner);
    // Both presence and each field are compared, so a case that should fail is checked only for
    // nullopt.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->table_id, c.want->table_id);
    EXPECT_EQ(got->conditions, c.want->conditions);
    EXPECT_EQ(got->column, c.want->column);
    EXPECT_EQ(got->separator, c.want->separator);
    EXPECT_EQ(got->default_value, c.want->default_value);
    EXPECT_EQ(got->whole, c.want->whole);
  }
}

TEST(Selector, SplitConditions) {
  struct Case {
    std::string conditions;
    std::optional<std::vector<std::pair<std::string, std::string>>> want;
  };
  // Expected results are column-value pairs. A missing '=', an empty column or a trailing comma
  // rejects the list. Escaped or parenthesised commas stay inside a value.
  const std::vector<Case> cases = {
      {"Index=101", {{{"Index", "101"}}}},
      {"Function=1,Type=20,Simplex_Duplex=1,Color_Mono=1",
       {{{"Function", "1"}, {"Type", "20"}, {"Simplex_Duplex", "1"}, {"Color_Mono", "1"}}}},
      {"MonoSimplex=*", {{{"MonoSimplex", "*"}}}},
      {R"(Name=Scan to E-mail\/FTP)", {{{"Name", R"(Scan to E-mail\/FTP)"}}}},
      {R"(CounterName=matches(a,b\s*),Value=1)", {{{"CounterName", R"(matches(a,b\s*))"}, {"Value", "1"}}}},
      {R"(Name=a\,b)", {{{"Name", R"(a\,b)"}}}},
      {"Index", std::nullopt},
      {"=101", std::nullopt},
      {"Index=1,", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conditions);
    auto got = SplitConditions(c.conditions);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    // Conditions are turned into pairs so the whole vector compares with one EXPECT_EQ.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const Condition& condition : *got) pairs.emplace_back(condition.column, condition.value);
    EXPECT_EQ(pairs, *c.want);
  }
}

}  // namespace
}  // namespace expression
