// Fault drills: the built tool against devices that fail the way real ones
// do — an agent that goes away for twenty seconds, a path that loses one
// datagram in twenty, a column whose walk does not end, and values that are
// malformed everywhere. Nothing may crash or hang, the report must stay
// printable, and the failures must be the tool's own errors. Each drill has its
// own loopback addresses and a time limit.
#include <algorithm>
#include <csignal>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "connector/snmpcollector/supply_collector.h"
#include "qxlog/qxlog.h"
#include "testing/child_process.h"
#include "testing/demo_printer.h"
#include "testing/log_capture.h"
#include "testing/paths.h"
#include "testing/scripted_agent.h"
#include "testing/snmprec.h"
#include "testing/snmpsim.h"
#include "testing/udp_relay.h"
#include "utils/snmp/snmp.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using testing_support::ChildProcess;
using testing_support::ToolBinary;

using testing_support::kDemoSummary;

std::string DemoPrinter() { return testing_support::DemoPrinterRecording(); }

// Starts snmpsim on address serving a recording file, or the given text
// when path is empty.
std::unique_ptr<testing_support::SnmpsimAgent> StartAgent(const std::string& address, const std::string& path,
                                                          const std::string& text = "") {
  std::string error;
  auto agent = testing_support::StartOneAtATime(
      [&](std::string* start_error) {
        return path.empty() ? testing_support::SnmpsimAgent::StartWithText(address, text, start_error)
                            : testing_support::SnmpsimAgent::Start(address, path, start_error);
      },
      &error);
  if (agent == nullptr) ADD_FAILURE() << error;
  return agent;
}

// "OID|TYPE|VALUE" lines in OID order, as snmpsim needs them.
std::string Snmprec(const std::map<std::string, std::string>& objects) {
  std::vector<std::string> oids;
  for (const auto& [oid, value] : objects) oids.push_back(oid);
  std::sort(oids.begin(), oids.end(), snmp::OidLess);
  std::string text;
  for (const std::string& oid : oids) text += oid + "|" + objects.at(oid) + "\n";
  return text;
}

size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// The offset of the first byte that is neither printable ASCII nor a line
// feed, or npos.
size_t FirstUnprintable(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c != '\n' && (c < 0x20 || c > 0x7e)) return i;
  }
  return std::string::npos;
}

// The text around offset at, with every byte outside printable ASCII as \xNN.
std::string Around(const std::string& text, size_t at) {
  const size_t from = at < 80 ? 0 : at - 80;
  std::string shown;
  for (char c : text.substr(from, 160)) {
    const auto byte = static_cast<unsigned char>(c);
    shown += byte >= 0x20 && byte <= 0x7e ? std::string(1, c) : fmt::format("\\x{:02x}", byte);
  }
  return shown;
}

std::string Hex(const std::string& bytes) {
  std::string hex;
  for (char c : bytes) hex += fmt::format("{:02x}", static_cast<unsigned char>(c));
  return hex;
}

// Whether out holds needle after offset from.
std::function<bool(const std::string&)> HasAfter(const std::string& needle, size_t from = 0) {
  return [needle, from](const std::string& out) { return out.find(needle, from) != std::string::npos; };
}

bool Never(const std::string&) { return false; }

class DrillsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ToolBinary().empty()) GTEST_SKIP() << "TEST_SUPPLY_BINARY is not set";
  }
};

