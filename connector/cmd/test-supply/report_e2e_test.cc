// Runs the built tool against snmpsim agents serving recorded printers and
// compares its report with what the recording implies; and runs it against
// devices that fail in the ways a user meets: no Printer MIB, no answer,
// samples that fail. Each case has its own loopback address, so that the
// cases may run at the same time.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/child_process.h"
#include "testing/demo_printer.h"
#include "testing/paths.h"
#include "testing/snmpsim.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;
using testing_support::ChildProcess;
using testing_support::ToolBinary;

// The rows of a recording's supplies table, by column number and row index.
struct RecordedSupply {
  std::string description;
  // Numeric columns stay 0 when the recording has no line for them in a row.
  int64_t capacity = 0, level = 0, supply_class = 0, type = 0;
};

// Reads a .snmprec file line by line and keeps only lines under the supplies table prefix. Rows
// come back in the order their index first appears, not sorted by the map's key.
std::vector<RecordedSupply> RecordedSupplies(const std::string& path) {
  std::map<std::string, RecordedSupply> rows;  // row index text -> row
  std::vector<std::string> order;
  std::ifstream in(path);
  const std::string prefix = "1.3.6.1.2.1.43.11.1.1.";
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(prefix)) continue;
    std::string rest = line.substr(prefix.size());
    // A line such as prefix + "6.1|4|Black" splits at the first dot and the first bar: column 6,
    // row "1", and the value after the second bar, "Black".
    size_t dot = rest.find('.');
    size_t bar = rest.find('|');
    int column = std::stoi(rest.substr(0, dot));
    std::string row = rest.substr(dot + 1, bar - dot - 1);
    std::string value = rest.substr(rest.find('|', bar + 1) + 1);
    // Row index text is the map key, so a row met again in another column adds no second entry to
    // order.
    if (!rows.contains(row)) order.push_back(row);
    RecordedSupply& supply = rows[row];
    switch (column) {
      case 4: supply.supply_class = std::stoll(value); break;
      case 5: supply.type = std::stoll(value); break;
      case 6: supply.description = value; break;
      case 8: supply.capacity = std::stoll(value); break;
      case 9: supply.level = std::stoll(value); break;
      // Columns other than 4, 5, 6, 8 and 9 are read but ignored.
      default: break;
    }
  }
  std::vector<RecordedSupply> supplies;
  for (const std::string& row : order) supplies.push_back(rows[row]);
  return supplies;
}

// The summary the recording implies: dots to a common column, the share
// left (or still free, for a container that fills up) with one decimal.
std::string ExpectedSummary(const std::vector<RecordedSupply>& supplies) {
  // Width is the longest description in bytes, so the dots line up in the same column the tool
  // computes.
  size_t width = 0;
  for (const RecordedSupply& s : supplies) width = std::max(width, s.description.size());
  std::string text = "Summary: \n";
  for (const RecordedSupply& s : supplies) {
    std::string dots(width - s.description.size() + 3, '.');
    // A class of 4 reverses the share, so capacity 40000 with level 36000 gives 90.0 and then
    // 10.0.
    double share = static_cast<double>(s.level) / static_cast<double>(s.capacity) * 100;
    if (s.supply_class == 4) share = 100 - share;
    text += fmt::format("    {} {} {:5.1f}%\n", s.description, dots, share);
  }
  return text + "\nDetail:\n";
}

// One field line of the detail dump.
std::string Field(const std::string& name, const std::string& value) {
  // Name and colon are padded to 18 columns, so "Type:" is followed by 13 spaces, then the value
  // and a comma.
  return fmt::format("    {:<18}{},\n", name + ":", value);
}

// Starts an agent serving the recording at path on address.
std::unique_ptr<testing_support::SnmpsimAgent> StartAgent(const std::string& address, const std::string& path) {
  std::string error;
  auto agent = testing_support::StartOneAtATime(
      [&](std::string* start_error) { return testing_support::SnmpsimAgent::Start(address, path, start_error); },
      &error);
  // ADD_FAILURE records the error and lets the caller go on; each caller then asserts that the
  // agent is not null.
  if (agent == nullptr) ADD_FAILURE() << error;
  return agent;
}

// Starts an agent serving the shared recording name on address; none when
// the recordings are absent.
std::unique_ptr<testing_support::SnmpsimAgent> Serve(const std::string& name, const std::string& address,
                                                     std::string* path) {
  std::string dir = testing_support::RecordingsDir();
  // An empty RecordingsDir means no recordings; path is then left unset, and SERVE_OR_SKIP turns
  // the null result into a skip.
  if (dir.empty()) return nullptr;
  *path = dir + "/" + name + ".snmprec";
  return StartAgent(address, *path);
}

