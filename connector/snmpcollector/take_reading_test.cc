/*
 * Checks TakeReading against a FakeSnmp loaded with snmprec recordings. A known printer's reading
 * is checked value by value, and failing samples and unidentifiable devices are checked for their
 * messages. The quick reading (ReadOptions with a FetchState) must equal the ColumnByColumn one
 * under default GetBulk, GetBulk of three rows and SNMPv1. Other tests count the fake's logged
 * requests by kind: a request budget, one failed GetBulk before walking, and the HP vendor values
 * in a single Get whatever the device answers. Each test identifies the device first and clears
 * the request log afterwards, so counts cover only the reading.
 */
#include "connector/snmpcollector/take_reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connector/snmpcollector/device_def_hp.h"
#include "testing/fake_snmp.h"
#include "testing/paths.h"
#include "testing/snmpsim.h"

namespace snmpcollector {
namespace {

using testing_support::FakeSnmp;

// Each call returns a fresh fake, so removals and faults stay within one test. A recording that
// fails to load fails the test, but the fake is still returned.
std::shared_ptr<FakeSnmp> CounterPrinter() {
  auto fake = std::make_shared<FakeSnmp>();
  EXPECT_TRUE(fake->LoadSnmprec(testing_support::SourceDir() + "/testdata/counter_printer.snmprec"));
  return fake;
}

// A fixed clock makes the reading's time comparable and the readings repeatable.
const auto kTime = std::chrono::system_clock::time_point(std::chrono::seconds(1'797'000'000));

// An enhancement whose effect can be seen. It ignores the client and sets each part number from
// the colorant, so a "black" supply gets "P-black".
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
  // The expected states below fit {30, 9.5} as the low and critical limits. 73 and 71.5 are ok, 25
  // and 10 are low, and 9, under 9.5, is critical.
  result::Result<Reading> reading = TakeReading(client, enhanced, {30, 9.5}, [] { return kTime; });
  ASSERT_TRUE(reading) << reading.error().message();
  EXPECT_EQ(reading->address, "127.0.4.30");
  EXPECT_EQ(reading->definition, "device_def_kyocera");
  EXPECT_EQ(reading->sysDescr, "KYOCERA Document Solutions Printing System");
  EXPECT_EQ(reading->hrDeviceDescr, "Orbis CW 520 (Kyocera engine)");
  // The time comes from the clock passed in, not from the system clock.
  EXPECT_EQ(reading->time, kTime);

  struct Want {
    std::string description;
    double percent;
    SupplyState state;
  };
  // Listed in row order, because the supplies are checked by index.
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
    // The check holds for every row, so the enhancement saw all six supplies.
    EXPECT_EQ(reading->supplies[i].supply.PartNo, "P-" + reading->supplies[i].supply.Colorant);
  }

  // Counters come in this order, including zero values such as Copy "Single Color" and FaxSent. A
  // zero is reported rather than dropped.
  EXPECT_EQ(reading->counters, (std::vector<CounterReading>{
                                   {"TotalOutput", "Total", "", "pages", 1205, 'G', false},
                                   {"TotalOutput", "Color", "", "pages", 353, 'G', false},
                                   {"TotalOutput", "Grayscale", "", "pages", 800, 'C', true},
                                   {"TotalOutput", "Large", "", "pages", 51, 'C', true},
                                   {"TotalOutput", "", "Single Color", "pages", 5, 'C', true},
                                   {"Print", "Total", "", "pages", 1000, 'C', true},
                                   {"Print", "Color", "", "pages", 300, 'C', true},
                                   {"Print", "Grayscale", "", "pages", 700, 'C', true},
                                   {"Print", "", "Single Color", "pages", 5, 'C', true},
                                   {"Copy", "Total", "", "pages", 200, 'C', true},
                                   {"Copy", "Color", "", "pages", 60, 'C', true},
                                   {"Copy", "Grayscale", "", "pages", 100, 'C', true},
                                   {"Copy", "", "Single Color", "pages", 0, 'C', true},
                                   {"FaxSent", "Total", "", "pages", 0, 'C', true},
                               }));
  // The firmware text is kept byte for byte, including its final non-ASCII byte.
  EXPECT_EQ(reading->info.firmware, "2V8_S000.\xff");
  EXPECT_EQ(reading->info.memoryKiB, 1048576);
  // A model the device does not give is nullopt, not an empty string.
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
    // The column is removed after identification, so only the reading's sampling meets the gap.
    fake->RemoveSubtree(".1.3.6.1.2.1.43.11.1.1.3");
    // Identification's requests are cleared, so the no-Get check below sees only the reading.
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

// Compares two readings field by field.
void ExpectSameReading(const Reading& got, const Reading& want) {
  // Stricter than a comparison of decoded fields alone: address, time, part numbers and install
  // times must match too, since both readings share the fake and the clock.
  EXPECT_EQ(got.address, want.address);
  EXPECT_EQ(got.definition, want.definition);
  EXPECT_EQ(got.sysDescr, want.sysDescr);
  EXPECT_EQ(got.hrDeviceDescr, want.hrDeviceDescr);
  EXPECT_EQ(got.time, want.time);
  EXPECT_EQ(got.info.model, want.info.model);
  EXPECT_EQ(got.info.firmware, want.info.firmware);
  EXPECT_EQ(got.info.memoryKiB, want.info.memoryKiB);
  EXPECT_EQ(got.info.serial, want.info.serial);
  EXPECT_EQ(got.markerLifeCount, want.markerLifeCount);
  ASSERT_EQ(got.supplies.size(), want.supplies.size());
  for (size_t i = 0; i < want.supplies.size(); ++i) {
    SCOPED_TRACE(want.supplies[i].supply.Description);
    EXPECT_TRUE(got.supplies[i].supply == want.supplies[i].supply);
    EXPECT_EQ(got.supplies[i].supply.PartNo, want.supplies[i].supply.PartNo);
    EXPECT_EQ(got.supplies[i].supply.PagesRemaining, want.supplies[i].supply.PagesRemaining);
    EXPECT_EQ(got.supplies[i].supply.Serial, want.supplies[i].supply.Serial);
    EXPECT_EQ(got.supplies[i].supply.InstallTime, want.supplies[i].supply.InstallTime);
    EXPECT_EQ(got.supplies[i].percent, want.supplies[i].percent);
    EXPECT_EQ(got.supplies[i].state, want.supplies[i].state);
  }
  EXPECT_EQ(got.counters, want.counters);
}

// Reads the recording at path column by column and the quick way, in the
// ways a device may answer, and compares the readings.
void ExpectQuickReadingEqual(const std::string& path) {
  SCOPED_TRACE(path);
  struct Way {
    const char* name;
    int max_repetitions;
    bool v1;
  };
  // Three ways a device may answer. With a maximum of 3 repetitions, any table longer than three
  // rows needs several GetBulk requests. The SNMPv1 way sets v1_errors on the fake and expects
  // no_bulk to be learned.
  const std::vector<Way> ways = {{"GetBulk", tables::kDefaultMaxRepetitions, false},
                                 {"GetBulk of three rows", 3, false},
                                 {"SNMPv1", tables::kDefaultMaxRepetitions, true}};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    auto fake = std::make_shared<FakeSnmp>();
    ASSERT_TRUE(fake->LoadSnmprec(path));
    fake->v1_errors = way.v1;
    const snmp::SnmpClient client{fake, "127.0.8.1"};
    result::Result<DeviceDef> def = IdentifyDevice(client);
    if (!def) continue;  // not a printer: neither way reads it
    auto clock = [] { return kTime; };
    // The reference reading, taken column by column on the same fake for each way.
    result::Result<Reading> slow = TakeReading(client, *def, {}, ColumnByColumn(), clock);
    tables::FetchState state;
    ReadOptions options;
    options.fetch.max_repetitions = way.max_repetitions;
    options.fetch.state = &state;
    // Cleared here, so the walk check at the end sees only the quick reading's requests.
    fake->ClearRequests();
    result::Result<Reading> quick = TakeReading(client, *def, {}, options, clock);
    // Both readings succeed or both fail. A recording that fails must fail the quick way with the
    // same message.
    ASSERT_EQ(bool(quick), bool(slow));
    if (!slow) {
      EXPECT_EQ(quick.error().message(), slow.error().message());
      continue;
    }
    ExpectSameReading(*quick, *slow);
    // The quick way never falls back to walking here: walk_only stays false and no Walk request is
    // logged.
    EXPECT_FALSE(state.walk_only);
    EXPECT_EQ(state.no_bulk, way.v1);
    for (const auto& request : fake->Requests()) EXPECT_NE(request.kind, FakeSnmp::Request::kWalk);
  }
}

TEST(TakeReading, QuickWayEqualsColumnByColumnForTheProjectRecordings) {
  for (const char* name : {"demo_printer", "counter_printer"}) {
    ExpectQuickReadingEqual(testing_support::SourceDir() + "/testdata/" + name + ".snmprec");
  }
}

TEST(TakeReading, QuickWayEqualsColumnByColumnForRealPrinters) {
  const std::string dir = testing_support::RecordingsDir();
  // The recordings directory is optional, so its absence skips the test rather than failing it.
  if (dir.empty()) GTEST_SKIP() << "the shared printer recordings are absent";
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".snmprec") paths.push_back(entry.path().string());
  }
  // directory_iterator gives no fixed order, so the paths are sorted to make runs and failures
  // repeatable.
  std::sort(paths.begin(), paths.end());
  // An empty directory would otherwise pass without checking anything.
  ASSERT_FALSE(paths.empty());
  for (const std::string& path : paths) ExpectQuickReadingEqual(path);
}