// (a) The agent goes away for twenty seconds while the tool loops. With the
// tool's 10 s request limit an outage this short costs a sample a column or
// two at most, so whether a sample fails depends on when it starts; what
// must hold is that the tool keeps running and events come again.
TEST_F(DrillsE2eTest, LoopModeOutlivesAnAgentStoppedForTwentySeconds) {
  const std::string address = "127.0.0.60";
  auto agent = StartAgent(address, DemoPrinter());
  ASSERT_NE(agent, nullptr);
  ChildProcess tool({ToolBinary(), "-loop", "-qxlog.level=dev", address});
  ASSERT_TRUE(tool.started());
  ASSERT_TRUE(tool.ReadUntil(HasAfter("\nsupply: "), 60s)) << tool.out << tool.err;

  agent.reset();
  const size_t outage_start = tool.out.size();
  tool.ReadUntil(Never, 20s);
  ASSERT_TRUE(tool.Running()) << tool.out << tool.err;
  agent = StartAgent(address, DemoPrinter());
  ASSERT_NE(agent, nullptr);
  const size_t outage_end = tool.out.size();

  ASSERT_TRUE(tool.ReadUntil(
      [&](const std::string& out) {
        const size_t event_at = out.find("\nsupply: ", outage_end);
        return event_at != std::string::npos && out.find(" \n\n", event_at) != std::string::npos;
      },
      120s))
      << tool.out.substr(outage_start) << tool.err;
  EXPECT_THAT(tool.out.substr(outage_end),
              HasSubstr("Description:\"Black Toner Cartridge\", Capacity:6000, Level:4380"));
  EXPECT_TRUE(tool.Running());
  EXPECT_EQ(tool.err, "");
  RecordProperty("failed_samples",
                 static_cast<int>(Count(tool.out.substr(outage_start), "ERROR: Failed to check supply: ")));
}

// (a) The same outage seen by a collector with a 1 s request limit and 1 s
// periods, so that whole samples fall within it: they fail and are logged,
// the collector tries to replace its session, and events come again once
// the agent is back.
TEST_F(DrillsE2eTest, TheCollectorLogsFailedSamplesAndResumesAfterAnOutage) {
  const std::string address = "127.0.0.68";
  auto agent = StartAgent(address, DemoPrinter());
  ASSERT_NE(agent, nullptr);
  // Declared before the collector, so that it outlives the collector's thread.
  testing_support::LogCapture log(qxlog::DEV);

  snmpcollector::SupplyCollectorConfig config;
  config.SamplePeriodActive = config.SamplePeriodInactive = 1s;
  config.ReportPeriodActive = config.ReportPeriodInactive = 1s;
  snmpcollector::DeviceConn conn;
  conn.DeviceIP = address;
  conn.Timeout = 1s;
  auto terminate = std::make_shared<channel::Channel<channel::Empty>>();
  auto made = snmpcollector::NewSupplyCollector(conn, config, nullptr, terminate);
  ASSERT_TRUE(made) << made.error().message();
  std::unique_ptr<snmpcollector::SupplyCollector> collector = std::move(*made);
  using Status = channel::Channel<snmpcollector::SupplyEvent>::Status;
  ASSERT_EQ(collector->EventChan.ReceiveFor(30s).status, Status::kValue) << log.Text();

  agent.reset();
  const size_t outage_start = log.Text().size();
  // Events taken meanwhile keep the collector from waiting on its channel.
  for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
    collector->EventChan.ReceiveFor(end - std::chrono::steady_clock::now());
  }
  agent = StartAgent(address, DemoPrinter());
  ASSERT_NE(agent, nullptr);

  std::optional<snmpcollector::SupplyEvent> resumed;
  for (auto end = std::chrono::steady_clock::now() + 120s; !resumed && std::chrono::steady_clock::now() < end;) {
    auto got = collector->EventChan.ReceiveFor(end - std::chrono::steady_clock::now());
    if (got.status == Status::kValue) resumed = std::move(got.value);
  }
  terminate->Close();
  collector.reset();
  const std::string text = log.Text();
  ASSERT_TRUE(resumed.has_value()) << text.substr(outage_start);
  ASSERT_EQ(resumed->Supplies.size(), 6u);
  EXPECT_EQ(resumed->Supplies[0].Description, "Black Toner Cartridge");
  EXPECT_EQ(resumed->Supplies[0].Level, 4380);

  const std::string since_outage = text.substr(outage_start);
  EXPECT_THAT(since_outage, HasSubstr("ERROR: Failed to check supply: device=" + address + ", "));
  // Whether the replacement session fails depends on whether the agent is
  // back by the time the failed sample ends; either way it is attempted.
  EXPECT_THAT(since_outage,
              AnyOf(HasSubstr("DEV: Failed to re-create SNMP session after supply failure: device=" + address + ", "),
                    HasSubstr("DEV: Created new SNMP session after supply failure: device=" + address)));
  RecordProperty("failed_samples", static_cast<int>(Count(text.substr(outage_start), "ERROR: Failed to check supply: ")));
}