class ReportE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test runs the built binary, so without it each test is skipped rather than failed.
    if (ToolBinary().empty()) GTEST_SKIP() << "TEST_SUPPLY_BINARY is not set";
  }
};

// Declares path and agent in the test's own scope, so the agent lives for the whole test. The skip
// check comes after Serve, so a missing recordings directory skips, while a failed start fails the
// assertion.
#define SERVE_OR_SKIP(agent, name, address, path)                                                  \
  std::string path;                                                                                \
  auto agent = Serve(name, address, &path);                                                        \
  if (testing_support::RecordingsDir().empty()) GTEST_SKIP() << "the shared recordings are absent"; \
  ASSERT_NE(agent, nullptr)

TEST_F(ReportE2eTest, OneShotReportOfTheDemoPrinter) {
  // The demo recording needs no shared directory, so this case never skips for that reason.
  auto agent = StartAgent("127.0.0.32", testing_support::DemoPrinterRecording());
  ASSERT_NE(agent, nullptr);
  ChildProcess tool({ToolBinary(), "127.0.0.32"});
  ASSERT_TRUE(tool.started());
  // Finish waits up to 60 seconds for the exit; the status must be 0 and nothing may reach
  // standard error.
  EXPECT_EQ(tool.Finish(60s), 0) << tool.err;
  EXPECT_EQ(tool.err, "");

  // Everything but the time of printing is fixed by the recording.
  std::string out = tool.out;
  // The time line is found by its leading newline and checked against a date pattern. It is then
  // removed with its own newline, because its value depends on when the test runs.
  size_t time_at = out.find("\nTime: ");
  ASSERT_NE(time_at, std::string::npos) << out;
  size_t time_end = out.find('\n', time_at + 1);
  std::string time_line = out.substr(time_at + 1, time_end - time_at - 1);
  EXPECT_THAT(time_line, ::testing::MatchesRegex("Time: [A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] "
                                                 "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] [A-Za-z0-9+-]+ [0-9]{4}"));
  out.erase(time_at + 1, time_end - time_at);
  const std::string kBannerEnd = "All rights reserved.\n";
  ASSERT_NE(out.find(kBannerEnd), std::string::npos) << out;
  // Everything up to and including the banner's last line is cut, so out starts at the device
  // definition line.
  out.erase(0, out.find(kBannerEnd) + kBannerEnd.size());

  // The three newlines are the device line's own end, the report's leading newline, and the one
  // left after the removed time line.
  std::string want = std::string("Device definition file: device_def_default\n\n\n") +
                     testing_support::kDemoSummary + "\nDetail:\n\n";
  struct Row {
    int colorant;
    const char *type, *colour, *description;
    int capacity, level;
    const char* supply_class;
  };
  // One row per demo supply, in report order; the drum and the waste box have colorant index 0.
  const Row rows[] = {
      {1, "toner", "black", "Black Toner Cartridge", 6000, 4380, "consumed"},
      {2, "toner", "cyan", "Cyan Toner Cartridge", 5000, 1250, "consumed"},
      {3, "toner", "magenta", "Magenta Toner Cartridge", 5000, 3900, "consumed"},
      {4, "toner", "yellow", "Yellow Toner Cartridge", 5000, 450, "consumed"},
      {0, "opc", "other", "Imaging Drum Unit", 30000, 21450, "consumed"},
      {0, "wasteToner", "other", "Waste Toner Box", 40000, 36000, "filled"},
  };
  for (int i = 0; i < 6; ++i) {
    const Row& r = rows[i];
    // Each record lists every field in order; PagesRemaining is -4 and Vendor is empty for all six
    // supplies.
    want += fmt::format("[{}]snmpcollector.Supply{{\n", i) + Field("oidSupplyIndex", std::to_string(i + 1)) +
            Field("oidColorantIndex", std::to_string(r.colorant)) + Field("Type", fmt::format("\"{}\"", r.type)) +
            Field("Colorant", fmt::format("\"{}\"", r.colour)) +
            Field("Description", fmt::format("\"{}\"", r.description)) +
            Field("Capacity", std::to_string(r.capacity)) + Field("Level", std::to_string(r.level)) +
            Field("Class", fmt::format("\"{}\"", r.supply_class)) + Field("PartNo", "\"\"") +
            Field("Serial", "\"\"") + Field("Manufacturer", "\"\"") + Field("InstallTime", "\"\"") +
            Field("PagesRemaining", "-4") + Field("Vendor", "{}") + "}\n";
  }
  // Compared whole, so any extra, missing or reordered line fails.
  EXPECT_EQ(out, want);
}

