/*
 * Checks the supply-table extraction against hand-built TableValues and against values fetched
 * from fake devices. SuppliesValues gives a valid three-row table, and each failure case changes
 * only a few columns of it, so an error can be traced to those changes. SupplyTablesTest captures
 * the process log at DEV, so tests can check whether the missing-colorant message was written. The
 * cases fix the order in which columns are checked, every error text word for word, the escaping
 * of bad texts in atoiArray messages, and that the colorant table may be left out only when its
 * value column is absent.
 */
#include "connector/snmpcollector/supply_tables.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qxlog/qxlog.h"
#include "testing/fake_snmp.h"
#include "testing/log_capture.h"

namespace snmpcollector {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Points the process logger at a buffer at DEV level for one test.
class SupplyTablesTest : public ::testing::Test {
 protected:
  // A member, so each TEST_F test gets its own capture; tests that run several cases call Clear
  // before each one.
  testing_support::LogCapture log_{qxlog::DEV};
};

// A complete supplies table of three rows.
tables::TableValues SuppliesValues() {
  tables::TableValues values;
  auto& table = values[kPrtMarkerSuppliesTable];
  table[kPrtMarkerSuppliesColorantIndex] = {"1", "2", "0"};
  table[kPrtMarkerSuppliesType] = {"3", "21", "4"};
  // "42" and "Waste\n" come back unchanged: descriptions are neither parsed nor trimmed.
  table[kPrtMarkerSuppliesDescription] = {"Black Toner", "42", "Waste\n"};
  // "+50" shows that a leading plus is accepted and dropped, giving 50.
  table[kPrtMarkerSuppliesMaxCapacity] = {"100", "-2", "+50"};
  // Negative values stay as they are; the extraction does not interpret them.
  table[kPrtMarkerSuppliesLevel] = {"63", "-3", "-1"};
  table[kPrtMarkerSuppliesClass] = {"3", "3", "4"};
  return values;
}

TEST(SupplyTableDefs, DefineBothTables) {
  std::vector<std::string> defs = supplyTableDefs();
  ASSERT_EQ(defs.size(), 2u);
  EXPECT_EQ(defs[0], kPrtMarkerSuppliesTableDef);
  EXPECT_EQ(defs[1], kPrtMarkerColorantTableDef);
  // The padding between the name and '=' is part of the definition constant, so a change of
  // spacing fails here.
  EXPECT_THAT(defs[0], HasSubstr("prtMarkerSuppliesClass        ={.1.3.6.1.2.1.43.11.1.1.4}"));

  // The definitions must also parse, so both constants keep to the definition grammar.
  auto parsed = tables::NewTableDefs(defs);
  ASSERT_TRUE(parsed) << parsed.error().message();
  const std::map<std::string, tables::tableColOID> want = {
      {"prtMarkerSuppliesTable",
       {{"prtMarkerSuppliesColorantIndex", ".1.3.6.1.2.1.43.11.1.1.3"},
        {"prtMarkerSuppliesClass", ".1.3.6.1.2.1.43.11.1.1.4"},
        {"prtMarkerSuppliesType", ".1.3.6.1.2.1.43.11.1.1.5"},
        {"prtMarkerSuppliesDescription", ".1.3.6.1.2.1.43.11.1.1.6"},
        {"prtMarkerSuppliesMaxCapacity", ".1.3.6.1.2.1.43.11.1.1.8"},
        {"prtMarkerSuppliesLevel", ".1.3.6.1.2.1.43.11.1.1.9"}}},
      {"prtMarkerColorantTable",
       {{"prtMarkerColorantMarkerIndex", ".1.3.6.1.2.1.43.12.1.1.2"},
        {"prtMarkerColorantValue", ".1.3.6.1.2.1.43.12.1.1.4"}}},
  };
  using Defs = std::map<std::string, tables::tableColOID>;
  // Compares only the map contents; column order is the map's name order, not the order written in
  // the definition.
  EXPECT_EQ(static_cast<const Defs&>(*parsed), want);
}

TEST(AtoiArray, ConvertsDecimalIntegersOnly) {
  // Covers leading zeros, "-0" giving 0, and both ends of the int64 range.
  auto good = atoiArray({"0", "+7", "-7", "007", "-0", "9223372036854775807", "-9223372036854775808"});
  ASSERT_TRUE(good) << good.error().message();
  EXPECT_THAT(*good, ElementsAre(0, 7, -7, 7, 0, INT64_MAX, INT64_MIN));

  // An empty list is a success with no values, not an error.
  auto none = atoiArray({});
  ASSERT_TRUE(none);
  EXPECT_THAT(*none, IsEmpty());

  struct Case {
    std::string text;
    std::string error;
  };
  // Overflow gives "value out of range" even with a leading sign, while any other bad text gives
  // "invalid syntax". Bytes that are not printable are written escaped inside the quotes.
  const std::vector<Case> cases = {
      {"", R"(parsing "": invalid syntax)"},
      {"+", R"(parsing "+": invalid syntax)"},
      {"-", R"(parsing "-": invalid syntax)"},
      {"--1", R"(parsing "--1": invalid syntax)"},
      {" 1", R"(parsing " 1": invalid syntax)"},
      {"1 ", R"(parsing "1 ": invalid syntax)"},
      {"1_000", R"(parsing "1_000": invalid syntax)"},
      {"0x10", R"(parsing "0x10": invalid syntax)"},
      {"1.0", R"(parsing "1.0": invalid syntax)"},
      {"12a", R"(parsing "12a": invalid syntax)"},
      {"9223372036854775808", R"(parsing "9223372036854775808": value out of range)"},
      {"-9223372036854775809", R"(parsing "-9223372036854775809": value out of range)"},
      {"+99999999999999999999999", R"(parsing "+99999999999999999999999": value out of range)"},
      // A device's bytes never reach a terminal raw.
      {"1\n", R"(parsing "1\n": invalid syntax)"},
      {"\x1b[2J", R"(parsing "\x1b[2J": invalid syntax)"},
      {std::string("4\0", 2), R"(parsing "4\x00": invalid syntax)"},
      {"\xef\xbc\x99", R"(parsing "\xef\xbc\x99": invalid syntax)"},
      {"\xff\x7f", R"(parsing "\xff\x7f": invalid syntax)"},
      {"a\"b\\", R"(parsing "a\"b\\": invalid syntax)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // "x" after the bad text would fail too, so a matching message shows that conversion stops at
    // the first failure.
    auto result = atoiArray({"1", c.text, "x"});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.error);
  }
}

TEST(ExtractPrtMarkerSuppliesTable, ReadsTheSixColumns) {
  auto supplies = extractPrtMarkerSuppliesTable(SuppliesValues());
  ASSERT_TRUE(supplies) << supplies.error().message();
  EXPECT_THAT(supplies->ColorantIndex, ElementsAre(1, 2, 0));
  EXPECT_THAT(supplies->Type, ElementsAre(3, 21, 4));
  EXPECT_THAT(supplies->Description, ElementsAre("Black Toner", "42", "Waste\n"));
  // The capacity column's "+50" comes back as 50.
  EXPECT_THAT(supplies->MaxCapacity, ElementsAre(100, -2, 50));
  EXPECT_THAT(supplies->Level, ElementsAre(63, -3, -1));
  EXPECT_THAT(supplies->Class, ElementsAre(3, 3, 4));

  // Columns of different lengths are accepted as they are.
  tables::TableValues values = SuppliesValues();
  // Four types against one level are accepted: rows are matched only by position, and lengths are
  // never compared.
  values[kPrtMarkerSuppliesTable][kPrtMarkerSuppliesType] = {"3", "3", "3", "3"};
  values[kPrtMarkerSuppliesTable][kPrtMarkerSuppliesLevel] = {"5"};
  auto uneven = extractPrtMarkerSuppliesTable(values);
  ASSERT_TRUE(uneven) << uneven.error().message();
  EXPECT_THAT(uneven->Type, ElementsAre(3, 3, 3, 3));
  EXPECT_THAT(uneven->Level, ElementsAre(5));
}

TEST(ExtractPrtMarkerSuppliesTable, FailsAtTheFirstBadColumn) {
  using Change = std::function<void(tables::TableValues&)>;
  // set replaces a column's texts; drop removes the column, which GetColumn then reports as
  // unknown.
  auto set = [](const char* column, std::vector<std::string> texts) -> Change {
    return [=](tables::TableValues& v) { v[kPrtMarkerSuppliesTable][column] = texts; };
  };
  auto drop = [](const char* column) -> Change {
    return [=](tables::TableValues& v) { v[kPrtMarkerSuppliesTable].erase(column); };
  };
  struct Case {
    std::string name;
    std::vector<Change> changes;
    std::string error;
  };
  // Three kinds of failure: a missing column gives the bare GetColumn error, an empty column gives
  // "couldn't get ...", and a bad text gives "invalid ...: " followed by the atoiArray message.
  // The checks run in this order: colorant index, type, description, capacity, level, class.
  const std::vector<Case> cases = {
      {"no table", {[](tables::TableValues& v) { v.clear(); }}, "unknown table: prtMarkerSuppliesTable"},
      {"level missing",
       {drop(kPrtMarkerSuppliesLevel)},
       "unknown column: prtMarkerSuppliesLevel in table: prtMarkerSuppliesTable"},
      {"level and colorant index missing",
       {drop(kPrtMarkerSuppliesLevel), drop(kPrtMarkerSuppliesColorantIndex)},
       "unknown column: prtMarkerSuppliesColorantIndex in table: prtMarkerSuppliesTable"},
      {"class missing",
       {drop(kPrtMarkerSuppliesClass)},
       "unknown column: prtMarkerSuppliesClass in table: prtMarkerSuppliesTable"},
      {"every column empty",
       {set(kPrtMarkerSuppliesColorantIndex, {}), set(kPrtMarkerSuppliesType, {}),
        set(kPrtMarkerSuppliesDescription, {}), set(kPrtMarkerSuppliesMaxCapacity, {}),
        set(kPrtMarkerSuppliesLevel, {}), set(kPrtMarkerSuppliesClass, {})},
       "couldn't get colorant index"},
      {"type empty", {set(kPrtMarkerSuppliesType, {})}, "couldn't get supplies type"},
      {"description empty", {set(kPrtMarkerSuppliesDescription, {})}, "couldn't get supplies description"},
      {"capacity empty", {set(kPrtMarkerSuppliesMaxCapacity, {})}, "couldn't get supplies capacity"},
      {"level empty", {set(kPrtMarkerSuppliesLevel, {})}, "couldn't get supplies levels"},
      {"class empty", {set(kPrtMarkerSuppliesClass, {})}, "couldn't get supplies class"},
      {"colorant index bad",
       {set(kPrtMarkerSuppliesColorantIndex, {"1", "1x"})},
       R"(invalid colorant index: parsing "1x": invalid syntax)"},
      {"type bad", {set(kPrtMarkerSuppliesType, {" 3"})}, R"(invalid supply type: parsing " 3": invalid syntax)"},
      {"capacity bad",
       {set(kPrtMarkerSuppliesMaxCapacity, {"99999999999999999999"})},
       R"(invalid supply capacity: parsing "99999999999999999999": value out of range)"},
      {"level bad", {set(kPrtMarkerSuppliesLevel, {""})}, R"(invalid supply level: parsing "": invalid syntax)"},
      {"class bad", {set(kPrtMarkerSuppliesClass, {"0x4"})}, R"(invalid supply class: parsing "0x4": invalid syntax)"},
      // Columns are checked in a fixed order, whatever their definition order.
      {"colorant index bad before type empty",
       {set(kPrtMarkerSuppliesType, {}), set(kPrtMarkerSuppliesColorantIndex, {"k"})},
       R"(invalid colorant index: parsing "k": invalid syntax)"},
      {"description empty before class bad",
       {set(kPrtMarkerSuppliesClass, {"x"}), set(kPrtMarkerSuppliesDescription, {})},
       "couldn't get supplies description"},
      {"capacity empty before level missing",
       {drop(kPrtMarkerSuppliesLevel), set(kPrtMarkerSuppliesMaxCapacity, {})},
       "couldn't get supplies capacity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tables::TableValues values = SuppliesValues();
    // The changes are applied in order to a fresh copy of the baseline, so no case leaks into the
    // next.
    for (const auto& change : c.changes) change(values);
    auto supplies = extractPrtMarkerSuppliesTable(values);
    ASSERT_FALSE(supplies);
    EXPECT_EQ(supplies.error().message(), c.error);
  }
}

// A colour is matched as a whole word. "blackish" and "red_ink" match nothing, while "-", ":", "."
// and non-ASCII bytes count as word boundaries. When several colours appear, the leftmost one
// wins.
TEST(ExtractPrtMarkerColorantTable, NamesTheLeftmostColourWord) {
  struct Case {
    std::string value;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"black", "black"},
      {"Cyan", "cyan"},
      {"process black", "black"},
      {"white", ""},
      {"blue", ""},
      {"Black-Magenta", "black"},
      {"blackish", ""},
      {"OTHER", "other"},
      {"YeLLoW toner", "yellow"},
      {"red_ink", ""},  // the underscore is a word character
      {"ink:red.", "red"},
      {"\xc3\xa9magenta\xc3\xa9", "magenta"},  // non-ASCII letters are not word characters
      {"", ""},
  };
  tables::TableValues values;
  std::vector<std::string> texts;
  for (const auto& c : cases) texts.push_back(c.value);
  values[kPrtMarkerColorantTable][kPrtMarkerColorantValue] = texts;
  auto colorant = extractPrtMarkerColorantTable(values);
  ASSERT_TRUE(colorant) << colorant.error().message();
  ASSERT_TRUE(colorant->ColorantValue.has_value());
  ASSERT_EQ(colorant->ColorantValue->size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("value: " + cases[i].value);
    // Keys are 1-based positions in walk order, so case i is read at key i+1. An empty name still
    // gets an entry.
    EXPECT_EQ(colorant->ColorantValue->at(static_cast<int64_t>(i) + 1), cases[i].name);
  }
}

// An empty value column succeeds with ColorantValue absent. A missing value column is an error.
TEST(ExtractPrtMarkerColorantTable, EmptyAndMissingColumns) {
  tables::TableValues values;
  values[kPrtMarkerColorantTable][kPrtMarkerColorantValue] = {};
  auto empty = extractPrtMarkerColorantTable(values);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->ColorantValue.has_value());