// (b) One datagram in twenty is lost on the way to or from the device; the
// session's retries make up for it in both modes.
TEST_F(DrillsE2eTest, ADeviceLosingOneDatagramInTwentyStillReports) {
  auto agent = StartAgent("127.0.0.62", DemoPrinter());
  ASSERT_NE(agent, nullptr);
  std::string error;
  auto relay = testing_support::UdpRelay::Start("127.0.0.61", "127.0.0.62", 20, &error);
  ASSERT_NE(relay, nullptr) << error;

  ChildProcess once({ToolBinary(), "127.0.0.61"});
  ASSERT_TRUE(once.started());
  EXPECT_EQ(once.Finish(120s), 0) << once.out << once.err;
  EXPECT_EQ(once.err, "");
  EXPECT_THAT(once.out, HasSubstr(std::string("\n\n") + kDemoSummary + "\nDetail:\n"));
  EXPECT_GT(relay->Dropped(), 0);
  RecordProperty("one_shot_datagrams", static_cast<int>(relay->Requests() + relay->Answers()));
  RecordProperty("one_shot_dropped", static_cast<int>(relay->Dropped()));

  relay->ResetCounters();
  ChildProcess loop({ToolBinary(), "-loop", "127.0.0.61"});
  ASSERT_TRUE(loop.started());
  EXPECT_TRUE(loop.ReadUntil(
      [](const std::string& out) { return Count(out, "\nsupply: ") >= 3 && out.ends_with(" \n\n"); }, 150s))
      << loop.out << loop.err;
  EXPECT_EQ(Count(loop.out, "Failed to check supply"), 0u) << loop.out;
  EXPECT_EQ(loop.err, "");
  EXPECT_GT(relay->Dropped(), 0);
  EXPECT_TRUE(loop.Running());
}

// (c) A column that goes on far beyond any printer's (a hundred thousand
// rows, ten times the walk limit, standing for one without end): every
// sample stops at the limit and fails, and the tool's memory does not grow
// from sample to sample. The failed walk leaves its column out of the
// fetch, so the sample's error names the missing column.
TEST_F(DrillsE2eTest, AColumnThatDoesNotEndFailsTheSampleWithBoundedMemory) {
  constexpr char kDescription[] = ".1.3.6.1.2.1.43.11.1.1.6";
  constexpr int kRows = 100'000;
  testing_support::AgentScript script;
  auto add = [&](const std::string& oid, uint8_t type, snmp::Value value) {
    script.objects.push_back({oid, type, std::move(value)});
  };
  add(".1.3.6.1.2.1.1.1.0", snmp::kOctetString, std::string("Acme LaserWriter 9000"));
  add(".1.3.6.1.2.1.25.3.2.1.3.1", snmp::kOctetString, std::string("Acme LaserWriter 9000"));
  for (int row = 1; row <= 2; ++row) {
    for (int column : {3, 4, 5, 8, 9}) {
      add(fmt::format(".1.3.6.1.2.1.43.11.1.1.{}.1.{}", column, row), snmp::kInteger, int64_t{column == 9 ? 50 : 3});
    }
  }
  for (int row = 1; row <= kRows; ++row) {
    add(fmt::format("{}.1.{}", kDescription, row), snmp::kOctetString, fmt::format("Toner {}", row));
  }
  add(".1.3.6.1.2.1.43.12.1.1.4.1.1", snmp::kOctetString, std::string("black"));
  std::string error;
  auto agent = testing_support::ScriptedAgent::Start("127.0.0.63", std::move(script), &error);
  ASSERT_NE(agent, nullptr) << error;

  ChildProcess tool({ToolBinary(), "-loop", "-qxlog.level=dev", "127.0.0.63"});
  ASSERT_TRUE(tool.started());
  const std::string failed =
      "ERROR: Failed to check supply: device=127.0.0.63, unknown column: prtMarkerSuppliesDescription in table: "
      "prtMarkerSuppliesTable ";
  auto failures = [&](size_t n) { return [&failed, n](const std::string& out) { return Count(out, failed) >= n; }; };
  // The first sample settles the allocator; the later ones must not add to it.
  ASSERT_TRUE(tool.ReadUntil(failures(2), 120s)) << tool.out << tool.err;
  const int64_t first_rss = tool.ResidentKiB();
  ASSERT_TRUE(tool.ReadUntil(failures(5), 180s)) << tool.out << tool.err;
  const int64_t later_rss = tool.ResidentKiB();
  const int64_t peak_rss = tool.PeakResidentKiB();

  EXPECT_THAT(tool.out, HasSubstr(fmt::format("DEV: SNMP error: WalkAll({0}): walk of {0} stopped: more than {1} "
                                              "variables in the subtree ",
                                              kDescription, snmp::kMaxWalkVariables)));
  EXPECT_THAT(tool.out, ::testing::Not(HasSubstr("\nsupply: ")));
  EXPECT_EQ(tool.err, "");
  ASSERT_TRUE(tool.Running());
  tool.Signal(SIGKILL);
  tool.Finish(10s);

  // Each sample asks for the column once and for one row past the limit.
  size_t column_requests = 0;
  for (const auto& request : agent->Requests()) {
    if (request.pdu_type == 0xa1 && !request.oids.empty() && request.oids[0].starts_with(kDescription)) {
      ++column_requests;
    }
  }
  const size_t samples = Count(tool.out, failed);
  EXPECT_GE(column_requests, samples * (snmp::kMaxWalkVariables + 1));
  EXPECT_LE(column_requests, (samples + 1) * (snmp::kMaxWalkVariables + 1));
  EXPECT_LT(later_rss - first_rss, 1024) << "resident KiB after the second failed sample " << first_rss
                                          << ", after the fifth " << later_rss;
  EXPECT_LT(peak_rss, 64 * 1024);
  RecordProperty("resident_kib_second", static_cast<int>(first_rss));
  RecordProperty("resident_kib_fifth", static_cast<int>(later_rss));
  RecordProperty("peak_resident_kib", static_cast<int>(peak_rss));
}