TEST_F(ReportE2eTest, OneShotReportOfAnHpPrinter) {
  SERVE_OR_SKIP(agent, "hp_color-laserjet-pro-m252dw", "127.0.0.33", path);
  ChildProcess tool({ToolBinary(), "127.0.0.33"});
  ASSERT_TRUE(tool.started());
  EXPECT_EQ(tool.Finish(60s), 0) << tool.err;
  EXPECT_EQ(tool.err, "");
  EXPECT_THAT(tool.out, HasSubstr("\nDevice definition file: device_def_hp\n"));

  std::vector<RecordedSupply> recorded = RecordedSupplies(path);
  // The recording must hold exactly four supply rows, one for each colour listed below.
  ASSERT_EQ(recorded.size(), 4u);
  EXPECT_THAT(tool.out, HasSubstr("\n\nSummary: \n"));
  // The expected summary is recomputed from the recording and ends at the Detail heading, so the
  // whole summary block must match.
  EXPECT_THAT(tool.out, HasSubstr(ExpectedSummary(recorded)));
  // Part numbers come from the descriptions; the recording has none of HP's
  // own supply objects, so those fields keep their fallbacks.
  const char* colours[] = {"black", "cyan", "magenta", "yellow"};
  // oidColorantIndex is expected to equal the supply index here. Each record is matched only up to
  // PartNo, which is the text after the description's last space, or the whole description when it
  // has no space.
  for (size_t i = 0; i < recorded.size(); ++i) {
    const RecordedSupply& s = recorded[i];
    std::string record = fmt::format("[{}]snmpcollector.Supply{{\n", i) +
                         Field("oidSupplyIndex", std::to_string(i + 1)) +
                         Field("oidColorantIndex", std::to_string(i + 1)) + Field("Type", "\"toner\"") +
                         Field("Colorant", fmt::format("\"{}\"", colours[i])) +
                         Field("Description", fmt::format("\"{}\"", s.description)) +
                         Field("Capacity", std::to_string(s.capacity)) + Field("Level", std::to_string(s.level)) +
                         Field("Class", "\"consumed\"") +
                         Field("PartNo", fmt::format("\"{}\"", s.description.substr(s.description.rfind(' ') + 1)));
    EXPECT_THAT(tool.out, HasSubstr(record));
  }
}

TEST_F(ReportE2eTest, OneShotReportOfASamsungPrinter) {
  SERVE_OR_SKIP(agent, "samsung_ml-2850", "127.0.0.34", path);
  ChildProcess tool({ToolBinary(), "127.0.0.34"});
  ASSERT_TRUE(tool.started());
  EXPECT_EQ(tool.Finish(60s), 0) << tool.err;
  EXPECT_EQ(tool.err, "");
  EXPECT_THAT(tool.out, HasSubstr("\nDevice definition file: device_def_samsung\n"));
  std::vector<RecordedSupply> recorded = RecordedSupplies(path);
  // One supply; its capacity 100 and level 82 are also written literally below.
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_THAT(tool.out, HasSubstr(ExpectedSummary(recorded)));
  EXPECT_THAT(tool.out, HasSubstr("\n\n[0]snmpcollector.Supply{\n" + Field("oidSupplyIndex", "1") +
                                  Field("oidColorantIndex", "1") + Field("Type", "\"toner\"") +
                                  Field("Colorant", "\"black\"") +
                                  Field("Description", "\"" + recorded[0].description + "\"") +
                                  Field("Capacity", "100") + Field("Level", "82") + Field("Class", "\"consumed\"")));
}

TEST_F(ReportE2eTest, DeviceWithoutPrinterMib) {
  SERVE_OR_SKIP(agent, "nonprinter_hp-procurve-2510g-switch", "127.0.0.35", path);
  ChildProcess tool({ToolBinary(), "127.0.0.35"});
  ASSERT_TRUE(tool.started());
  EXPECT_EQ(tool.Finish(60s), 1);
  // The message is the whole of standard error. Stdout lacks the device line because that line is
  // printed only after the collector is built.
  EXPECT_EQ(tool.err, "Error reading supply: There was no suitable definition\n");
  EXPECT_THAT(tool.out, ::testing::Not(HasSubstr("Device definition file:")));
}

