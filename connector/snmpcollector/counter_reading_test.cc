/*
 * Tests ListCounters and readCounters against a fake SNMP agent, loaded from snmprec text or set
 * object by object. The cases cover catalogue expressions checked against hand-worked values, a
 * generated device on which every catalogue counter must evaluate, and the order and units of
 * listed counters. A purpose-built definition exercises chunked Gets, single column walks,
 * information parsing, and failed or refused requests. The grounding comes from test lookups, so
 * which counters are read does not depend on the built-in table.
 */
#include "connector/snmpcollector/counter_reading.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "connector/snmpcollector/counter_grounding.h"
#include "connector/snmpcollector/device_def_catalogue.h"
#include "connector/snmpcollector/expression/evaluator.h"
#include "connector/snmpcollector/expression/expression.h"
#include "connector/snmpcollector/tables/tables.h"
#include "testing/fake_snmp.h"

namespace snmpcollector {
namespace {

using testing_support::FakeSnmp;

// On an unknown name it records a non-fatal failure and returns a default definition, so the
// remaining cases still run.
DeviceDef Definition(const std::string& name) {
  for (DeviceDefFactory factory : builtinDeviceDefs()) {
    DeviceDef def = factory();
    if (def.Name == name) return def;
  }
  ADD_FAILURE() << "no definition " << name;
  return {};
}

// 'T' lets every counter be read. It is neither C nor K, so a reading is confirmed only through
// counterConfirmed.
char Everything(const std::string&, const std::string&, const std::string&) { return 'T'; }

// This address appears in the log lines and in the timeout error the failure test compares.
snmp::SnmpClient Client(std::shared_ptr<FakeSnmp> fake) { return {std::move(fake), "127.0.4.9"}; }

// Matches the group plus either the field or the vendor name, and returns the first hit or
// nullptr.
const CounterReading* Find(const std::vector<CounterReading>& counters, const std::string& group,
                           const std::string& counter) {
  for (const CounterReading& reading : counters) {
    if (reading.group == group && (reading.field == counter || reading.name == counter)) return &reading;
  }
  return nullptr;
}

// The catalogue's own expressions against values worked out by hand.
TEST(CounterReading, CatalogueExpressionsByHand) {
  struct Case {
    std::string definition, group, counter;
    std::string snmprec;
    // nullopt means the counter must be missing from the sample, not read as zero.
    std::optional<double> want;
  };
  // Kyocera: print, copy and fax totals less half the large pages; colour
  // modes in one table, counts by function in another.
  const std::string kyocera =
      "1.3.6.1.4.1.1347.42.3.1.1.1.1.1|65|1000\n"
      "1.3.6.1.4.1.1347.42.3.1.1.1.1.2|65|200\n"
      "1.3.6.1.4.1.1347.42.3.1.1.1.1.4|65|30\n"
      "1.3.6.1.4.1.1347.42.2.1.1.1.2.1.1|4|A4\n"
      "1.3.6.1.4.1.1347.42.2.1.1.1.2.1.2|4|A3\n"
      "1.3.6.1.4.1.1347.42.2.1.1.1.2.1.3|4|Ledger\n"
      "1.3.6.1.4.1.1347.42.2.1.1.1.6.1.1|2|500\n"
      "1.3.6.1.4.1.1347.42.2.1.1.1.6.1.2|2|40\n"
      "1.3.6.1.4.1.1347.42.2.1.1.1.6.1.3|2|11\n"
      "1.3.6.1.4.1.1347.42.2.1.1.1.8.1.1|2|0\n"
      "1.3.6.1.4.1.1347.42.2.1.1.1.8.1.2|2|10\n"
      "1.3.6.1.4.1.1347.42.2.1.1.1.8.1.3|2|4\n"
      "1.3.6.1.4.1.1347.42.2.2.1.1.2.1.1|4|Monochrome\n"
      "1.3.6.1.4.1.1347.42.2.2.1.1.2.1.2|4|Full Color\n"
      "1.3.6.1.4.1.1347.42.2.2.1.1.2.1.3|4|Mono Color\n"
      "1.3.6.1.4.1.1347.42.3.1.2.1.1.1.1|2|700\n"
      "1.3.6.1.4.1.1347.42.3.1.2.1.1.1.2|2|300\n"
      "1.3.6.1.4.1.1347.42.3.1.2.1.1.1.3|2|5\n"
      "1.3.6.1.4.1.1347.42.3.1.2.1.1.2.1|2|100\n"
      "1.3.6.1.4.1.1347.42.3.1.2.1.1.2.2|2|60\n"
      "1.3.6.1.4.1.1347.42.3.1.2.1.1.2.3|2|0\n";
  // HP: media usage by size (rows 2 and 11), copies printed, and the
  // print meters as IEEE singles: 70.0 mono, 30.0 colour.
  const std::string hp =
      "1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.1.1.2|65|100\n"
      "1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.1.1.11|65|20\n"
      "1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.1.3.2|65|10\n"
      "1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.1.3.11|65|0\n"
      "1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.3.1.1.2|65|50\n"
      "1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.3.1.1.11|65|5\n"
      "1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.3.1.3.2|65|5\n"
      "1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.3.1.3.11|65|0\n"
      "1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.63.0|65|5\n"
      "1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.1.1.0|4x|428c0000\n"
      "1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44.2.1.0|4x|41f00000\n";
  // Scan Total, 42, is rows 1 and 2 added (12 + 30). TotalOutput Total, 900, comes from row 3, so
  // cutting the text before row 3 leaves no value.
  const std::string sharp =
      "1.3.6.1.4.1.2385.1.1.19.2.1.4.1|4|Scan to HDD\n"
      "1.3.6.1.4.1.2385.1.1.19.2.1.4.2|4|Scan to E-mail/FTP\n"
      "1.3.6.1.4.1.2385.1.1.19.2.1.4.3|4|Black & White Total Count\n"
      "1.3.6.1.4.1.2385.1.1.19.2.1.3.1|65|12\n"
      "1.3.6.1.4.1.2385.1.1.19.2.1.3.2|65|30\n"
      "1.3.6.1.4.1.2385.1.1.19.2.1.3.3|65|900\n";
  // The first description keeps trailing spaces, yet Grayscale still reads 4000 from row 1;
  // Duplex, 14, is row 3's 7 times 2.
  const std::string xerox =
      "1.3.6.1.4.1.253.8.53.13.2.1.8.1|4|Black Impressions   \n"
      "1.3.6.1.4.1.253.8.53.13.2.1.8.2|4|Color Impressions\n"
      "1.3.6.1.4.1.253.8.53.13.2.1.8.3|4|Black Printed 2 Sided Sheets\n"
      "1.3.6.1.4.1.253.8.53.13.2.1.6.1|65|4000\n"
      "1.3.6.1.4.1.253.8.53.13.2.1.6.2|65|1500\n"
      "1.3.6.1.4.1.253.8.53.13.2.1.6.3|65|7\n";
  const std::string lexmark =
      "1.3.6.1.4.1.641.6.4.2.1.1.2.1.1|2|17\n"
      "1.3.6.1.4.1.641.6.4.2.1.1.2.1.2|2|16\n"
      "1.3.6.1.4.1.641.6.4.2.1.1.2.1.3|2|65\n"
      "1.3.6.1.4.1.641.6.4.2.1.1.2.1.4|2|17\n"
      "1.3.6.1.4.1.641.6.4.2.1.1.3.1.1|2|4\n"
      "1.3.6.1.4.1.641.6.4.2.1.1.3.1.2|2|5\n"
      "1.3.6.1.4.1.641.6.4.2.1.1.3.1.3|2|4\n"
      "1.3.6.1.4.1.641.6.4.2.1.1.3.1.4|2|5\n"
      "1.3.6.1.4.1.641.6.4.2.1.1.4.1.1|65|100\n"
      "1.3.6.1.4.1.641.6.4.2.1.1.4.1.2|65|30\n"
      "1.3.6.1.4.1.641.6.4.2.1.1.4.1.3|65|7\n"
      "1.3.6.1.4.1.641.6.4.2.1.1.4.1.4|65|999\n"
      "1.3.6.1.4.1.641.6.4.2.5.1.2.1.1|2|1\n"
      "1.3.6.1.4.1.641.6.4.2.5.1.2.1.2|2|2\n"
      "1.3.6.1.4.1.641.6.4.2.5.1.2.1.3|2|6\n"
      "1.3.6.1.4.1.641.6.4.2.5.1.5.1.1|65|10\n"
      "1.3.6.1.4.1.641.6.4.2.5.1.5.1.2|65|20\n"
      "1.3.6.1.4.1.641.6.4.2.5.1.5.1.3|65|3\n";
  // The -5 in row 3 is zeroed before it is added, as the case's own comment traces.
  const std::string konica =
      "1.3.6.1.4.1.18334.1.1.1.5.7.2.2.1.5.1.2|65|1000\n"
      "1.3.6.1.4.1.18334.1.1.1.5.7.2.2.1.5.3.2|2|-5\n"
      "1.3.6.1.4.1.18334.1.1.1.5.7.2.2.1.5.4.2|2|7\n";
  const std::string ricoh =
      "1.3.6.1.4.1.367.3.2.1.2.19.5.1.2.1|2|800\n"
      "1.3.6.1.4.1.367.3.2.1.2.19.5.1.2.2|2|700\n"
      "1.3.6.1.4.1.367.3.2.1.2.19.5.1.9.1|2|5000\n"
      "1.3.6.1.4.1.367.3.2.1.2.19.5.1.9.2|2|200\n";

  // The second case for the same total drops only the first line, the print total, to show the
  // counter disappears instead of shrinking.
  const std::vector<Case> cases = {
      // 1000 + 200 + 30 - (40 + 11) / 2 = 1204.5, reported whole.
      {"device_def_kyocera", "TotalOutput", "Total", kyocera, 1205},
      // 300 + 60 + (no fax: 0) - (10 + 4) / 2
      {"device_def_kyocera", "TotalOutput", "Color", kyocera, 353},
      {"device_def_kyocera", "TotalOutput", "Large", kyocera, 51},
      // Without the print total there is no total at all, not a smaller one.
      {"device_def_kyocera", "TotalOutput", "Total", kyocera.substr(kyocera.find('\n') + 1), std::nullopt},
      // 120 + 55 + (10 + 5) * 2
      {"device_def_hp", "TotalOutput", "Total", hp, 205},
      // (205 - 5) * 30 / (70 + 30 + 0) * 1
      {"device_def_hp", "Print", "Color", hp, 60},
      // With no meters the divisor is kept from zero and the factor is 0.
      {"device_def_hp", "Print", "Color", hp.substr(0, hp.find("1.3.6.1.4.1.11.2.3.9.4.2.1.1.16.1.44")), 0},
      {"device_def_sharp", "Scan", "Total", sharp, 42},
      {"device_def_sharp", "TotalOutput", "Total", sharp, 900},
      {"device_def_sharp", "TotalOutput", "Total", sharp.substr(0, sharp.find("1.3.6.1.4.1.2385.1.1.19.2.1.4.3")),
       std::nullopt},
      {"device_def_xerox", "TotalOutput", "Grayscale", xerox, 4000},
      {"device_def_xerox", "TotalOutput", "Duplex", xerox, 14},
      // (7 + 100 - 30) * 2: the row of type 17 in unit 5 is not one of them.
      {"device_def_lexmark_standard", "TotalOutput", "Duplex", lexmark, 154},
      {"device_def_lexmark_standard", "TotalOutput", "Jobs", lexmark, 33},
      // 1000 + 0 + (-5 zeroed) + 7
      {"device_def_konica", "Print", "Total", konica, 1007},
      {"device_def_ricoh", "TotalOutput", "Total", ricoh, 4800},
      {"device_def_default", "TotalOutput", "Total", "1.3.6.1.2.1.43.10.2.1.4.1.1|65|48215\n", 48215},
      {"device_def_default", "TotalOutput", "Total", "", std::nullopt},
  };
  // Each case gets a fresh fake, so objects and recorded requests never carry over between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.definition + " " + c.group + " " + c.counter + "\n" + c.snmprec);
    auto fake = std::make_shared<FakeSnmp>();
    fake->LoadSnmprecText(c.snmprec);
    result::Result<CounterSample> sample = readCounters(Client(fake), Definition(c.definition), Everything);
    ASSERT_TRUE(sample) << sample.error().message();
    const CounterReading* got = Find(sample->counters, c.group, c.counter);
    // The counter must be present exactly when a value is expected.
    ASSERT_EQ(got != nullptr, c.want.has_value());
    if (got != nullptr) {
      // Exact floating-point equality is meaningful here because the readings are rounded to whole
      // numbers.
      EXPECT_EQ(got->value, *c.want);
    }
  }
}

// Every counter of the catalogue parses, names only tables and columns of its
// own definition, and gives a number when the device has every object it
// references.
TEST(CounterReading, EveryCatalogueCounterGivesANumber) {
  // Guards against the test passing vacuously with an empty catalogue.
  size_t evaluated = 0;
  for (DeviceDefFactory factory : builtinDeviceDefs()) {
    const DeviceDef def = factory();
    SCOPED_TRACE(def.Name);
    result::Result<tables::TableDefs> table_defs = tables::NewTableDefs(def.Counters.SNMPTable);
    ASSERT_TRUE(table_defs) << table_defs.error().message();

    auto fake = std::make_shared<FakeSnmp>();
    // Every filled object takes the next number, so no two objects share a value.
    uint64_t next = 1000;
    // One row per selector, the row meeting the selector's conditions; the
    // other columns hold a number, so every row of every column is filled.
    std::map<std::string, size_t> rows;
    for (const CounterEntry& counter : ListCounters(def.Counters)) {
      SCOPED_TRACE(counter.group + " " + counter.field + counter.name + ": " + counter.expression);
      result::Result<expression::Expression> parsed = expression::Expression::Parse(counter.expression);
      ASSERT_TRUE(parsed) << parsed.error().message();
      // Every scalar a counter references exists, so its expression can evaluate.
      for (const std::string& oid : parsed->ScalarOids()) fake->Set(oid, snmp::kCounter32, next++);
      for (const expression::ColumnRef& column : parsed->Columns()) {
        auto table = table_defs->find(column.table_id);
        ASSERT_NE(table, table_defs->end()) << "no table " << column.table_id;
        EXPECT_TRUE(table->second.contains(column.column)) << "no column " << column.column;
      }
      // Builds one table row per selector whose condition columns satisfy that selector's
      // conditions.
      for (const std::string& inner : expression::FindSelectors(counter.expression)) {
        std::optional<expression::Selector> selector = expression::SplitSelector(inner);
        ASSERT_TRUE(selector);
        auto conditions = expression::SplitConditions(selector->conditions);
        ASSERT_TRUE(conditions);
        const tables::tableColOID& columns = table_defs->at(selector->table_id);
        const size_t row = ++rows[selector->table_id];
        std::map<std::string, std::string> values;
        for (const expression::Condition& condition : *conditions) {
          std::string value = condition.value;
          // "*" accepts any value, so a fresh number is used.
          if (value == "*") {
            value = std::to_string(next++);
          } else if (value.starts_with("matches(")) {
            const std::string pattern = value.substr(8, value.size() - 9);
            RE2::GlobalReplace(&value, R"(\\s\*)", "");
            value = value.substr(8, value.size() - 9);
            ASSERT_TRUE(RE2::FullMatch(value, pattern)) << "no sample value for " << pattern;
          } else {
            // Turns an escaped \/ back into /, since an unescaped slash separates selector parts.
            RE2::GlobalReplace(&value, R"(\\/)", "/");
          }
          values[condition.column] = value;
        }
        // Fills every column of the table at this row. Condition columns get their string, and the
        // rest get a counter, so whichever column a selector reads has a row.
        for (const auto& [name, oid] : columns) {
          const std::string instance = expression::NormaliseOid(oid) + "." + std::to_string(row);
          if (auto value = values.find(name); value != values.end()) {
            fake->SetString(instance, value->second);
          } else {
            fake->Set(instance, snmp::kCounter32, next++);
          }
        }
      }
    }

    // Everything grounds every counter, so each one is planned and read.
    result::Result<CounterSample> sample = readCounters(Client(fake), def, Everything);
    ASSERT_TRUE(sample) << sample.error().message();
    for (const CounterEntry& counter : ListCounters(def.Counters)) {
      const CounterReading* got = Find(sample->counters, counter.group, counter.field.empty() ? counter.name : counter.field);
      ASSERT_NE(got, nullptr) << counter.group << " " << counter.field << counter.name << ": " << counter.expression;
      EXPECT_TRUE(std::isfinite(got->value));
      EXPECT_EQ(got->value, std::round(got->value));
      // The unit is passed through unchanged from the listed entry.
      EXPECT_EQ(got->unit, counter.unit);
      ++evaluated;
    }
  }
  EXPECT_GT(evaluated, 0u);
}

// An empty field yields no entry, Sheets and Jobs take their own units, and vendor counters keep
// their Type, here "times".
TEST(CounterReading, ListsCountersWithTheirUnits) {
  CounterDef def;
  def.TotalOutput.Total = "{.1.1}";
  def.TotalOutput.Sheets = "{.1.2}";
  def.TotalOutput.Vendor = {{"Inserted", "times", "{.1.3}"}};
  def.Scan.Jobs = "{.1.4}";
  def.FaxSent.Jobs = "{.1.5}";
  def.Vendor = {{"Picked", "sheets", "{.1.6}"}};
  EXPECT_EQ(ListCounters(def), (std::vector<CounterEntry>{
                                   {"TotalOutput", "Total", "", "pages", "{.1.1}"},
                                   {"TotalOutput", "Sheets", "", "sheets", "{.1.2}"},
                                   {"TotalOutput", "", "Inserted", "times", "{.1.3}"},
                                   {"Scan", "Jobs", "", "jobs", "{.1.4}"},
                                   {"FaxSent", "Jobs", "", "jobs", "{.1.5}"},
                                   {"Device", "", "Picked", "sheets", "{.1.6}"},
                               }));
}

// A definition of its own: two tables of which one is used, many scalars.
DeviceDef WideDefinition() {
  // 130 scalars need more than one Get. The Unused table and the Spare column are defined but
  // never read, so any walk of them would show in the recorded requests.
  DeviceDef def;
  def.Name = "device_def_wide";
  def.Counters.SNMPTable = {
      R"(<table id="Used"Key={.1.5.1}Value={.1.5.2}Spare={.1.5.3}>)",
      R"(<table id="Unused"Key={.1.6.1}Value={.1.6.2}>)",
  };
  // Key=a picks the row with Value 10, and Key=* picks both rows, 10 + 5 = 15. With the 130
  // scalars of 1 this gives 155.
  std::string sum = "[Used/Key=a/Value] + [Used/Key=*/Value]";
  for (int i = 1; i <= 130; ++i) sum += " + {.1.7." + std::to_string(i) + "}";
  def.Counters.TotalOutput.Total = sum;
  // Key=b picks 5, so the total is 10. If the Value column has no rows, the | 0 default gives 0 *
  // 2 = 0.
  def.Counters.Print.Total = "[Used/Key=b/Value | 0] * 2";
  def.Counters.Copy.Total = "{.1.8.1}";  // left unreported below
  def.Info.ModelName = R"({split(.1.9.1,";")})";
  def.Info.FirmwareMib = ".1.9.2";
  def.Info.MemorySizeKb = ".1.9.3";
  def.Info.SerialNumber = ".1.9.4";
  return def;
}

// Copy's 'N' keeps .1.8.1 from being asked. Print's 'K' is confirmed and every other group's 'M'
// is not.
char WideGrounding(const std::string&, const std::string& group, const std::string&) {
  if (group == "Copy") return 'N';
  return group == "Print" ? 'K' : 'M';
}

std::shared_ptr<FakeSnmp> WideDevice() {
  auto fake = std::make_shared<FakeSnmp>();
  fake->SetString(".1.5.1.1", "a");
  fake->SetString(".1.5.1.2", "b");
  fake->SetInteger(".1.5.2.1", 10);
  fake->SetInteger(".1.5.2.2", 5);
  fake->SetInteger(".1.5.3.1", 1);
  fake->SetString(".1.6.1.1", "a");
  fake->SetInteger(".1.6.2.1", 1);
  for (int i = 1; i <= 130; ++i) fake->SetInteger(".1.7." + std::to_string(i), 1);
  fake->SetInteger(".1.8.1", 99);
  fake->SetString(".1.9.1", "Wide 9000; rev 2");
  // The length 6 keeps both trailing NULs, which the firmware value must lose when trimmed.
  fake->SetString(".1.9.2", std::string("V1.0\0\0", 6));
  // Stored as an integer; valueText formats it in decimal and wholeNumber parses it back to
  // 262144.
  fake->Set(".1.9.3", snmp::kInteger, int64_t{262144});
  fake->SetString(".1.9.4", "  ");
  // Set although no counter references it, because it is always asked for.
  fake->Set(kPrtMarkerLifeCount, snmp::kCounter32, uint64_t{4321});
  return fake;
}

TEST(CounterReading, OneReadingOfTablesScalarsAndInformation) {
  auto fake = WideDevice();
  result::Result<CounterSample> sample = readCounters(Client(fake), WideDefinition(), WideGrounding);
  ASSERT_TRUE(sample) << sample.error().message();

  EXPECT_EQ(sample->counters, (std::vector<CounterReading>{
                                  {"TotalOutput", "Total", "", "pages", 10 + 15 + 130, 'M', false},
                                  {"Print", "Total", "", "pages", 10, 'K', true},
                              }));
  EXPECT_EQ(sample->info.model, "Wide 9000");
  EXPECT_EQ(sample->info.firmware, "V1.0");
  EXPECT_EQ(sample->info.memoryKiB, 262144);
  EXPECT_EQ(sample->info.serial, std::nullopt);  // blank
  EXPECT_EQ(sample->markerLifeCount, 4321);

  // The used columns of the used table, each walked once; the scalars in
  // requests of at most 60; nothing of the unreported counter.
  std::multiset<std::string> walked;
  std::vector<std::string> got;
  for (const FakeSnmp::Request& request : fake->Requests()) {
    if (request.kind == FakeSnmp::Request::kWalk) {
      walked.insert(request.oids.front());
    } else {
      ASSERT_EQ(request.kind, FakeSnmp::Request::kGet);
      EXPECT_LE(request.oids.size(), snmp::kMaxOidsPerRequest);
      got.insert(got.end(), request.oids.begin(), request.oids.end());
    }
  }
  // Only the Key and Value columns of Used: neither Spare nor the Unused table is walked.
  EXPECT_EQ(walked, (std::multiset<std::string>{".1.5.1", ".1.5.2"}));
  // 130 sum scalars plus 5 information OIDs: model, firmware, memory, serial and
  // prtMarkerLifeCount.
  EXPECT_EQ(got.size(), 130u + 5u);
  // No OID is asked twice across the chunks.
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), got.size());
  EXPECT_EQ(std::count(got.begin(), got.end(), ".1.8.1"), 0);
}