  values[kPrtMarkerColorantTable].erase(kPrtMarkerColorantValue);
  // A marker index column alone does not help: only the value column is read.
  values[kPrtMarkerColorantTable][kPrtMarkerColorantMarkerIndex] = {"1"};
  auto missing = extractPrtMarkerColorantTable(values);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "unknown column: prtMarkerColorantValue in table: prtMarkerColorantTable");

  auto no_table = extractPrtMarkerColorantTable(tables::TableValues{});
  ASSERT_FALSE(no_table);
  EXPECT_EQ(no_table.error().message(), "unknown table: prtMarkerColorantTable");
}

// Only the start of the logged line is fixed; the source location after the file name is left
// unchecked, so StartsWith is used.
const char kNoColorantMessage[] =
    "DEV: No prtMarkerColorantTable: try to extract supply information only from prtMarkerSuppliesTable "
    "{\"src\":\"supply_tables.cc:";

// "empty column" yields a colorant record with no map and no log line. "missing column" yields no
// colorant record and exactly one DEV line.
TEST_F(SupplyTablesTest, ColorantTableIsOptional) {
  struct Case {
    std::string name;
    std::optional<std::vector<std::string>> colorant_values;  // nothing: column missing
    std::optional<prtMarkerColorant> want;
    bool logged;
  };
  const std::vector<Case> cases = {
      {"values", std::vector<std::string>{"black", "cyan"},
       prtMarkerColorant{std::map<int64_t, std::string>{{1, "black"}, {2, "cyan"}}}, false},
      {"empty column", std::vector<std::string>{}, prtMarkerColorant{}, false},
      {"missing column", std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    tables::TableValues values = SuppliesValues();
    // The marker index column is present in every case, so whether the colorant table counts as
    // missing depends only on the value column.
    values[kPrtMarkerColorantTable][kPrtMarkerColorantMarkerIndex] = {"1", "1"};
    if (c.colorant_values) values[kPrtMarkerColorantTable][kPrtMarkerColorantValue] = *c.colorant_values;
    auto data = extractSupplyAndColorantData(values);
    ASSERT_TRUE(data) << data.error().message();
    // The supplies part must equal a direct extractPrtMarkerSuppliesTable of the same values.
    EXPECT_EQ(data->supplies, *extractPrtMarkerSuppliesTable(values));
    EXPECT_EQ(data->colorant, c.want);
    if (c.logged) {
      const std::string log = log_.Text();
      EXPECT_THAT(log, ::testing::StartsWith(kNoColorantMessage));
      // One newline means exactly one log line.
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    } else {
      EXPECT_EQ(log_.Text(), "");
    }
  }
}

// These values have no colorant table at all, yet nothing is logged. So once the supplies
// extraction fails, the colorant table is never looked at.
TEST_F(SupplyTablesTest, SuppliesErrorComesFirst) {
  tables::TableValues values = SuppliesValues();
  values[kPrtMarkerSuppliesTable][kPrtMarkerSuppliesLevel] = {};
  auto data = extractSupplyAndColorantData(values);
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().message(), "couldn't get supplies levels");
  EXPECT_EQ(log_.Text(), "");
}