// A small colour printer's objects, OID without the leading dot to
// "TYPE|VALUE", for the malformed-value drills to spoil.
std::map<std::string, std::string> SmallPrinter(const std::string& sys_descr) {
  std::map<std::string, std::string> objects = {
      {"1.3.6.1.2.1.1.1.0", "4|" + sys_descr},
      {"1.3.6.1.2.1.25.3.2.1.3.1", "4|" + sys_descr},
  };
  const std::vector<std::map<int, std::string>> rows = {
      {{2, "2|1"}, {3, "2|1"}, {4, "2|3"}, {5, "2|3"}, {6, "4|Black Toner"}, {8, "2|100"}, {9, "2|40"}},
      {{2, "2|1"}, {3, "2|2"}, {4, "2|3"}, {5, "2|3"}, {6, "4|Cyan Toner"}, {8, "2|100"}, {9, "2|60"}},
  };
  for (size_t row = 0; row < rows.size(); ++row) {
    for (const auto& [column, value] : rows[row]) {
      objects[fmt::format("1.3.6.1.2.1.43.11.1.1.{}.1.{}", column, row + 1)] = value;
    }
  }
  objects["1.3.6.1.2.1.43.12.1.1.2.1.1"] = "2|1";
  objects["1.3.6.1.2.1.43.12.1.1.4.1.1"] = "4|black";
  objects["1.3.6.1.2.1.43.12.1.1.2.1.2"] = "2|1";
  objects["1.3.6.1.2.1.43.12.1.1.4.1.2"] = "4|cyan";
  return objects;
}

