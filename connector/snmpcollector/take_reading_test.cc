#include "connector/snmpcollector/take_reading.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "testing/fake_snmp.h"
#include "testing/paths.h"

namespace snmpcollector {
namespace {

using testing_support::FakeSnmp;

std::shared_ptr<FakeSnmp> CounterPrinter() {
  auto fake = std::make_shared<FakeSnmp>();
  EXPECT_TRUE(fake->LoadSnmprec(testing_support::SourceDir() + "/testdata/counter_printer.snmprec"));
  return fake;
}

const auto kTime = std::chrono::system_clock::time_point(std::chrono::seconds(1'797'000'000));

std::vector<Supply> MarkParts(const snmp::SnmpClient&, std::vector<Supply> supplies) {
  for (Supply& supply : supplies) supply.PartNo = "P-" + supply.Colorant;
  return supplies;
}

TEST(TakeReading, SuppliesStatesCountersAndInformation) {
  auto fake = CounterPrinter();
  const snmp::SnmpClient client{fake, "127.0.4.30"};
  result::Result<DeviceDef> def = IdentifyDevice(client);
  ASSERT_TRUE(def) << def.error().message();
  EXPECT_EQ(def->Name, "device_def_kyocera");

  // The definition's enhancement runs on the sampled supplies.
  DeviceDef enhanced = *def;
  enhanced.EnhanceSuppliesFunc = MarkParts;
  result::Result<Reading> reading = TakeReading(client, enhanced, {30, 9.5}, [] { return kTime; });
  ASSERT_TRUE(reading) << reading.error().message();
  EXPECT_EQ(reading->address, "127.0.4.30");
  EXPECT_EQ(reading->definition, "device_def_kyocera");
  EXPECT_EQ(reading->sysDescr, "KYOCERA Document Solutions Printing System");
  EXPECT_EQ(reading->hrDeviceDescr, "Orbis CW 520 (Kyocera engine)");
  EXPECT_EQ(reading->time, kTime);

  struct Want {
    std::string description;
    double percent;
    SupplyState state;
  };
  const std::vector<Want> want = {
      {"Black Toner Cartridge", 73, SupplyState::kOk},  {"Cyan Toner Cartridge", 25, SupplyState::kLow},
      {"Magenta Toner Cartridge", 78, SupplyState::kOk}, {"Yellow Toner Cartridge", 9, SupplyState::kCritical},
      {"Imaging Drum Unit", 71.5, SupplyState::kOk},    {"Waste Toner Box", 10, SupplyState::kLow},
  };
  ASSERT_EQ(reading->supplies.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].description);
    EXPECT_EQ(reading->supplies[i].supply.Description, want[i].description);
    EXPECT_EQ(reading->supplies[i].percent, want[i].percent);
    EXPECT_STREQ(SupplyStateName(reading->supplies[i].state), SupplyStateName(want[i].state));
    EXPECT_EQ(reading->supplies[i].supply.PartNo, "P-" + reading->supplies[i].supply.Colorant);
  }

  EXPECT_EQ(reading->counters, (std::vector<CounterReading>{{"TotalOutput", "Total", "", "pages", 1205, 'G', false},
                                                            {"TotalOutput", "Color", "", "pages", 353, 'G', false}}));
  EXPECT_EQ(reading->info.firmware, "2V8_S000.\xff");
  EXPECT_EQ(reading->info.memoryKiB, 1048576);
  EXPECT_EQ(reading->info.model, std::nullopt);
  EXPECT_EQ(reading->markerLifeCount, 48215);
}

TEST(TakeReading, Failures) {
  // A sample that fails fails the reading, before any counter is asked for.
  {
    auto fake = CounterPrinter();
    const snmp::SnmpClient client{fake, "127.0.4.31"};
    result::Result<DeviceDef> def = IdentifyDevice(client);
    ASSERT_TRUE(def) << def.error().message();
    fake->RemoveSubtree(".1.3.6.1.2.1.43.11.1.1.3");
    fake->ClearRequests();
    result::Result<Reading> reading = TakeReading(client, *def, {});
    ASSERT_FALSE(reading);
    EXPECT_EQ(reading.error().message(), "couldn't get colorant index");
    for (const FakeSnmp::Request& request : fake->Requests()) EXPECT_NE(request.kind, FakeSnmp::Request::kGet);
  }
  // A device without the Printer MIB is no printer.
  {
    auto fake = CounterPrinter();
    fake->RemoveSubtree(".1.3.6.1.2.1.43");
    result::Result<DeviceDef> def = IdentifyDevice({fake, "127.0.4.32"});
    ASSERT_FALSE(def);
    EXPECT_EQ(def.error().message(), "There was no suitable definition");
  }
}

}  // namespace
}  // namespace snmpcollector