TEST(CounterReading, FailuresAndRefusals) {
  // A Get without an answer fails the reading.
  {
    auto fake = WideDevice();
    // Walk failures are tolerated, so it is the first failed Get that fails the reading, with its
    // message passed through unchanged.
    fake->fail_every_request = result::Error("unable to perform SNMP request on 127.0.4.9: Timeout");
    result::Result<CounterSample> sample = readCounters(Client(fake), WideDefinition(), WideGrounding);
    ASSERT_FALSE(sample);
    EXPECT_EQ(sample.error().message(), "unable to perform SNMP request on 127.0.4.9: Timeout");
  }
  // A column whose walk fails has no rows: selectors of it take their
  // default or have no value; the rest of the reading stands.
  {
    auto fake = WideDevice();
    // Without the Value rows the total has no value, and only Print survives, through its | 0
    // default.
    fake->walk_failures.emplace(".1.5.2", result::Error("walk failed"));
    result::Result<CounterSample> sample = readCounters(Client(fake), WideDefinition(), WideGrounding);
    ASSERT_TRUE(sample) << sample.error().message();
    EXPECT_EQ(sample->counters, (std::vector<CounterReading>{{"Print", "Total", "", "pages", 0, 'K', true}}));
    EXPECT_EQ(sample->markerLifeCount, 4321);
  }
  // An agent that refuses a whole request for one missing object (SNMPv1
  // noSuchName) is asked again one object at a time.
  {
    auto fake = WideDevice();
    fake->Remove(".1.7.1");
    snmp::SnmpResponse refused;
    refused.error_status = snmp::kErrorStatusNoSuchName;
    // The fake refuses any Get that includes .1.7.1. Its chunk is then retried one OID at a time,
    // and only .1.7.1 stays unread.
    fake->get_answers[".1.7.1"] = refused;
    result::Result<CounterSample> sample = readCounters(Client(fake), WideDefinition(), WideGrounding);
    ASSERT_TRUE(sample) << sample.error().message();
    // The total lacks .1.7.1 and so has no value; the rest is there.
    ASSERT_EQ(sample->counters.size(), 1u);
    EXPECT_EQ(sample->counters[0].group, "Print");
    EXPECT_EQ(sample->info.model, "Wide 9000");
  }
}

TEST(CounterGrounding, Lookup) {
  EXPECT_EQ(counterGrounding("device_def_default", "TotalOutput", "Total"), 'G');
  // No exact row exists for this key; the Toshiba wildcard row fits it.
  EXPECT_EQ(counterGrounding("device_def_toshiba", "Scan", "Copy Color"), 'G');
  EXPECT_EQ(counterGrounding("device_def_nothing", "TotalOutput", "Total"), 'N');
  // An unknown definition gives 'N', which is not confirmed.
  EXPECT_FALSE(counterConfirmed("device_def_nothing", "TotalOutput", "Total"));
}

}  // namespace
}  // namespace snmpcollector
