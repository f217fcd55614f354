// Readings through a real agent: snmpsim serves a recording and a reading
// taken the quick way (the columns side by side, the vendor values in one
// Get) must equal the one taken column by column, over SNMPv2c with GetBulk
// and over SNMPv1 with GetNext; a relay counts the requests each takes.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connector/snmpcollector/device_def_hp.h"
#include "connector/snmpcollector/take_reading.h"
#include "testing/paths.h"
#include "testing/snmpsim.h"
#include "testing/udp_relay.h"
#include "utils/snmp/session.h"

namespace snmpcollector {
namespace {

using namespace std::chrono_literals;

// A fixed clock, so that both readings are stamped with the same time.
const auto kTime = std::chrono::system_clock::time_point(std::chrono::seconds(1'797'000'000));

// Compares the fields the device answers. Address and time are left out because the client and the
// clock fix them. Supplies are compared position by position, so the quick reading must keep the
// column-by-column row order.
void ExpectSameReading(const Reading& got, const Reading& want) {
  EXPECT_EQ(got.definition, want.definition);
  EXPECT_EQ(got.sysDescr, want.sysDescr);
  EXPECT_EQ(got.hrDeviceDescr, want.hrDeviceDescr);
  EXPECT_EQ(got.info.model, want.info.model);
  EXPECT_EQ(got.info.firmware, want.info.firmware);
  EXPECT_EQ(got.info.memoryKiB, want.info.memoryKiB);
  EXPECT_EQ(got.info.serial, want.info.serial);
  EXPECT_EQ(got.markerLifeCount, want.markerLifeCount);
  ASSERT_EQ(got.supplies.size(), want.supplies.size());
  for (size_t i = 0; i < want.supplies.size(); ++i) {
    SCOPED_TRACE(want.supplies[i].supply.Description);
    EXPECT_TRUE(got.supplies[i].supply == want.supplies[i].supply);
    EXPECT_EQ(got.supplies[i].supply.PagesRemaining, want.supplies[i].supply.PagesRemaining);
    EXPECT_EQ(got.supplies[i].supply.Serial, want.supplies[i].supply.Serial);
    EXPECT_EQ(got.supplies[i].percent, want.supplies[i].percent);
    EXPECT_EQ(got.supplies[i].state, want.supplies[i].state);
  }
  EXPECT_EQ(got.counters, want.counters);
}

// One recording to serve. snmpsim listens on the agent address, and the client talks to the relay
// address so that every request passes through the relay and is counted.
struct Served {
  const char* name;
  std::string path;
  const char* agent;
  const char* relay;
};

TEST(QuickReading, EqualsTheColumnByColumnReadingThroughSnmpsim) {
  std::vector<Served> served = {
      {"demo printer", testing_support::SourceDir() + "/testdata/demo_printer.snmprec", "127.0.8.11", "127.0.8.12"}};
  // The shared HP recording joins the demo printer only when a recordings directory is set.
  if (const std::string dir = testing_support::RecordingsDir(); !dir.empty()) {
    served.push_back({"HP M880", dir + "/hp_color-laserjet-flow-mfp-m880.snmprec", "127.0.8.13", "127.0.8.14"});
  }
  for (const Served& device : served) {
    SCOPED_TRACE(device.name);
    std::string error;
    // When no agent comes up, StartOneAtATime returns null and fills error, which the assertion
    // below prints.
    auto agent = testing_support::StartOneAtATime(
        [&](std::string* start_error) {
          return testing_support::SnmpsimAgent::Start(device.agent, device.path, start_error);
        },
        &error);
    ASSERT_NE(agent, nullptr) << error;
    auto relay = testing_support::UdpRelay::Start(device.relay, device.agent, 0, &error);
    ASSERT_NE(relay, nullptr) << error;

    // Each version opens its own session to the same agent, and the device is identified again
    // over it.
    for (snmp::Version version : {snmp::Version::kV2c, snmp::Version::kV1}) {
      const bool v1 = version == snmp::Version::kV1;
      SCOPED_TRACE(v1 ? "SNMPv1" : "SNMPv2c");
      snmp::SessionSettings settings;
      settings.target = device.relay;
      settings.version = version;
      settings.timeout = 10s;
      auto session = snmp::OpenSession(settings);
      ASSERT_TRUE(session) << session.error().message();
      const snmp::SnmpClient client{*session, device.relay};
      result::Result<DeviceDef> def = IdentifyDevice(client);
      ASSERT_TRUE(def) << def.error().message();

      // Counters are reset before each reading, so each count holds only that reading's requests
      // and none from identification.
      relay->ResetCounters();
      auto slow = TakeReading(client, *def, {}, ColumnByColumn(), [] { return kTime; });
      ASSERT_TRUE(slow) << slow.error().message();
      const int64_t slow_requests = relay->Requests();

      // A FetchState owned by the test shows what the quick reading learned. walk_only stays false
      // because the agent answers, and no_bulk is set exactly under SNMPv1.
      tables::FetchState state;
      ReadOptions options;
      options.fetch.state = &state;
      relay->ResetCounters();
      auto quick = TakeReading(client, *def, {}, options, [] { return kTime; });
      ASSERT_TRUE(quick) << quick.error().message();
      const int64_t quick_requests = relay->Requests();
      ExpectSameReading(*quick, *slow);
      EXPECT_FALSE(state.walk_only);
      EXPECT_EQ(state.no_bulk, v1);
      // Under SNMPv2c GetBulk must cut the requests to a fifth or fewer: 55 column-by-column
      // requests allow at most 11 quick ones. Under SNMPv1 the quick reading only has to use
      // fewer.
      if (!v1) {
        EXPECT_LE(quick_requests * 5, slow_requests);
      }
      EXPECT_LT(quick_requests, slow_requests);
    }
  }
}

}  // namespace
}  // namespace snmpcollector
