/*
 * Tests Quote's escaping and both layouts of the printer on hand-built Value trees. The pretty
 * form is checked for alignment and nesting, for which records count as empty, and for lists and
 * maps at the top level. The one-line form is checked for nested types, key order and the
 * difference between absent and empty maps.
 */
#include "utils/pretty/pretty.h"

#include <gtest/gtest.h>

namespace pretty {
namespace {

// These helpers fix the variant alternative to int64_t or std::string for the argument.
Value Int(int64_t v) { return Value{v}; }
Value Str(const std::string& v) { return Value{v}; }

TEST(Quote, EscapesEverythingButPrintableAscii) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // The expected outputs are raw strings, so each backslash in them is literal.
  const Case cases[] = {
      {"", R"("")"},
      {"Black Cartridge 81X", R"("Black Cartridge 81X")"},
      {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
      {"a\nb\tc\rd", R"("a\nb\tc\rd")"},
      {"\a\b\f\v", R"("\a\b\f\v")"},
      {std::string("x\0y", 3), R"("x\x00y")"},
      {"\x1b[31m", R"("\x1b[31m")"},
      {"\x1f\x7f~ ", R"("\x1f\x7f~ ")"},
      {"caf\xc3\xa9", R"("caf\u00e9")"},
      {"\xe4\xb8\xad", R"("\u4e2d")"},
      {"\xf0\x9f\x98\x80", R"("\U0001f600")"},
      {"\xef\xbb\xbf" "A", R"("\ufeffA")"},
      // Bytes that are not UTF-8, one escape per byte.
      {"\xff\xfe", R"("\xff\xfe")"},
      {"\xc3", R"("\xc3")"},
      {"\xc3(", R"("\xc3(")"},
      {"\xc0\x80", R"("\xc0\x80")"},              // overlong NUL
      {"\xe0\x80\xaf", R"("\xe0\x80\xaf")"},      // overlong slash
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},      // surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
      {"\x80" "abc", R"("\x80abc")"},
  };
  // The raw input may not print readably, so PrintToString shows its bytes on failure.
  for (const auto& c : cases) {
    EXPECT_EQ(Quote(c.input), c.expected) << "input bytes: " << testing::PrintToString(c.input);
  }
}

// Inner(0, "") has only zero fields, so it prints as "pkg.inner{}" in the pretty form.
Record Inner(int64_t a, const std::string& b) { return Record{"pkg.inner", {{"A", Int(a)}, {"Bee", Str(b)}}}; }

TEST(Pretty, AlignsValuesOnePastTheLongestNameOfEachRecord) {
  // "LongerName" sets the alignment column of the outer record; each nested record aligns on its
  // own longest name, "Bee:".
  Value value{Record{
      "pkg.outer",
      {{"N", Int(-3)},
       {"LongerName", Str("x\n")},
       {"Nested", Value{Inner(7, "")}},
       {"Empty", Value{Inner(0, "")}},
       {"Texts", Value{List{"[]string", {Str("a"), Str("b")}}}},
       {"Records", Value{List{"[]pkg.inner", {Value{Inner(1, "one")}, Value{Inner(0, "")}}}}},
       {"NoRecords", Value{List{"[]pkg.inner", {}}}},
       {"Map", Value{TextMap{"map[string]string", std::map<std::string, std::string>{{"z", "1"}, {"a", "\t"}}}}},
       {"NoMap", Value{TextMap{"map[string]string", std::nullopt}}},
       {"Flag", Value{true}},
       {"Fn", Value{Raw{"nil", true}}}}}};
  // Nested lists and maps drop their type, the absent map prints as {}, and a Raw marked zero
  // still prints its text when other fields are set.
  EXPECT_EQ(Pretty(value),
            "pkg.outer{\n"
            "    N:          -3,\n"
            "    LongerName: \"x\\n\",\n"
            "    Nested:     pkg.inner{\n"
            "        A:   7,\n"
            "        Bee: \"\",\n"
            "    },\n"
            "    Empty:      pkg.inner{},\n"
            "    Texts:      {\"a\", \"b\"},\n"
            "    Records:    {\n"
            "        pkg.inner{\n"
            "            A:   1,\n"
            "            Bee: \"one\",\n"
            "        },\n"
            "        pkg.inner{},\n"
            "    },\n"
            "    NoRecords:  {},\n"
            "    Map:        {\"a\":\"\\t\", \"z\":\"1\"},\n"
            "    NoMap:      {},\n"
            "    Flag:       true,\n"
            "    Fn:         nil,\n"
            "}");
}

TEST(Pretty, EmptyValues) {
  struct Case {
    const char* name;
    Value value;
    std::string expected;
  };
  // A Raw with zero false keeps its record from being empty, a top-level list or map shows its
  // type, and the smallest int64 prints in full.
  const Case cases[] = {
      {"record of zero fields", Value{Record{"pkg.r", {{"A", Int(0)}, {"B", Str("")}, {"C", Value{false}}}}},
       "pkg.r{}"},
      {"record of empty nested values",
       Value{Record{"pkg.r",
                    {{"In", Value{Inner(0, "")}},
                     {"L", Value{List{"[]string", {}}}},
                     {"M", Value{TextMap{"map[string]string", std::map<std::string, std::string>{}}}},
                     {"F", Value{Raw{"nil", true}}}}}},
       "pkg.r{}"},
      {"set function is not empty", Value{Record{"pkg.r", {{"F", Value{Raw{"func(...)", false}}}}}},
       "pkg.r{\n    F: func(...),\n}"},
      {"record without fields", Value{Record{"pkg.r", {}}}, "pkg.r{}"},
      {"top-level list shows its type", Value{List{"[]int", {Int(1), Int(2)}}}, "[]int{1, 2}"},
      {"top-level empty list", Value{List{"[]pkg.r", {}}}, "[]pkg.r{}"},
      {"top-level map shows its type",
       Value{TextMap{"map[string]string", std::map<std::string, std::string>{{"k", "v"}}}},
       "map[string]string{\"k\":\"v\"}"},
      {"scalar", Int(-9223372036854775807 - 1), "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Pretty(c.value), c.expected) << c.name;
  }
}

TEST(Pretty, ListOfRecordsAtTheTop) {
  // At the top level a list of records shows its type and puts each element on its own line at
  // depth 1.
  Value value{List{"[]pkg.inner", {Value{Inner(1, "a")}, Value{Inner(2, "b")}}}};
  EXPECT_EQ(Pretty(value),
            "[]pkg.inner{\n"
            "    pkg.inner{\n"
            "        A:   1,\n"
            "        Bee: \"a\",\n"
            "    },\n"
            "    pkg.inner{\n"
            "        A:   2,\n"
            "        Bee: \"b\",\n"
            "    },\n"
            "}");
}

TEST(OneLine, WritesTypesFieldsAndMaps) {
  struct Case {
    const char* name;
    Value value;
    std::string expected;
  };
  // Unlike Pretty, a zero record keeps every field and nested lists keep their type names; "B"
  // sorts before "a" because std::map compares characters by value.
  const Case cases[] = {
      {"zero record keeps every field", Value{Inner(0, "")}, "pkg.inner{A:0, Bee:\"\"}"},
      {"nested",
       Value{Record{"pkg.outer",
                    {{"In", Value{Inner(-1, "q\"")}},
                     {"L", Value{List{"[]pkg.inner", {Value{Inner(1, "a")}, Value{Inner(2, "b")}}}}},
                     {"S", Value{List{"[]string", {}}}},
                     {"F", Value{Raw{"func(...)", false}}},
                     {"B", Value{false}}}}},
       "pkg.outer{In:pkg.inner{A:-1, Bee:\"q\\\"\"}, L:[]pkg.inner{pkg.inner{A:1, Bee:\"a\"}, "
       "pkg.inner{A:2, Bee:\"b\"}}, S:[]string{}, F:func(...), B:false}"},
      {"absent map", Value{TextMap{"map[string]string", std::nullopt}}, "map[string]string(nil)"},
      {"empty map", Value{TextMap{"map[string]string", std::map<std::string, std::string>{}}},
       "map[string]string{}"},
      {"map keys ascending",
       Value{TextMap{"map[string]string", std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}, {"B", "0"}}}},
       "map[string]string{\"B\":\"0\", \"a\":\"1\", \"b\":\"2\"}"},
      {"control bytes never leave a line", Str("two\nlines\r"), "\"two\\nlines\\r\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OneLine(c.value), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace pretty