// (d) Hostile values everywhere that still make a report: descriptions of
// control bytes, escape sequences and broken UTF-8, numbers at the ends of
// their types, HP vendor values of the wrong type or form. The report comes,
// every byte the tool writes is printable, and the vendor fields keep their
// fallbacks with their usual errors.
TEST_F(DrillsE2eTest, MalformedValuesEverywhereGiveAPrintableReport) {
  const std::string hp = "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10";
  std::map<std::string, std::string> objects = {
      {"1.3.6.1.2.1.1.1.0", "4x|" + Hex("HP LaserJet \x1b[2J\x07Drill\r\n")},
      {"1.3.6.1.2.1.25.3.2.1.3.1", "4x|" + Hex("HP Color \xe2\x80\xae\xc2\x9b" "6n\xff")},
  };
  struct Row {
    std::string colorant, supply_class, type, description, capacity, level;
  };
  const Row rows[] = {
      {"2|1", "2|3", "2|3", "4x|" + Hex("\x1b[31mBlack\x07\0\r\n Toner CF410A"s), "2|2147483647",
       "2|2147483647"},
      {"2|2", "2|4", "2|99", "4x|" + Hex("Cyan \xe2\x80\x8f\xc2\x9b Toner {} %s %n"), "2|0", "2|-3"},
      {"2|-1", "2|1", "2|-5", "4|Drum \\ \"quoted\"", "2|-2", "2|-2147483648"},
      {"2|3", "2|7", "2|21", "4x|" + Hex("\xff\xfe\0\x01"s), "2|100", "2|250"},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    const std::string at = fmt::format(".1.{}", i + 1);
    objects["1.3.6.1.2.1.43.11.1.1.2" + at] = "2|1";
    objects["1.3.6.1.2.1.43.11.1.1.3" + at] = row.colorant;
    objects["1.3.6.1.2.1.43.11.1.1.4" + at] = row.supply_class;
    objects["1.3.6.1.2.1.43.11.1.1.5" + at] = row.type;
    objects["1.3.6.1.2.1.43.11.1.1.6" + at] = row.description;
    objects["1.3.6.1.2.1.43.11.1.1.8" + at] = row.capacity;
    objects["1.3.6.1.2.1.43.11.1.1.9" + at] = row.level;
  }
  objects["1.3.6.1.2.1.43.12.1.1.2.1.1"] = "2|1";
  objects["1.3.6.1.2.1.43.12.1.1.4.1.1"] = "4x|" + Hex("black\x1b[0m");
  objects["1.3.6.1.2.1.43.12.1.1.2.1.2"] = "2|1";
  objects["1.3.6.1.2.1.43.12.1.1.4.1.2"] = "4|CYAN";
  objects["1.3.6.1.2.1.43.12.1.1.2.1.3"] = "2|1";
  objects["1.3.6.1.2.1.43.12.1.1.4.1.3"] = "4x|" + Hex("\0\x01magenta"s);
  // HP's vendor objects: pages remaining by row, the rest by colorant.
  objects[hp + ".5.1.1.1.0"] = "2|-2147483648";
  objects[hp + ".5.1.1.2.0"] = "4|12";
  objects[hp + ".5.1.1.3.0"] = "70|18446744073709551615";
  objects[hp + ".1.1.3.1.0"] = "4x|" + Hex("SN\x1b[5m123\0"s);
  objects[hp + ".1.1.3.2.0"] = "2|5";
  objects[hp + ".1.1.3.3.0"] = "6|1.3.6.1.4.1";
  objects[hp + ".1.1.20.1.0"] = "4x|" + Hex("  HP\x1b[2J  ");
  objects[hp + ".1.1.20.2.0"] = "4|" + std::string(300, 'A');
  objects[hp + ".1.1.8.1.0"] = "4|20231345";
  objects[hp + ".1.1.8.2.0"] = "4x|" + Hex("2024022\0"s);
  objects[hp + ".1.1.8.3.0"] = "4|20240229";
  auto agent = StartAgent("127.0.0.64", "", Snmprec(objects));
  ASSERT_NE(agent, nullptr);

  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-qxlog.level=dev"}}) {
    SCOPED_TRACE(options.empty() ? "default level" : options[0]);
    std::vector<std::string> argv = {ToolBinary()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("127.0.0.64");
    ChildProcess tool(argv);
    ASSERT_TRUE(tool.started());
    ASSERT_EQ(tool.Finish(120s), 0) << tool.out << tool.err;
    EXPECT_EQ(tool.err, "");
    const size_t bad = FirstUnprintable(tool.out);
    EXPECT_EQ(bad, std::string::npos) << "at " << bad << ": " << Around(tool.out, bad);

    const std::string out = tool.out;
    EXPECT_THAT(out, HasSubstr("\nDevice definition file: device_def_hp\n"));
    EXPECT_THAT(out, HasSubstr("\n    [31mBlack Toner CF410A ... 100.0%\n"));
    EXPECT_THAT(out, HasSubstr(" Capacity:0 Level:-3 Class:filled\n"));
    EXPECT_THAT(out, HasSubstr(" Capacity:-2 Level:-2147483648 Class:other\n"));
    EXPECT_THAT(out, HasSubstr(" 250.0%\n"));
    const std::string pages = "ERROR: Fail to get the pages remaining: unexpected PDU type ";
    EXPECT_THAT(out, HasSubstr(pages + "4: OID=." + hp + ".5.1.1.2.0 "));
    EXPECT_THAT(out, HasSubstr(pages + "70: OID=." + hp + ".5.1.1.3.0 "));
    EXPECT_THAT(out, HasSubstr("ERROR: Fail to get the serial number: unexpected PDU type 2: OID=." + hp + ".1.1.3.2.0 "));
    EXPECT_THAT(out, HasSubstr("ERROR: Unexpected install date format: install date \"20231345\": month out of "
                               "range "));
    EXPECT_THAT(out, HasSubstr("ERROR: Unexpected install date format: install date \"2024022\" is not eight "
                               "digits YYYYMMDD "));
    EXPECT_THAT(out, HasSubstr("    InstallTime:      \"0001-01-01T00:00:00Z\",\n"));
    EXPECT_THAT(out, HasSubstr("    InstallTime:      \"2024-02-29T00:00:00Z\",\n"));
    EXPECT_THAT(out, HasSubstr("    PagesRemaining:   -5,\n"));
    EXPECT_THAT(out, HasSubstr("    PagesRemaining:   -2147483648,\n"));
  }
}

