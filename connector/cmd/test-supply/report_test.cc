/*
 * Unit tests for the report printers, each comparing exact output. Make builds a Supply with only
 * description, capacity, level and class set and leaves the other fields at their defaults. Report
 * runs printSupplyReport with the fixed kNow, so the Time line can be matched exactly. The
 * SummaryLine cases cover the dot count and both the percentage and raw-number branches; the rest
 * check the full report, the empty inputs and the one-line event form.
 */
#include "connector/cmd/test-supply/report.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace command {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using snmpcollector::Supply;
using snmpcollector::SupplyEvent;

Supply Make(const std::string& description, int64_t capacity, int64_t level, const std::string& supply_class) {
  Supply supply;
  supply.Description = description;
  supply.Capacity = capacity;
  supply.Level = level;
  supply.Class = supply_class;
  return supply;
}

// A fixed UTC instant with zero offset. The report prints this rather than the event's own Time,
// as WholeReport shows with an event half a second earlier.
const timeutils::ZonedTime kNow{sys_days{2026y / December / 6} + 10h + 20min + 30s, 0s, "UTC"};

std::string Report(const SupplyEvent& event) {
  std::ostringstream out;
  printSupplyReport(out, event, kNow);
  return out.str();
}

// Dots are width - size + 3, so "Black Toner" at width 15 gets 7. A filled supply at 36000 of
// 40000 is 90 used, so 10.0 is shown, and 1 of 3 rounds to 33.3.
TEST(SummaryLine, DotsPercentagesAndSpecialValues) {
  struct Case {
    const char* name;
    Supply supply;
    size_t width;
    const char* want;
  };
  // Capacity 1 still gives a percentage, while capacity 0 or -2 and level -3 or -4 give raw
  // numbers. The empty description at width 3 gets six dots after its single space. The last
  // case's description is 7 bytes, so width 7 gives 3 dots.
  const Case cases[] = {
      {"shorter description gets more dots", Make("Black Toner", 100, 80, "consumed"), 15,
       "    Black Toner .......  80.0%\n"},
      {"longest description gets three dots", Make("Waste Toner Box", 100, 30, "filled"), 15,
       "    Waste Toner Box ...  70.0%\n"},
      {"filled shows the share still free", Make("Waste", 40000, 36000, "filled"), 5, "    Waste ...  10.0%\n"},
      {"full fills all five places", Make("Drum", 30000, 30000, "consumed"), 4, "    Drum ... 100.0%\n"},
      {"one decimal, rounded", Make("Toner", 3, 1, "consumed"), 5, "    Toner ...  33.3%\n"},
      {"other class is like consumed", Make("Fuser", 200, 50, "other"), 5, "    Fuser ...  25.0%\n"},
      {"level above capacity, consumed", Make("Toner", 100, 150, "consumed"), 5, "    Toner ... 150.0%\n"},
      {"level above capacity, filled", Make("Waste", 100, 150, "filled"), 5, "    Waste ... -50.0%\n"},
      {"empty level", Make("Toner", 100, 0, "consumed"), 5, "    Toner ...   0.0%\n"},
      {"capacity zero", Make("Toner", 0, 10, "consumed"), 5, "    Toner ...  Capacity:0 Level:10 Class:consumed\n"},
      {"capacity unknown", Make("Toner", -2, 0, "consumed"), 5, "    Toner ...  Capacity:-2 Level:0 Class:consumed\n"},
      {"some remains", Make("Toner", 100, -3, "consumed"), 5, "    Toner ...  Capacity:100 Level:-3 Class:consumed\n"},
      {"level not obtained", Make("Waste", 100, -4, "filled"), 5,
       "    Waste ...  Capacity:100 Level:-4 Class:filled\n"},
      {"capacity one is enough", Make("Toner", 1, 1, "consumed"), 5, "    Toner ... 100.0%\n"},
      {"empty description", Make("", 10, 5, "consumed"), 3, "     ......  50.0%\n"},
      {"bytes, not characters", Make("Gelb \xc3\xa4", 10, 5, "consumed"), 7, "    Gelb \xc3\xa4 ...  50.0%\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(summaryLine(c.supply, c.width), c.want) << c.name;
}

// The longest description, quotes included, is 17 bytes, so "Black Toner" gets 17 - 11 + 3 = 9
// dots. The detail escapes those quotes and prints unset fields as zero or empty.
TEST(PrintSupplyReport, WholeReport) {
  Supply toner = Make("Black Toner", 100, 80, "consumed");
  toner.oidSupplyIndex = 1;
  toner.oidColorantIndex = 1;
  toner.Type = "toner";
  toner.Colorant = "black";
  toner.PagesRemaining = -4;
  Supply waste = Make("Waste \"Toner\" Box", 100, 30, "filled");
  waste.oidSupplyIndex = 2;
  waste.Type = "wasteToner";
  waste.Colorant = "other";
  // A non-empty Vendor map prints as {"slot":"2"}, against {} for the toner's unset one.
  waste.Vendor = std::map<std::string, std::string>{{"slot", "2"}};
  SupplyEvent event{{toner, waste}, "2026-12-06T10:20:29.5Z"};

  EXPECT_EQ(Report(event),
            "\n"
            "Time: Sun Dec  6 10:20:30 UTC 2026\n"
            "\n"
            "Summary: \n"
            "    Black Toner .........  80.0%\n"
            "    Waste \"Toner\" Box ...  70.0%\n"
            "\n"
            "Detail:\n"
            "\n"
            "[0]snmpcollector.Supply{\n"
            "    oidSupplyIndex:   1,\n"
            "    oidColorantIndex: 1,\n"
            "    Type:             \"toner\",\n"
            "    Colorant:         \"black\",\n"
            "    Description:      \"Black Toner\",\n"
            "    Capacity:         100,\n"
            "    Level:            80,\n"
            "    Class:            \"consumed\",\n"
            "    PartNo:           \"\",\n"
            "    Serial:           \"\",\n"
            "    Manufacturer:     \"\",\n"
            "    InstallTime:      \"\",\n"
            "    PagesRemaining:   -4,\n"
            "    Vendor:           {},\n"
            "}\n"
            "[1]snmpcollector.Supply{\n"
            "    oidSupplyIndex:   2,\n"
            "    oidColorantIndex: 0,\n"
            "    Type:             \"wasteToner\",\n"
            "    Colorant:         \"other\",\n"
            "    Description:      \"Waste \\\"Toner\\\" Box\",\n"
            "    Capacity:         100,\n"
            "    Level:            30,\n"
            "    Class:            \"filled\",\n"
            "    PartNo:           \"\",\n"
            "    Serial:           \"\",\n"
            "    Manufacturer:     \"\",\n"
            "    InstallTime:      \"\",\n"
            "    PagesRemaining:   0,\n"
            "    Vendor:           {\"slot\":\"2\"},\n"
            "}\n");
}

TEST(PrintSupplyReport, EventWithoutSupplies) {
  // With no supplies the width stays 0, so the summary and detail sections are just their
  // headings.
  EXPECT_EQ(Report(SupplyEvent{{}, "2026-12-06T10:20:30Z"}),
            "\nTime: Sun Dec  6 10:20:30 UTC 2026\n\nSummary: \n\nDetail:\n\n");
}

TEST(PrintSupplyReport, EmptyRecordPrintsOnOneLine) {
  std::string report = Report(SupplyEvent{{Supply{}}, ""});
  // A default Supply prints on one line in the detail. In the summary it gets 3 dots at width 0
  // and raw numbers, since its capacity is 0.
  EXPECT_NE(report.find("\nDetail:\n\n[0]snmpcollector.Supply{}\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\n     ...  Capacity:0 Level:0 Class:\n"), std::string::npos) << report;
}

TEST(PrintSupplyEvent, OneLineWithTheEventsTime) {
  Supply toner = Make("Black Toner", 100, 80, "consumed");
  toner.oidSupplyIndex = 1;
  std::ostringstream out;
  printSupplyEvent(out, SupplyEvent{{toner}, "2026-12-06T10:20:30.12Z"});
  // The event's Time text appears as given, fraction included, and the line ends with a space
  // before the two newlines. An unset Vendor shows as map[string]string(nil) here, unlike {} in
  // the detail.
  EXPECT_EQ(out.str(),
            "supply: 2026-12-06T10:20:30.12Z, []snmpcollector.Supply{snmpcollector.Supply{oidSupplyIndex:1, "
            "oidColorantIndex:0, Type:\"\", Colorant:\"\", Description:\"Black Toner\", Capacity:100, Level:80, "
            "Class:\"consumed\", PartNo:\"\", Serial:\"\", Manufacturer:\"\", InstallTime:\"\", PagesRemaining:0, "
            "Vendor:map[string]string(nil)}} \n\n");

  std::ostringstream empty;
  printSupplyEvent(empty, SupplyEvent{{}, "2026-12-06T10:20:30Z"});
  // An event with no supplies prints an empty list.
  EXPECT_EQ(empty.str(), "supply: 2026-12-06T10:20:30Z, []snmpcollector.Supply{} \n\n");
}

}  // namespace
}  // namespace command
