#include "connector/exporter/exposition.h"

#include <chrono>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace exporter {
namespace {

using snmpcollector::Reading;
using snmpcollector::Supply;
using snmpcollector::SupplyReading;
using snmpcollector::SupplyState;
using ::testing::HasSubstr;
using ::testing::Not;

// Builds a toner, black, consumed supply in which only index, description, capacity, level,
// percent and state vary. The returned braces fill SupplyReading from the supply, the percentage
// and the state, in that order.
SupplyReading supply(int64_t index, const char* description, int64_t capacity, int64_t level,
                     std::optional<double> percent, SupplyState state) {
  Supply s;
  s.oidSupplyIndex = index;
  s.Type = "toner";
  s.Colorant = "black";
  s.Description = description;
  s.Capacity = capacity;
  s.Level = level;
  s.Class = "consumed";
  return {s, percent, state};
}

// The reading time of 1797400213691 ms shows in the output as 1797400213.691 seconds, and the 250
// ms duration as 0.25.
TargetStatus printer(std::vector<SupplyReading> supplies) {
  TargetStatus status;
  status.target = "127.0.5.1";
  status.labels = {{"name", "reception"}};
  status.up = true;
  Reading reading;
  reading.definition = "device_def_default";
  reading.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797400213691));
  reading.supplies = std::move(supplies);
  status.reading = reading;
  status.sampleDuration = std::chrono::milliseconds(250);
  return status;
}

// The exact comparison pins the whole output: family order, header text, label order and which
// families are absent. The memory, pages and counters families are missing because the reading has
// no memoryKiB and no counters. All seven state series appear, with 1 only for ok.
TEST(Exposition, OnePrinterWithOneSupply) {
  TargetStatus status = printer({supply(1, "Black Toner", 6000, 4380, 73.0, SupplyState::kOk)});
  // History for supply index 1 is 3 changes, 1 replacement, and a last replacement at 1797400000
  // s. That whole number of seconds prints with no fractional part.
  status.history[1] = {3, 1, std::chrono::system_clock::time_point(std::chrono::seconds(1797400000))};
  const std::string want =
      R"(# HELP printer_up Whether the last reading of the printer succeeded.
# TYPE printer_up gauge
printer_up{target="127.0.5.1",name="reception"} 1
# HELP printer_info Identification of the printer; always 1.
# TYPE printer_info gauge
printer_info{target="127.0.5.1",name="reception",definition="device_def_default",model="",serial="",firmware="",sys_descr=""} 1
# HELP printer_sample_duration_seconds How long the latest good reading took.
# TYPE printer_sample_duration_seconds gauge
printer_sample_duration_seconds{target="127.0.5.1",name="reception"} 0.25
# HELP printer_last_sample_timestamp_seconds When the supplies were last read.
# TYPE printer_last_sample_timestamp_seconds gauge
printer_last_sample_timestamp_seconds{target="127.0.5.1",name="reception"} 1797400213.691
# HELP printer_supply_level_ratio Share of the supply left (for a container that fills up, the share still free).
# TYPE printer_supply_level_ratio gauge
printer_supply_level_ratio{target="127.0.5.1",name="reception",index="1",type="toner",colorant="black",description="Black Toner",class="consumed"} 0.73
# HELP printer_supply_state State of the supply: 1 for the current state, 0 for the others.
# TYPE printer_supply_state gauge
printer_supply_state{target="127.0.5.1",name="reception",index="1",type="toner",colorant="black",description="Black Toner",class="consumed",state="ok"} 1
printer_supply_state{target="127.0.5.1",name="reception",index="1",type="toner",colorant="black",description="Black Toner",class="consumed",state="low"} 0
printer_supply_state{target="127.0.5.1",name="reception",index="1",type="toner",colorant="black",description="Black Toner",class="consumed",state="critical"} 0
printer_supply_state{target="127.0.5.1",name="reception",index="1",type="toner",colorant="black",description="Black Toner",class="consumed",state="empty"} 0
printer_supply_state{target="127.0.5.1",name="reception",index="1",type="toner",colorant="black",description="Black Toner",class="consumed",state="someRemaining"} 0
printer_supply_state{target="127.0.5.1",name="reception",index="1",type="toner",colorant="black",description="Black Toner",class="consumed",state="unknown"} 0
printer_supply_state{target="127.0.5.1",name="reception",index="1",type="toner",colorant="black",description="Black Toner",class="consumed",state="unlimited"} 0
# HELP printer_supply_capacity Capacity of the supply as the printer reports it.
# TYPE printer_supply_capacity gauge
printer_supply_capacity{target="127.0.5.1",name="reception",index="1",type="toner",colorant="black",description="Black Toner",class="consumed"} 6000
# HELP printer_supply_level Level of the supply as the printer reports it; -1 unrestricted, -2 unknown, -3 some remaining.
# TYPE printer_supply_level gauge
printer_supply_level{target="127.0.5.1",name="reception",index="1",type="toner",colorant="black",description="Black Toner",class="consumed"} 4380
# HELP printer_supply_info Part number and serial of the supply; always 1.
# TYPE printer_supply_info gauge
printer_supply_info{target="127.0.5.1",name="reception",index="1",type="toner",colorant="black",description="Black Toner",class="consumed",part_number="",serial="",manufacturer=""} 1
# HELP printer_supply_events_total Changes of the supply seen since the service started.
# TYPE printer_supply_events_total counter
printer_supply_events_total{target="127.0.5.1",name="reception",index="1",type="toner",colorant="black",description="Black Toner",class="consumed",kind="change"} 3
printer_supply_events_total{target="127.0.5.1",name="reception",index="1",type="toner",colorant="black",description="Black Toner",class="consumed",kind="replacement"} 1
# HELP printer_supply_last_replaced_timestamp_seconds When the supply was last replaced.
# TYPE printer_supply_last_replaced_timestamp_seconds gauge
printer_supply_last_replaced_timestamp_seconds{target="127.0.5.1",name="reception",index="1",type="toner",colorant="black",description="Black Toner",class="consumed"} 1797400000
# HELP supply_exporter_build_info Version of the service; always 1.
# TYPE supply_exporter_build_info gauge
supply_exporter_build_info{version="1.2"} 1
)";
  EXPECT_EQ(RenderExposition({status}, "1.2"), want);
}

