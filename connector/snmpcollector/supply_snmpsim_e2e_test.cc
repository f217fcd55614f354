// Reading the supplies of a recorded printer end to end: the fetch of both
// Printer MIB tables, their extraction and decoding, first through an
// in-memory session answering from the recording, then through a real
// session against snmpsim serving it.
#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "connector/snmpcollector/device_conn.h"
#include "connector/snmpcollector/supply.h"
#include "connector/snmpcollector/supply_decode.h"
#include "connector/snmpcollector/supply_tables.h"
#include "connector/snmpcollector/tables/tables.h"
#include "testing/fake_snmp.h"
#include "testing/snmpsim.h"

namespace snmpcollector {
namespace {

using namespace std::chrono_literals;

constexpr char kAgentAddress[] = "127.0.0.10";
constexpr char kRecording[] = "hp_color-laserjet-pro-m252dw.snmprec";

Supply Toner(int64_t row, std::string colorant, std::string description, int64_t level) {
  Supply s;
  s.oidSupplyIndex = row;
  s.oidColorantIndex = row;
  s.Type = "toner";
  s.Colorant = std::move(colorant);
  s.Description = std::move(description);
  s.Capacity = 100;
  s.Level = level;
  s.Class = "consumed";
  s.PagesRemaining = kNotObtained;
  return s;
}

// The recording's four rows: colorant indexes 1 to 4 (column 3), class 3
// consumed (4), type 3 toner (5), the descriptions (6), max capacity 100
// (8) and levels 63, 63, 88, 36 (9). It has no colorant table, so the
// colorant value column is read empty and the colours come from the words
// of the descriptions.
std::vector<Supply> RecordedSupplies() {
  return {
      Toner(1, "black", "Black Cartridge HP CF400X", 63),
      Toner(2, "cyan", "Cyan Cartridge HP CF401X", 63),
      Toner(3, "magenta", "Magenta Cartridge HP CF403X", 88),
      Toner(4, "yellow", "Yellow Cartridge HP CF402X", 36),
  };
}

void ExpectRecordedSupplies(snmp::SnmpOperations& session, const std::string& ip) {
  auto defs = tables::NewTableDefs(supplyTableDefs());
  ASSERT_TRUE(defs) << defs.error().message();
  auto values = defs->Fetch(session, ip);
  ASSERT_TRUE(values) << values.error().message();

  auto colorant = values->GetColumn(kPrtMarkerColorantTable, kPrtMarkerColorantValue);
  ASSERT_TRUE(colorant) << colorant.error().message();
  EXPECT_THAT(*colorant, ::testing::IsEmpty());

  auto data = extractSupplyAndColorantData(*values);
  ASSERT_TRUE(data) << data.error().message();
  EXPECT_EQ(data->supplies, (prtMarkerSupplies{{1, 2, 3, 4},
                                               {3, 3, 3, 3},
                                               {"Black Cartridge HP CF400X", "Cyan Cartridge HP CF401X",
                                                "Magenta Cartridge HP CF403X", "Yellow Cartridge HP CF402X"},
                                               {100, 100, 100, 100},
                                               {63, 63, 88, 36},
                                               {3, 3, 3, 3}}));
  ASSERT_TRUE(data->colorant.has_value());
  EXPECT_FALSE(data->colorant->ColorantValue.has_value());

  EXPECT_THAT(decodeSupplyInfo(*data), ::testing::ElementsAreArray(RecordedSupplies()));
}

std::string RecordingPath() {
  std::string dir = testing_support::RecordingsDir();
  if (dir.empty()) return "";
  return dir + "/" + kRecording;
}

TEST(RecordedSupplies, ThroughRecordingSession) {
  std::string path = RecordingPath();
  if (path.empty()) GTEST_SKIP() << "the shared recordings folder (../shared/recordings) is absent";
  testing_support::FakeSnmp fake;
  ASSERT_TRUE(fake.LoadSnmprec(path)) << "cannot read " << path;
  ExpectRecordedSupplies(fake, "192.0.2.1");
}

TEST(RecordedSupplies, ThroughSnmpsim) {
  std::string path = RecordingPath();
  if (path.empty()) GTEST_SKIP() << "the shared recordings folder (../shared/recordings) is absent";
  std::string error;
  auto agent = testing_support::SnmpsimAgent::Start(kAgentAddress, path, &error);
  ASSERT_NE(agent, nullptr) << error;

  DeviceConn conn;
  conn.DeviceIP = kAgentAddress;
  conn.Timeout = 5s;
  auto client = newSnmpClient(conn);
  ASSERT_TRUE(client) << client.error().message();
  ExpectRecordedSupplies(*client->session, client->IP);
}

}  // namespace
}  // namespace snmpcollector