// (d) A device's own descriptions made of terminal escapes, control bytes
// and a line feed that would forge an error line, shown at DEV by a printer
// that matches no definition and by a device without the Printer MIB: the
// lines carry the texts escaped, and no line is the device's.
TEST_F(DrillsE2eTest, DeviceDescriptionsReachTheDevLinesEscaped) {
  const std::string sys_descr = "Zq Drill \x1b[2J\x07\r\b"s + '\0' + "\xc2\x9b" "6n\nERROR: Failed to check supply: "
                                "device=10.0.0.9, forged";
  const std::string shown = R"(Zq Drill \x1b[2J\a\r\b\x00\xc2\x9b6n\nERROR: Failed to check supply: )"
                            R"(device=10.0.0.9, forged)";
  struct Case {
    std::string address;
    bool printer_mib;
    int status;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"127.0.2.1", true, 0, "\nDEV: Use default device definition: sysDescr='" + shown + "' hrDeviceDescr='" + shown + "' "},
      {"127.0.2.2", false, 1, "\nDEV: Ignored device: sysDescr='" + shown + "' hrDeviceDescr='" + shown + "' "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    std::map<std::string, std::string> objects = {
        {"1.3.6.1.2.1.1.1.0", "4x|" + Hex(sys_descr)},
        {"1.3.6.1.2.1.25.3.2.1.3.1", "4x|" + Hex(sys_descr)},
    };
    if (c.printer_mib) {
      for (const auto& [oid, value] : SmallPrinter("Zq")) {
        if (oid.starts_with("1.3.6.1.2.1.43.")) objects[oid] = value;
      }
    }
    auto agent = StartAgent(c.address, "", Snmprec(objects));
    ASSERT_NE(agent, nullptr);
    ChildProcess tool({ToolBinary(), "-qxlog.dev", c.address});
    ASSERT_TRUE(tool.started());
    EXPECT_EQ(tool.Finish(120s), c.status) << tool.out << tool.err;
    EXPECT_THAT(tool.out, HasSubstr(c.line));
    for (const std::string* text : {&tool.out, &tool.err}) {
      const size_t bad = FirstUnprintable(*text);
      EXPECT_EQ(bad, std::string::npos) << "at " << bad << ": " << Around(*text, bad);
      EXPECT_THAT(*text, ::testing::Not(HasSubstr("\nERROR: Failed to check supply: device=10.0.0.9")));
    }
  }
}