TEST(TakeReading, QuickWayAsksAFifthOfTheRequests) {
  auto fake = std::make_shared<FakeSnmp>();
  ASSERT_TRUE(fake->LoadSnmprec(testing_support::SourceDir() + "/testdata/demo_printer.snmprec"));
  const snmp::SnmpClient client{fake, "127.0.8.1"};
  result::Result<DeviceDef> def = IdentifyDevice(client);
  ASSERT_TRUE(def) << def.error().message();
  // Identification's requests are cleared, so the budget covers the reading alone.
  fake->ClearRequests();
  // Default ReadOptions: no FetchState and the default number of repetitions.
  ASSERT_TRUE(TakeReading(client, *def, {}, ReadOptions{}));
  // Today's reading of the demo printer takes 55 requests.
  EXPECT_LE(fake->Requests().size(), 11u);
}

TEST(TakeReading, ADeviceWithoutWorkingGetBulkIsAskedOnceAndThenWalked) {
  auto fake = std::make_shared<FakeSnmp>();
  ASSERT_TRUE(fake->LoadSnmprec(testing_support::SourceDir() + "/testdata/counter_printer.snmprec"));
  const snmp::SnmpClient client{fake, "127.0.8.3"};
  result::Result<DeviceDef> def = IdentifyDevice(client);
  ASSERT_TRUE(def) << def.error().message();
  auto clock = [] { return kTime; };
  // Taken before the fault, so it is the reference from a device whose GetBulk works.
  result::Result<Reading> slow = TakeReading(client, *def, {}, ColumnByColumn(), clock);
  ASSERT_TRUE(slow) << slow.error().message();
  // From here on, every GetBulk fails with "Timeout".
  fake->bulk_failure = result::Error("Timeout");
  // Counts the GetBulk requests in the log since its last clear.
  auto bulks = [&] {
    size_t n = 0;
    for (const auto& request : fake->Requests()) n += request.kind == FakeSnmp::Request::kGetBulk ? 1 : 0;
    return n;
  };

  // Without a state of its own the reading still asks only once: the
  // counters' tables follow what the supplies' tables taught.
  fake->ClearRequests();
  result::Result<Reading> alone = TakeReading(client, *def, {}, ReadOptions{}, clock);
  ASSERT_TRUE(alone) << alone.error().message();
  ExpectSameReading(*alone, *slow);
  EXPECT_EQ(bulks(), 1u);

  tables::FetchState state;
  ReadOptions options;
  options.fetch.state = &state;
  // The shared state starts fresh, since the reading above had none. The first reading asks one
  // GetBulk and learns walk_only. The second starts walk-only and asks none, so the state carries
  // over between readings.
  for (size_t want : {1u, 0u}) {
    fake->ClearRequests();
    result::Result<Reading> quick = TakeReading(client, *def, {}, options, clock);
    ASSERT_TRUE(quick) << quick.error().message();
    ExpectSameReading(*quick, *slow);
    EXPECT_EQ(bulks(), want);
    EXPECT_TRUE(state.walk_only);
  }
}