TEST_F(ReportE2eTest, DeviceThatNeverAnswers) {
  // Nothing listens on this address: both protocol versions time out.
  ChildProcess tool({ToolBinary(), "127.0.0.36"});
  ASSERT_TRUE(tool.started());
  // Nothing answers, so the tool can fail only after its requests time out; 15 seconds is the
  // least this is expected to take.
  Clock::time_point start = Clock::now();
  EXPECT_EQ(tool.Finish(120s), 1) << tool.err;
  EXPECT_GE(Clock::now() - start, 15s);
  EXPECT_THAT(tool.err, StartsWith("Error reading supply: unable to perform SNMP request on 127.0.0.36: "));
  // Exactly one newline means one error line and nothing else on standard error.
  EXPECT_EQ(std::count(tool.err.begin(), tool.err.end(), '\n'), 1) << tool.err;
  EXPECT_THAT(tool.out, ::testing::Not(HasSubstr("Device definition file:")));
}

TEST_F(ReportE2eTest, SamplesThatFailEndInATimeout) {
  // The recording lacks prtMarkerSuppliesColorantIndex, so every sample fails.
  SERVE_OR_SKIP(agent, "brother_hl-5370dw", "127.0.0.37", path);
  ChildProcess tool({ToolBinary(), "127.0.0.37"});
  ASSERT_TRUE(tool.started());
  Clock::time_point start = Clock::now();
  EXPECT_EQ(tool.Finish(120s), 1) << tool.err;
  // Just under the tool's 30-second wait for a first event.
  EXPECT_GE(Clock::now() - start, 29s);
  EXPECT_EQ(tool.err, "Error reading supply: timeout occured\n");
  // The collector was built, so its device line is printed and the failed sample is logged on
  // stdout, but no report follows.
  EXPECT_THAT(tool.out, HasSubstr("\nDevice definition file: "));
  EXPECT_THAT(tool.out, HasSubstr("ERROR: Failed to check supply: device=127.0.0.37, "));
  EXPECT_THAT(tool.out, ::testing::Not(HasSubstr("Summary:")));
}

TEST_F(ReportE2eTest, LoopModePrintsEvents) {
  SERVE_OR_SKIP(agent, "samsung_ml-2850", "127.0.0.38", path);
  ChildProcess tool({ToolBinary(), "-loop", "127.0.0.38"});
  ASSERT_TRUE(tool.started());
  // Counts event lines, each of which follows a newline; the first follows the device definition
  // line. ReadUntil below stops once two events are seen and the output ends with an event's
  // trailing space and blank line, so the second event is complete.
  auto events = [](const std::string& out) {
    size_t n = 0;
    for (size_t at = out.find("\nsupply: "); at != std::string::npos; at = out.find("\nsupply: ", at + 1)) ++n;
    return n;
  };
  // Events come about every five seconds, or every ten when a sample
  // finds the report period not yet over.
  ASSERT_TRUE(tool.ReadUntil([&](const std::string& out) { return events(out) >= 2 && out.ends_with(" \n\n"); },
                             90s))
      << tool.out << tool.err;
  EXPECT_EQ(tool.err, "");
  EXPECT_THAT(tool.out, HasSubstr("\nDevice definition file: device_def_samsung\n"));
  EXPECT_THAT(tool.out, ::testing::Not(HasSubstr("Summary:")));

  std::vector<std::string> lines;
  // From the first event on, lines alternate between an event line and the empty line after it.
  std::istringstream in(tool.out.substr(tool.out.find("\nsupply: ") + 1));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 4u);
  std::vector<double> seconds;
  for (size_t i = 0; i < 4; i += 2) {
    EXPECT_THAT(lines[i], ::testing::MatchesRegex(
                              "supply: [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]{1,3})?Z, "
                              "\\[\\]snmpcollector\\.Supply\\{snmpcollector\\.Supply\\{oidSupplyIndex:1, .*"
                              "Description:\"Toner S/N:CRUM-16021314488\", Capacity:100, Level:82, .*\\}\\} "));
    EXPECT_EQ(lines[i + 1], "");
    // hh:mm:ss(.fff) of the time stamp, in seconds of the day.
    std::string clock = lines[i].substr(std::string("supply: 0000-00-00T").size(), 12);
    // For example, 10:20:30.12 is 10*3600 + 20*60 + 30.12 = 37230.12.
    seconds.push_back(std::stoi(clock.substr(0, 2)) * 3600 + std::stoi(clock.substr(3, 2)) * 60 +
                      std::stod(clock.substr(6, clock.find('Z') - 6)));
  }
  // Adding a day before fmod keeps the gap right across midnight: 86398 and then 2 gives 4
  // seconds.
  double apart = std::fmod(seconds[1] - seconds[0] + 86400, 86400);
  // 4.5 leaves half a second of slack below the 5-second sample period used in loop mode.
  EXPECT_GE(apart, 4.5) << "events came closer than the sample period";
}

}  // namespace