// A status with no reading yields only its up series, and since it has no configured labels, that
// series carries just the target label. Its error string must not reach any label value, and an
// empty version renders as unknown.
TEST(Exposition, UnreachablePrinterWithoutReadingHasOnlyItsUpSeries) {
  TargetStatus away;
  away.target = "127.0.5.9";
  away.error = "unable to perform SNMP request on 127.0.5.9: Timeout";
  const std::string text = RenderExposition({printer({}), away}, "");
  // The two up lines being adjacent shows that printers keep their input order inside a family.
  EXPECT_THAT(text, HasSubstr("printer_up{target=\"127.0.5.1\",name=\"reception\"} 1\n"
                              "printer_up{target=\"127.0.5.9\"} 0\n"));
  EXPECT_THAT(text, Not(HasSubstr("printer_info{target=\"127.0.5.9\"")));
  EXPECT_THAT(text, Not(HasSubstr("Timeout")));  // errors are no label values
  EXPECT_THAT(text, HasSubstr("supply_exporter_build_info{version=\"unknown\"} 1\n"));
}

TEST(Exposition, SpecialLevelsHaveNoRatioButTheirState) {
  struct Case {
    int64_t capacity, level;
    std::optional<double> percent;
    SupplyState state;
    const char* state_name;
  };
  const Case cases[] = {
      {-2, -3, std::nullopt, SupplyState::kSomeRemaining, "someRemaining"},
      {1000, -1, std::nullopt, SupplyState::kUnlimited, "unlimited"},
      {-2, -2, std::nullopt, SupplyState::kUnknown, "unknown"},
      {1000, 0, 0.0, SupplyState::kEmpty, "empty"},
  };
  for (const Case& c : cases) {
    const std::string text =
        RenderExposition({printer({supply(2, "Waste", c.capacity, c.level, c.percent, c.state)})}, "");
    const std::string labels =
        R"({target="127.0.5.1",name="reception",index="2",type="toner",colorant="black",description="Waste",class="consumed"})";
    // Whether any ratio series exists must match whether a percentage was given.
    EXPECT_EQ(text.find("printer_supply_level_ratio{") != std::string::npos, c.percent.has_value()) << c.level;
    // std::to_string of the integer level gives the same text as FormatSampleValue of that level
    // as a double, for example -3 in both.
    EXPECT_THAT(text, HasSubstr("printer_supply_level" + labels + " " + std::to_string(c.level) + "\n"));
    // Cuts the closing brace off labels so that the state label lands inside the same braces.
    EXPECT_THAT(text, HasSubstr("printer_supply_state" + labels.substr(0, labels.size() - 1) + ",state=\"" +
                                c.state_name + "\"} 1\n"));
  }
}