TEST(TakeReading, HpVendorValuesInOneGetWhateverTheDeviceAnswers) {
  // The path is built before the directory check. It is used only once the directory is known to
  // be set.
  const std::string path = testing_support::RecordingsDir() + "/hp_color-laserjet-flow-mfp-m880.snmprec";
  if (testing_support::RecordingsDir().empty()) GTEST_SKIP() << "the shared printer recordings are absent";
  struct Case {
    const char* name;
    std::function<void(FakeSnmp&)> fault;
  };
  const std::vector<Case> cases = {
      {"as recorded", [](FakeSnmp&) {}},
      {"a vendor object missing", [](FakeSnmp& f) { f.Remove(hpIndexedOid(kHpSerialNumberPrefix, 2)); }},
      {"a vendor object of another type",
       [](FakeSnmp& f) { f.SetString(hpIndexedOid(kHpPagesRemainingPrefix, 1), "many"); }},
      {"vendor reads time out",
       [](FakeSnmp& f) {
         // Every pages-remaining object from index 1 to 12 times out.
         for (int i = 1; i <= 12; ++i)
           f.get_failures[hpIndexedOid(kHpPagesRemainingPrefix, i)] = result::Error("Timeout");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake = std::make_shared<FakeSnmp>();
    ASSERT_TRUE(fake->LoadSnmprec(path));
    c.fault(*fake);
    const snmp::SnmpClient client{fake, "127.0.8.2"};
    result::Result<DeviceDef> def = IdentifyDevice(client);
    ASSERT_TRUE(def) << def.error().message();
    // The HP enhancement must be the one chosen, or the vendor path would go untested.
    ASSERT_EQ(def->EnhanceSuppliesFunc, hpEnhanceSuppliesFunc);
    auto clock = [] { return kTime; };
    result::Result<Reading> slow = TakeReading(client, *def, {}, ColumnByColumn(), clock);
    ASSERT_TRUE(slow) << slow.error().message();
    fake->ClearRequests();
    result::Result<Reading> quick = TakeReading(client, *def, {}, ReadOptions{}, clock);
    ASSERT_TRUE(quick) << quick.error().message();
    ExpectSameReading(*quick, *slow);
    size_t vendor_gets = 0;
    // Counts plain Gets whose first OID starts with the vendor prefix; rfind at position 0 tests
    // for a prefix.
    for (const auto& request : fake->Requests()) {
      if (request.kind == FakeSnmp::Request::kGet &&
          request.oids.front().rfind(".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10", 0) == 0)
        ++vendor_gets;
    }
    // Exactly one vendor Get per reading in every case: as recorded, with an object missing, with
    // an object of another type, or with timeouts. The quick reading still equals the
    // column-by-column one.
    EXPECT_EQ(vendor_gets, 1u);
  }
}

}  // namespace
}  // namespace snmpcollector