// Through a fetch: a device that answers every column of the supplies table
// with noSuchObject, and one whose colorant walk fails.
TEST_F(SupplyTablesTest, FetchedDevices) {
  auto defs = tables::NewTableDefs(supplyTableDefs());
  ASSERT_TRUE(defs) << defs.error().message();

  // Every walked column answers noSuchObject here.
  testing_support::FakeSnmp bare;
  bare.missing_type = snmp::kNoSuchObject;
  bare.SetString(".1.3.6.1.2.1.1.1.0", "printer");
  bare.SetInteger(".1.3.6.1.4.1.11.1.0", 1);
  auto bare_values = defs->Fetch(bare, "192.0.2.9");
  ASSERT_TRUE(bare_values) << bare_values.error().message();
  auto bare_data = extractSupplyAndColorantData(*bare_values);
  ASSERT_FALSE(bare_data);
  // The error is "couldn't get" rather than "unknown column": Fetch stored the colorant index
  // column, but with no texts.
  EXPECT_EQ(bare_data.error().message(), "couldn't get colorant index");

  testing_support::FakeSnmp device;
  // One row per column, all with row index .1.1. The class column comes before the type column
  // here, as in their OIDs.
  device.LoadSnmprecText(
      "1.3.6.1.2.1.43.11.1.1.3.1.1|2|1\n"
      "1.3.6.1.2.1.43.11.1.1.4.1.1|2|3\n"
      "1.3.6.1.2.1.43.11.1.1.5.1.1|2|3\n"
      "1.3.6.1.2.1.43.11.1.1.6.1.1|4|Black Toner\n"
      "1.3.6.1.2.1.43.11.1.1.8.1.1|2|100\n"
      "1.3.6.1.2.1.43.11.1.1.9.1.1|2|-3\n"
      "1.3.6.1.2.1.43.12.1.1.2.1.1|2|1\n"
      "1.3.6.1.2.1.43.12.1.1.4.1.1|4|black\n");
  // The colorant value walk fails, so Fetch leaves that column out. The extraction then treats the
  // colorant table as missing.
  device.walk_failures[".1.3.6.1.2.1.43.12.1.1.4"] = result::Error("request timed out");
  auto values = defs->Fetch(device, "192.0.2.9");
  ASSERT_TRUE(values) << values.error().message();
  // Cleared after Fetch, so the DEV lines written by the fetch itself are not counted.
  log_.Clear();
  auto data = extractSupplyAndColorantData(*values);
  ASSERT_TRUE(data) << data.error().message();
  // The aggregate follows the struct's field order: ColorantIndex 1, Type 3, Description,
  // MaxCapacity 100, Level -3, Class 3. This is not the OID order used above.
  EXPECT_EQ(data->supplies, (prtMarkerSupplies{{1}, {3}, {"Black Toner"}, {100}, {-3}, {3}}));
  EXPECT_FALSE(data->colorant.has_value());
  EXPECT_THAT(log_.Text(), ::testing::StartsWith(kNoColorantMessage));
}

}  // namespace
}  // namespace snmpcollector