// Each counter lists group, field, name, unit and value, followed by two fields that the renderer
// does not read.
TEST(Exposition, CountersSplitIntoPagesAndOtherCounters) {
  TargetStatus status = printer({});
  // The first two are unnamed page counters. "Jobs" is unnamed but counted in jobs, so it goes to
  // printer_counter_total with counter=jobs. "Fuser Cycles" has a name, which is kept verbatim.
  status.reading->counters = {
      {"TotalOutput", "Total", "", "pages", 123456, 'G', true},
      {"Print", "Color", "", "pages", 789, 'G', true},
      {"Print", "Jobs", "", "jobs", 42, 'G', true},
      {"Device", "", "Fuser Cycles", "times", 9, 'K', false},
  };
  const std::string text = RenderExposition({status}, "");
  // Both page counters sit directly after the TYPE line, in their input order.
  EXPECT_THAT(text, HasSubstr("# TYPE printer_pages_total counter\n"
                              "printer_pages_total{target=\"127.0.5.1\",name=\"reception\",group=\"total_output\","
                              "kind=\"total\"} 123456\n"
                              "printer_pages_total{target=\"127.0.5.1\",name=\"reception\",group=\"print\",kind="
                              "\"color\"} 789\n"));
  EXPECT_THAT(text, HasSubstr("printer_counter_total{target=\"127.0.5.1\",name=\"reception\",group=\"print\","
                              "counter=\"jobs\",unit=\"jobs\"} 42\n"));
  EXPECT_THAT(text, HasSubstr("printer_counter_total{target=\"127.0.5.1\",name=\"reception\",group=\"device\","
                              "counter=\"Fuser Cycles\",unit=\"times\"} 9\n"));
}

// Checks the escaping table directly, then through a full render, then that no rendered line is
// split by a raw line feed.
TEST(Exposition, LabelValuesAreEscaped) {
  struct Case {
    std::string in, out;
  };
  // A byte that does not start a valid UTF-8 sequence becomes the three bytes of U+FFFD. Angle
  // brackets pass through unchanged, since only the exposition's own three characters are escaped.
  const Case cases[] = {
      {"plain", "plain"},
      {"back\\slash", "back\\\\slash"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"two\nlines", "two\\nlines"},
      {"Gr\xfcn", "Gr\xef\xbf\xbdn"},  // Latin-1 from the device
      {"<script>", "<script>"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeLabelValue(c.in), c.out) << c.in;

  // A description with quotes and a line feed checks escaping inside a full series.
  TargetStatus status = printer({supply(1, "Toner \"X\"\n2", 100, 50, 50.0, SupplyState::kOk)});
  const std::string text = RenderExposition({status}, "");
  EXPECT_THAT(text, HasSubstr("description=\"Toner \\\"X\\\"\\n2\""));
  // Every sample line is one line: no raw line feed slipped into a value.
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    // Each line must be either a # header or a sample whose labels close with "} ". A value split
    // by a raw line feed would leave a fragment that matches neither. Every sample in this render
    // has labels, so the check covers every line.
    EXPECT_TRUE(line.rfind("# ", 0) == 0 || line.find("} ") != std::string::npos) << line;
  }
}

// Whole-number doubles print without a decimal point, and the special values use the exposition's
// spellings.
TEST(Exposition, SampleValues) {
  EXPECT_EQ(FormatSampleValue(0.73), "0.73");
  EXPECT_EQ(FormatSampleValue(6000), "6000");
  EXPECT_EQ(FormatSampleValue(-3), "-3");
  EXPECT_EQ(FormatSampleValue(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(FormatSampleValue(std::numeric_limits<double>::infinity()), "+Inf");
}

}  // namespace
}  // namespace exporter