// (d) Values of the wrong type or beyond range in the supply columns: every
// sample fails with the error of the column concerned, its text escaped.
TEST_F(DrillsE2eTest, MalformedSupplyColumnsFailWithTheColumnErrors) {
  struct Case {
    std::string address;
    std::map<std::string, std::string> spoiled;
    std::string error;
  };
  const std::string supplies = "1.3.6.1.2.1.43.11.1.1.";
  const std::vector<Case> cases = {
      {"127.0.0.65",
       {{supplies + "3.1.1", "4x|" + Hex("\x1b[1m1")}},
       R"(invalid colorant index: parsing "\x1b[1m1": invalid syntax)"},
      {"127.0.0.66",
       {{supplies + "5.1.1", "66|3"}, {supplies + "5.1.2", "66|3"}},
       "couldn't get supplies type"},
      {"127.0.0.67",
       {{supplies + "9.1.2", "4|99999999999999999999"}},
       R"(invalid supply level: parsing "99999999999999999999": value out of range)"},
  };
  std::vector<std::unique_ptr<testing_support::SnmpsimAgent>> agents;
  std::vector<std::unique_ptr<ChildProcess>> tools;
  for (const Case& c : cases) {
    std::map<std::string, std::string> objects = SmallPrinter("Acme Colour 300");
    for (const auto& [oid, value] : c.spoiled) objects[oid] = value;
    agents.push_back(StartAgent(c.address, "", Snmprec(objects)));
    ASSERT_NE(agents.back(), nullptr);
    tools.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{ToolBinary(), "-loop", c.address}));
    ASSERT_TRUE(tools.back()->started());
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].address);
    ChildProcess& tool = *tools[i];
    const std::string line = "ERROR: Failed to check supply: device=" + cases[i].address + ", " + cases[i].error + " ";
    EXPECT_TRUE(tool.ReadUntil(HasAfter(line), 90s)) << tool.out << tool.err;
    EXPECT_TRUE(tool.Running());
    const size_t bad = FirstUnprintable(tool.out);
    EXPECT_EQ(bad, std::string::npos) << "at " << bad << ": " << Around(tool.out, bad);
    EXPECT_EQ(tool.err, "");
  }
}

// (e) Standard output that takes nothing more: full, closed, or a pipe whose
// reader has gone while SIGPIPE is ignored. The report is lost, so the tool
// says so on standard error and ends with status 1, in loop mode too.
TEST_F(DrillsE2eTest, LostOutputEndsTheToolWithAnError) {
  const std::string address = "127.0.2.3";
  auto agent = StartAgent(address, DemoPrinter());
  ASSERT_NE(agent, nullptr);
  struct Case {
    const char* name;
    std::string script;  // run by bash with the tool as $1 and the address as $2
    std::string reason;
  };
  const Case cases[] = {
      {"one-shot to a full device", R"(exec "$1" "$2" >/dev/full)", "No space left on device"},
      {"one-shot with standard output closed", R"(exec "$1" "$2" >&-)", "Bad file descriptor"},
      {"loop into a reader that takes one line", R"(trap '' PIPE; exec "$1" -loop "$2" > >(head -n 1 >/dev/null))",
       "Broken pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess tool({"/bin/bash", "-c", c.script, "bash", ToolBinary(), address});
    ASSERT_TRUE(tool.started());
    EXPECT_EQ(tool.Finish(60s), 1) << tool.err;
    EXPECT_EQ(tool.err, "Error writing to standard output: " + c.reason + "\n");
  }
}

// (f) An HP printer whose agent ignores HP's private supply objects: the
// first vendor read of a sample times out and the others are skipped, so the
// one-shot report still comes with the vendor fallbacks, one time limit late.
TEST_F(DrillsE2eTest, AnAgentIgnoringTheVendorObjectsCostsOneTimeLimitASample) {
  const std::string address = "127.0.2.4";
  const std::string hp = ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10";
  testing_support::AgentScript script;
  for (const auto& [oid, value] : SmallPrinter("HP LaserJet Drill")) {
    const size_t bar = value.find('|');
    const std::string type = value.substr(0, bar), text = value.substr(bar + 1);
    if (type == "2") {
      script.objects.push_back({"." + oid, snmp::kInteger, int64_t{std::stoll(text)}});
    } else {
      script.objects.push_back({"." + oid, snmp::kOctetString, text});
    }
  }
  // Four supplies, each with a colorant: sixteen vendor reads a sample.
  for (int row = 3; row <= 4; ++row) {
    for (const auto& [column, value] : std::vector<std::pair<int, int64_t>>{{2, 1}, {3, row}, {4, 3}, {5, 3}, {8, 100}, {9, 50}}) {
      script.objects.push_back({fmt::format(".1.3.6.1.2.1.43.11.1.1.{}.1.{}", column, row), snmp::kInteger, value});
    }
    script.objects.push_back({fmt::format(".1.3.6.1.2.1.43.11.1.1.6.1.{}", row), snmp::kOctetString, fmt::format("Toner {}", row)});
    script.objects.push_back({fmt::format(".1.3.6.1.2.1.43.12.1.1.2.1.{}", row), snmp::kInteger, int64_t{1}});
    script.objects.push_back({fmt::format(".1.3.6.1.2.1.43.12.1.1.4.1.{}", row), snmp::kOctetString, std::string(row == 3 ? "magenta" : "yellow")});
  }
  std::sort(script.objects.begin(), script.objects.end(),
            [](const snmp::SnmpVariable& a, const snmp::SnmpVariable& b) { return snmp::OidLess(a.name, b.name); });
  script.ignored_prefixes = {hp};
  std::string error;
  auto agent = testing_support::ScriptedAgent::Start(address, std::move(script), &error);
  ASSERT_NE(agent, nullptr) << error;

  ChildProcess tool({ToolBinary(), address});
  ASSERT_TRUE(tool.started());
  ASSERT_EQ(tool.Finish(120s), 0) << tool.out << tool.err;
  EXPECT_EQ(tool.err, "");
  EXPECT_THAT(tool.out, HasSubstr("\nDevice definition file: device_def_hp\n"));
  EXPECT_EQ(Count(tool.out, "ERROR: Fail to get the pages remaining: Timeout "), 1u) << tool.out;
  EXPECT_EQ(Count(tool.out, "ERROR: Skipped 15 vendor reads of this sample after a read timed out: device=" +
                                address + " "),
            1u)
      << tool.out;
  EXPECT_EQ(Count(tool.out, "    PagesRemaining:   -5,\n"), 4u) << tool.out;
  EXPECT_EQ(Count(tool.out, "    InstallTime:      \"0001-01-01T00:00:00Z\",\n"), 4u) << tool.out;
  // One vendor object was asked for, however often the session retried.
  std::set<std::string> vendor_oids;
  for (const auto& request : agent->Requests()) {
    for (const std::string& oid : request.oids) {
      if (oid.starts_with(hp + ".")) vendor_oids.insert(oid);
    }
  }
  EXPECT_EQ(vendor_oids, std::set<std::string>{hp + ".5.1.1.1.0"});
}

}  // namespace

