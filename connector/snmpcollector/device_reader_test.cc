/*
 * Tests DeviceReader against a FakeSnmp loaded from recorded snmprec files, with a fixed clock
 * where a test passes one. The first test checks that a reading after the first sends at most
 * three requests and gives the same supplies as a reader using ColumnByColumn options. The second
 * test checks that a failed reading clears the identified definition, so the next reading
 * identifies the device again and the one after skips that step.
 */
#include "connector/snmpcollector/device_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "testing/fake_snmp.h"
#include "testing/paths.h"

namespace snmpcollector {
namespace {

using testing_support::FakeSnmp;

// A fixed clock passed to Read, so that readings taken in turn do not depend on the wall time.
const auto kTime = std::chrono::system_clock::time_point(std::chrono::seconds(1'797'000'000));

// EXPECT rather than ASSERT, because gtest's ASSERT macros return from the function and only work
// in functions returning void.
std::shared_ptr<FakeSnmp> Printer(const std::string& recording) {
  auto fake = std::make_shared<FakeSnmp>();
  EXPECT_TRUE(fake->LoadSnmprec(testing_support::SourceDir() + "/testdata/" + recording));
  return fake;
}

// The DeviceConn routes its SNMP client to the fake at this address; the address reappears in the
// failure message checked in the second test.
DeviceReader ReaderFor(const std::shared_ptr<FakeSnmp>& fake, ReadOptions options = ReadOptions{}) {
  DeviceConn conn;
  conn.DeviceIP = "127.0.4.31";
  conn.mockSnmp = snmp::SnmpClient{fake, conn.DeviceIP};
  return DeviceReader(conn, options);
}

// A reading after the first asks for sysDescr.0 and the supplies alone, a
// GetBulk per table, and gives the values a reading column by column gives.
TEST(DeviceReader, LaterReadingsSkipIdentificationAndAskLittle) {
  for (const char* recording : {"demo_printer.snmprec", "counter_printer.snmprec"}) {
    SCOPED_TRACE(recording);
    auto fake = Printer(recording);
    DeviceReader reader = ReaderFor(fake);
    // The second argument true is what gives the first reading its counters; later readings pass
    // false and get none.
    result::Result<Reading> first = reader.Read({}, true, {}, [] { return kTime; });
    ASSERT_TRUE(first) << first.error().message();
    // Cleared so that only the second reading's requests are counted.
    fake->ClearRequests();
    result::Result<Reading> second = reader.Read({}, false, {}, [] { return kTime; });
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_LE(fake->Requests().size(), 3u);

    fake->ClearRequests();
    // The same fake read column by column serves as the reference that the faster later reading
    // must agree with.
    DeviceReader column_by_column = ReaderFor(fake, ColumnByColumn());
    result::Result<Reading> slow = column_by_column.Read({}, false, {}, [] { return kTime; });
    ASSERT_TRUE(slow) << slow.error().message();

    ASSERT_EQ(second->supplies.size(), slow->supplies.size());
    for (size_t i = 0; i < slow->supplies.size(); ++i) {
      EXPECT_EQ(second->supplies[i].supply, slow->supplies[i].supply) << i;
      EXPECT_EQ(second->supplies[i].state, slow->supplies[i].state) << i;
    }
    EXPECT_EQ(second->definition, first->definition);
    EXPECT_FALSE(first->counters.empty());
    EXPECT_TRUE(second->counters.empty());  // not asked for
  }
}

// Scans every recorded request for an OID under the hrDeviceDescr prefix; its presence shows that
// identification ran.
bool AskedForHrDeviceDescr(const FakeSnmp& fake) {
  for (const auto& request : fake.Requests()) {
    for (const std::string& oid : request.oids) {
      if (oid.find("1.3.6.1.2.1.25.3.2.1.3") != std::string::npos) return true;
    }
  }
  return false;
}

// A device that stops answering may come back as another device with the
// same sysDescr: the reading after a failure identifies it anew.
TEST(DeviceReader, IdentifiesAgainAfterAFailure) {
  auto fake = Printer("demo_printer.snmprec");
  DeviceReader reader = ReaderFor(fake);
  ASSERT_TRUE(reader.Read({}, false, {}));
  EXPECT_EQ(reader.definitionName(), "device_def_default");

  fake->fail_every_request = result::Error("Timeout");
  result::Result<Reading> failed = reader.Read({}, false, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "unable to perform SNMP request on 127.0.4.31: Timeout");
  // The failure leaves no definition, which is what forces identification at the next reading.
  EXPECT_EQ(reader.definitionName(), "");

  fake->fail_every_request.reset();
  fake->ClearRequests();
  result::Result<Reading> back = reader.Read({}, false, {});
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_TRUE(AskedForHrDeviceDescr(*fake));
  EXPECT_EQ(back->definition, "device_def_default");

  fake->ClearRequests();
  ASSERT_TRUE(reader.Read({}, false, {}));
  // Once identified again, the following reading no longer asks for hrDeviceDescr.
  EXPECT_FALSE(AskedForHrDeviceDescr(*fake));
}

}  // namespace
}  // namespace snmpcollector