namespace testing_support {
namespace {

// A device that puts every binding of a walk answer twice never gets its
// supplies listed twice: the walk refuses the answer and names the OID, the
// sample fails, and the one-shot run ends in its time-out.
TEST(DrillsE2eDuplicates, DuplicatedBindingsNeverDuplicateSupplies) {
  using namespace std::chrono_literals;
  if (ToolBinary().empty()) GTEST_SKIP() << "TEST_SUPPLY_BINARY is not set";
  const std::string address = "127.0.2.9";
  std::string recording;
  ASSERT_TRUE(ReadSnmprecFile(DemoPrinterRecording(), &recording));
  AgentScript script;
  script.objects = ParseSnmprec(recording);
  script.repeat_next_bindings = true;
  script.repeat_next_bindings_under = ".1.3.6.1.2.1.43.11";  // the supplies table, not identification
  std::string error;
  auto agent = ScriptedAgent::Start(address, std::move(script), &error);
  ASSERT_NE(agent, nullptr) << error;

  ChildProcess tool({ToolBinary(), "-qxlog.dev", address});
  ASSERT_TRUE(tool.started());
  EXPECT_EQ(tool.Finish(120s), 1) << tool.out << tool.err;
  EXPECT_EQ(tool.err, "Error reading supply: timeout occured\n");
  EXPECT_THAT(tool.out, ::testing::Not(::testing::HasSubstr("Summary")));
  EXPECT_THAT(tool.out, ::testing::HasSubstr("more variables than requested: 2 in the answer for .1.3.6.1.2.1.43.11.1.1."));
  EXPECT_THAT(tool.out, ::testing::HasSubstr("ERROR: Failed to check supply: device=" + address + ", "));
}

}  // namespace
}  // namespace testing_support
