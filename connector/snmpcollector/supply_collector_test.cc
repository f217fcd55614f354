/*
 * Unit tests of SupplyCollector, run against a FakeSnmp loaded with the demo recording and handed
 * in through DeviceConn.mockSnmp. Most tests build the collector with newSupplyCollectorWithClock
 * and a FakeClock, so waits are recorded rather than slept and each period can be read from
 * clock->Waits(). Events are taken from EventChan through Next. RecordingCrashLogger captures what
 * run hands to Panic, and BrokenSnmp wraps the fake to inject failed walks or a throwing Get. The
 * file also checks SupplyEvent equality and JSON, BaseCrashLogger and crashText.
 */
#include "connector/snmpcollector/supply_collector.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "qxlog/qxlog.h"
#include "testing/fake_clock.h"
#include "testing/fake_snmp.h"
#include "testing/log_capture.h"
#include "testing/paths.h"
#include "utils/timeutils/timeutils.h"

namespace snmpcollector {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using Empty = channel::Empty;

constexpr char kAddress[] = "127.0.0.30";
constexpr char kLevelOid[] = ".1.3.6.1.2.1.43.11.1.1.9.1.2";  // the cyan toner's level

// The project's own recording of a colour laser printer that only the
// fallback definition takes.
std::string DemoRecording() { return testing_support::SourceDir() + "/testdata/demo_printer.snmprec"; }

using testing_support::FakeClock;

// Records what the collector hands over when its thread ends.
class RecordingCrashLogger : public crashLogger {
 public:
  // Stores the values before closing called_, so a thread woken by the close always sees them.
  void Panic(const std::vector<std::any>& values) override {
    {
      std::lock_guard lock(mu_);
      values_ = values;
    }
    // Closing rather than sending lets every waiter return without a receiver having to be
    // present.
    called_.Close();
  }
  // Waits until Panic was called; false after the time limit.
  bool WaitCalled(nanoseconds limit = 20s) {
    // Only a closed channel means Panic ran; a limit of 0 s just checks whether it already has.
    return called_.ReceiveFor(limit).status == channel::Channel<Empty>::Status::kClosed;
  }
  std::vector<std::any> Values() {
    std::lock_guard lock(mu_);
    return values_;
  }

 private:
  std::mutex mu_;
  std::vector<std::any> values_;
  channel::Channel<Empty> called_;
};

// A session that fails its first walks, or throws from a Get in HP's
// supply subtree, which only the HP enhancement reads.
class BrokenSnmp : public snmp::SnmpOperations {
 public:
  explicit BrokenSnmp(std::shared_ptr<testing_support::FakeSnmp> fake) : fake_(std::move(fake)) {}
  result::Result<snmp::SnmpResponse> Get(const std::vector<std::string>& oids) override {
    // Matches on the first OID only, so a Get into that subtree throws while every other request
    // reaches the fake.
    if (throw_on_vendor_get && !oids.empty() && oids.front().starts_with(".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10.")) {
      throw std::runtime_error("session broke");
    }
    return fake_->Get(oids);
  }
  result::Result<snmp::SnmpResponse> GetNext(const std::vector<std::string>& oids) override {
    return fake_->GetNext(oids);
  }
  result::Result<std::vector<snmp::SnmpVariable>> WalkAll(const std::string& root) override {
    // Each failing walk takes one from the count, so a count of 8 fails the first eight walks and
    // later walks succeed.
    if (failed_walks_left > 0) {
      --failed_walks_left;
      return result::Error("request timeout");
    }
    return fake_->WalkAll(root);
  }
  // Atomic because the collector's thread reads these values while the test thread writes them.
  std::atomic<int> failed_walks_left{0};
  std::atomic<bool> throw_on_vendor_get{false};

 private:
  std::shared_ptr<testing_support::FakeSnmp> fake_;
};

struct FetchModeSetting {
  tables::FetchMode mode;
  bool batch;
  int max_repetitions = tables::kDefaultMaxRepetitions;
};

// A start with a fractional second, so the ISO time in events shows its milliseconds.
const system_clock::time_point kStart = sys_days{2026y / December / 16} + 10h + 20min + 30s + 120ms;

// Uses the same periods in and out of work hours, so a test does not depend on the time of day
// unless it overrides one.
SupplyCollectorConfig Config(nanoseconds sample, nanoseconds report) {
  SupplyCollectorConfig config;
  config.SamplePeriodActive = sample;
  config.SamplePeriodInactive = sample;
  config.ReportPeriodActive = report;
  config.ReportPeriodInactive = report;
  return config;
}

class SupplyCollectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ = std::make_shared<testing_support::FakeSnmp>();
    ASSERT_TRUE(fake_->LoadSnmprec(DemoRecording())) << DemoRecording();
  }

  DeviceConn Conn(std::shared_ptr<snmp::SnmpOperations> session = nullptr) {
    DeviceConn conn;
    conn.DeviceIP = kAddress;
    conn.Timeout = 1s;
    // The mock session stands in for networking. By default it is the shared fake, so a test's
    // edits to fake_ reach the collector.
    conn.mockSnmp = snmp::SnmpClient{session ? session : fake_, kAddress};
    return conn;
  }

  // Takes the next event, allowing generously for a slow machine.
  std::optional<SupplyEvent> Next(SupplyCollector& collector) {
    auto got = collector.EventChan.ReceiveFor(20s);
    // A timeout or a closed channel fails the calling test here and returns an empty optional.
    EXPECT_EQ(got.status, channel::Channel<SupplyEvent>::Status::kValue);
    return got.value;
  }

  std::shared_ptr<testing_support::FakeSnmp> fake_;
  // Open and unsent for each test; tests close it or send on it to stop the collector.
  terminateChan terminate_ = std::make_shared<channel::Channel<Empty>>();
  std::shared_ptr<RecordingCrashLogger> crash_ = std::make_shared<RecordingCrashLogger>();
};

TEST_F(SupplyCollectorTest, FirstSampleIsPublishedAtOnce) {
  SupplyCollectorConfig config = Config(30s, 60s);
  auto clock = std::make_shared<FakeClock>(kStart, 0);
  auto collector = newSupplyCollectorWithClock(Conn(), config, crash_, terminate_, clock);
  ASSERT_TRUE(collector) << collector.error().message();
  EXPECT_EQ((*collector)->GetDeviceDefinitionFileName(), "device_def_default");

  std::optional<SupplyEvent> event = Next(**collector);
  ASSERT_TRUE(event);
  // The first event carries the clock's start time, with no wait before it.
  EXPECT_EQ(event->Time, "2026-12-16T10:20:30.12Z");
  EXPECT_TRUE(clock->Waits().empty());
  ASSERT_EQ(event->Supplies.size(), 6u);
  // Vector index 1 is the supply row that kLevelOid reads, as the level-change test below relies
  // on.
  const Supply& cyan = event->Supplies[1];
  EXPECT_EQ(cyan.Description, "Cyan Toner Cartridge");
  EXPECT_EQ(cyan.Colorant, "cyan");
  EXPECT_EQ(cyan.Type, "toner");
  EXPECT_EQ(cyan.Class, "consumed");
  EXPECT_EQ(cyan.Capacity, 5000);
  EXPECT_EQ(cyan.Level, 1250);
  // The last supply is a container that fills up.
  EXPECT_EQ(event->Supplies[5].Class, "filled");
  // config is held by reference, so the flag the collector leaves set is visible here.
  EXPECT_TRUE(config.reportPeriodDoneInitial);
}

// The quick way of asking (columns side by side, vendor values together) is
// the collector's choice: its samples equal those taken column by column.
TEST_F(SupplyCollectorTest, BulkSamplesEqualColumnByColumnSamples) {
  // Builds a fresh collector for each setting and returns its first event along with every request
  // the fake saw. The requests are cleared first so that earlier collectors do not count.
  auto sample = [&](FetchModeSetting setting) {
    SupplyCollectorConfig config = Config(30s, 60s);
    config.fetchMode = setting.mode;
    config.batchVendorReads = setting.batch;
    config.maxRepetitions = setting.max_repetitions;
    fake_->ClearRequests();
    auto collector = newSupplyCollectorWithClock(Conn(), config, crash_, terminate_,
                                                 std::make_shared<FakeClock>(kStart, 0));
    EXPECT_TRUE(collector) << collector.error().message();
    std::optional<SupplyEvent> event = collector ? Next(**collector) : std::nullopt;
    std::vector<testing_support::FakeSnmp::Request> requests = fake_->Requests();
    return std::make_pair(event, requests);
  };
  auto count = [](const std::vector<testing_support::FakeSnmp::Request>& requests,
                  testing_support::FakeSnmp::Request::Kind kind) {
    return std::count_if(requests.begin(), requests.end(), [&](const auto& r) { return r.kind == kind; });
  };

  auto [walked, walk_requests] = sample({tables::FetchMode::kWalk, false});
  auto [bulk, bulk_requests] = sample({tables::FetchMode::kBulk, true});
  ASSERT_TRUE(walked && bulk);
  // Supply equality includes the hidden indices, Class and Vendor, so both ways of fetching must
  // agree on every field.
  EXPECT_EQ(bulk->Supplies, walked->Supplies);
  EXPECT_GT(count(walk_requests, testing_support::FakeSnmp::Request::kWalk), 0);
  EXPECT_EQ(count(walk_requests, testing_support::FakeSnmp::Request::kGetBulk), 0);
  EXPECT_EQ(count(bulk_requests, testing_support::FakeSnmp::Request::kWalk), 0);
  EXPECT_GT(count(bulk_requests, testing_support::FakeSnmp::Request::kGetBulk), 0);

  // The repetition count is the configuration's.
  auto [one_row, one_row_requests] = sample({tables::FetchMode::kBulk, true, 1});
  ASSERT_TRUE(one_row);
  EXPECT_EQ(one_row->Supplies, walked->Supplies);
  EXPECT_GT(count(one_row_requests, testing_support::FakeSnmp::Request::kGetBulk),
            count(bulk_requests, testing_support::FakeSnmp::Request::kGetBulk));
  for (const auto& request : one_row_requests) {
    if (request.kind != testing_support::FakeSnmp::Request::kGetBulk) continue;
    EXPECT_EQ(request.max_repetitions, 1);
  }
}

TEST_F(SupplyCollectorTest, UnchangedSampleIsHeldBackUntilTheReportPeriod) {
  SupplyCollectorConfig config = Config(30s, 60s);
  auto clock = std::make_shared<FakeClock>(kStart);
  auto collector = newSupplyCollectorWithClock(Conn(), config, crash_, terminate_, clock);
  ASSERT_TRUE(collector) << collector.error().message();

  std::optional<SupplyEvent> first = Next(**collector);
  std::optional<SupplyEvent> second = Next(**collector);
  ASSERT_TRUE(first && second);
  // The supplies are equal, so the second event exists only because the report deadline passed.
  EXPECT_TRUE(second->equal(first));

  // Samples come every period plus the fixed start offset; the first one
  // that finds the report deadline passed is published, the others not.
  std::vector<nanoseconds> waits = clock->Waits();
  ASSERT_FALSE(waits.empty());
  // Every wait has the same length: the 30 s period plus a start offset below 2 s.
  nanoseconds step = waits.front();
  EXPECT_GE(step, 30s);
  EXPECT_LT(step, 32s);
  nanoseconds deadline = 60s + config.reportPeriodActivePerturbation;
  EXPECT_GT(config.reportPeriodActivePerturbation, -3s);
  EXPECT_LE(config.reportPeriodActivePerturbation, 3s);
  // Counts the samples up to the first one later than the deadline. For example, with a 31 s step
  // and a 62 s deadline, 2 * 31 is not later, so the loop stops at 3 and the sample at 93 s.
  int samples = 1;
  while (samples * step <= deadline) ++samples;
  EXPECT_GE(waits.size(), static_cast<size_t>(samples));
  // The second event's time is that sample's time, counted in whole steps from the start.
  EXPECT_EQ(second->Time, timeutils::FormatISOTime(kStart + duration_cast<system_clock::duration>(samples * step)));
}

TEST_F(SupplyCollectorTest, PerturbationAndStartOffsetComeFromItsRandomSource) {
  struct Case {
    double draw;
    nanoseconds want_step;       // the sample period plus the start offset
    nanoseconds want_steady;     // the steady perturbation of the report period
    nanoseconds want_second_at;  // when the unchanged supplies are published again
  };
  // With a draw of 0.25 the offset is 500 ms, so samples fall at 30.5, 61 and 91.5 s, and the
  // first one past the 75 s deadline is the third. With 0.9 the offset is 1800 ms, and 63.6 s is
  // the first sample past 36 s.
  const Case cases[] = {
      // Report deadline 60 s + 15 s (initial perturbation) after the first event.
      {0.25, 30500ms, 1500ms, 3 * 30500ms},
      // Deadline 60 s - 24 s.
      {0.9, 31800ms, -2400ms, 2 * 31800ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.draw);
    SupplyCollectorConfig config = Config(30s, 60s);
    // A constant draw fixes the start offset and both perturbations, so each expected value can be
    // computed by hand.
    config.drawRandom = [draw = c.draw] { return draw; };
    auto clock = std::make_shared<FakeClock>(kStart);
    auto terminate = std::make_shared<channel::Channel<Empty>>();
    auto collector = newSupplyCollectorWithClock(Conn(), config, crash_, terminate, clock);
    ASSERT_TRUE(collector) << collector.error().message();
    std::optional<SupplyEvent> first = Next(**collector);
    std::optional<SupplyEvent> second = Next(**collector);
    // Closing terminate and destroying the collector before the checks ends the thread, so Waits()
    // no longer changes.
    terminate->Close();
    collector->reset();
    ASSERT_TRUE(first && second);
    std::vector<nanoseconds> waits = clock->Waits();
    ASSERT_FALSE(waits.empty());
    EXPECT_EQ(waits.front(), c.want_step);
    // The steady perturbation is written back into config, which the collector holds by reference.
    EXPECT_EQ(config.reportPeriodActivePerturbation, c.want_steady);
    EXPECT_EQ(second->Time, timeutils::FormatISOTime(kStart + duration_cast<system_clock::duration>(c.want_second_at)));
  }
}

TEST_F(SupplyCollectorTest, ChangedLevelIsPublishedAtTheNextSample) {
  SupplyCollectorConfig config = Config(30s, 1h);
  auto clock = std::make_shared<FakeClock>(kStart, 0);
  auto collector = newSupplyCollectorWithClock(Conn(), config, crash_, terminate_, clock);
  ASSERT_TRUE(collector) << collector.error().message();

  std::optional<SupplyEvent> first = Next(**collector);
  ASSERT_TRUE(first);
  // A change of one in the level is enough for the next sample to be published, despite the
  // hour-long report period.
  fake_->SetInteger(kLevelOid, 1249);
  // Lets one wait pass, so the second event must come from the very next sample.
  clock->Allow(1);
  std::optional<SupplyEvent> second = Next(**collector);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->equal(first));
  EXPECT_EQ(second->Supplies[1].Level, 1249);
  ASSERT_EQ(clock->Waits().size(), 1u);
  EXPECT_EQ(second->Time,
            timeutils::FormatISOTime(kStart + duration_cast<system_clock::duration>(clock->Waits().front())));
}

TEST_F(SupplyCollectorTest, ItsClockTellsWorkHours) {
  struct Case {
    const char* name;
    system_clock::time_point start;
    nanoseconds want_period;
  };
  // The cases at one minute before the end of work hours and one minute before their start pin the
  // edges: the first still counts as a work hour, and the second does not yet.
  const Case cases[] = {
      {"work hours", kStart, 30s},
      {"evening", sys_days{2026y / December / 16} + 20h, 5min},
      {"last work hour", sys_days{2026y / December / 16} + 18h + 59min, 30s},
      {"before work hours", sys_days{2026y / December / 16} + 7h + 59min, 5min},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SupplyCollectorConfig config = Config(30s, 1h);
    config.SamplePeriodInactive = 5min;
    auto clock = std::make_shared<FakeClock>(c.start, 1);
    auto terminate = std::make_shared<channel::Channel<Empty>>();
    auto collector = newSupplyCollectorWithClock(Conn(), config, crash_, terminate, clock);
    ASSERT_TRUE(collector) << collector.error().message();
    ASSERT_TRUE(Next(**collector));
    // The first wait begins only after the first event was sent, so the test polls for it before
    // stopping.
    const auto limit = steady_clock::now() + 20s;
    while (clock->Waits().empty() && steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
    terminate->Close();
    collector->reset();
    std::vector<nanoseconds> waits = clock->Waits();
    ASSERT_FALSE(waits.empty());
    // The period plus a start offset of less than two seconds.
    EXPECT_GE(waits.front(), c.want_period);
    EXPECT_LT(waits.front(), c.want_period + 2s);
  }
}

TEST_F(SupplyCollectorTest, FailedSampleIsLoggedAndTheSessionReset) {
  auto broken = std::make_shared<BrokenSnmp>(fake_);
  broken->failed_walks_left = 8;  // every column of the first sample
  SupplyCollectorConfig config = Config(30s, 60s);
  auto clock = std::make_shared<FakeClock>(kStart, 1);
  std::vector<std::string> messages;
  std::optional<SupplyEvent> event;
  std::vector<nanoseconds> waits;
  {
    // Captures log messages while the collector runs; both the ERROR line and the DEV line are
    // checked below.
    testing_support::LogCapture log(qxlog::DEV);
    auto collector = newSupplyCollectorWithClock(Conn(broken), config, crash_, terminate_, clock);
    ASSERT_TRUE(collector) << collector.error().message();
    // The failed first sample publishes nothing, so this first event is the retry's.
    event = Next(**collector);
    waits = clock->Waits();
    terminate_->Close();
    collector->reset();  // joins the thread before the log is read
    messages = log.Messages();
  }
  ASSERT_TRUE(event);
  ASSERT_EQ(waits.size(), 1u);  // the retry comes one sample period plus the offset later
  EXPECT_GE(waits.front(), 30s);
  EXPECT_LT(waits.front(), 32s);
  EXPECT_EQ(event->Time, timeutils::FormatISOTime(kStart + duration_cast<system_clock::duration>(waits.front())));

  std::vector<std::string> collector_lines;
  for (const std::string& line : messages) {
    // Keeps only the collector's own failure and reset lines from whatever else is logged.
    if (line.find("supply") != std::string::npos && line.find("Failed to check supply") != std::string::npos) {
      collector_lines.push_back(line);
    } else if (line.find("after supply failure") != std::string::npos) {
      collector_lines.push_back(line);
    }
  }
  ASSERT_EQ(collector_lines.size(), 2u) << ::testing::PrintToString(messages);
  // The error text after the device address comes from the failed walk and is not pinned.
  EXPECT_TRUE(collector_lines[0].starts_with("ERROR: Failed to check supply: device=127.0.0.30, "))
      << collector_lines[0];
  EXPECT_EQ(collector_lines[1], "DEV: Created new SNMP session after supply failure: device=127.0.0.30");
}

TEST_F(SupplyCollectorTest, ClosingTerminateClosesTheEventChannel) {
  SupplyCollectorConfig config = Config(30s, 1h);
  auto clock = std::make_shared<FakeClock>(kStart, 0);
  auto collector = newSupplyCollectorWithClock(Conn(), config, crash_, terminate_, clock);
  ASSERT_TRUE(collector) << collector.error().message();
  ASSERT_TRUE(Next(**collector));

  terminate_->Close();
  // Closing terminate ends the wait; loop then closes EventChan, and run calls Panic.
  EXPECT_EQ((*collector)->EventChan.ReceiveFor(20s).status, channel::Channel<SupplyEvent>::Status::kClosed);
  ASSERT_TRUE(crash_->WaitCalled());
  std::vector<std::any> values = crash_->Values();
  ASSERT_EQ(values.size(), 2u);
  // A normal end passes an empty failure, followed by the context text.
  EXPECT_FALSE(values[0].has_value());
  EXPECT_EQ(plainText(values[1]), "IP: 127.0.0.30, deviceDefName: device_def_default");
}

TEST_F(SupplyCollectorTest, ValueOnTerminateStopsLikeClose) {
  SupplyCollectorConfig config = Config(30s, 1h);
  auto clock = std::make_shared<FakeClock>(kStart, 0);
  auto collector = newSupplyCollectorWithClock(Conn(), config, crash_, terminate_, clock);
  ASSERT_TRUE(collector) << collector.error().message();
  ASSERT_TRUE(Next(**collector));
  // The sent value is taken by the collector's wait or its stop check, which stop it the same way
  // a close does.
  EXPECT_TRUE(terminate_->Send(Empty{}));
  EXPECT_EQ((*collector)->EventChan.ReceiveFor(20s).status, channel::Channel<SupplyEvent>::Status::kClosed);
}

TEST_F(SupplyCollectorTest, RealWaitEndsEarlyOnTerminate) {
  SupplyCollectorConfig config = Config(1h, 1h);
  // NewSupplyCollector uses the real clock, so the hour-long wait is really waited on until
  // terminate cuts it short.
  auto collector = NewSupplyCollector(Conn(), config, crash_, terminate_);
  ASSERT_TRUE(collector) << collector.error().message();
  std::optional<SupplyEvent> event = Next(**collector);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->Supplies.size(), 6u);
  terminate_->Close();
  EXPECT_EQ((*collector)->EventChan.ReceiveFor(20s).status, channel::Channel<SupplyEvent>::Status::kClosed);
}

TEST_F(SupplyCollectorTest, DestroyingStopsACollectorBlockedInItsSend) {
  SupplyCollectorConfig config = Config(1h, 1h);
  auto collector = NewSupplyCollector(Conn(), config, crash_, nullptr);
  ASSERT_TRUE(collector) << collector.error().message();
  // The first event is never received, so the thread sits in Send, and destruction must end that
  // Send through the stop.
  collector->reset();  // nobody took the first event, nobody will terminate
  // A 0 s limit is enough, because the destructor already joined the thread, so Panic has run.
  ASSERT_TRUE(crash_->WaitCalled(0s));
  EXPECT_FALSE(crash_->Values().at(0).has_value());
}

TEST_F(SupplyCollectorTest, UnexpectedFailureReachesTheCrashLogger) {
  // A device the HP definition takes, whose enhancement reads then throw.
  fake_->SetString(".1.3.6.1.2.1.1.1.0", "HP ETHERNET MULTI-ENVIRONMENT");
  fake_->SetString(".1.3.6.1.2.1.25.3.2.1.3.1", "HP Color LaserJet");
  auto broken = std::make_shared<BrokenSnmp>(fake_);
  // From here any Get into the vendor subtree throws, and the test expects that exception to reach
  // Panic as the failure.
  broken->throw_on_vendor_get = true;
  SupplyCollectorConfig config = Config(30s, 1h);
  auto clock = std::make_shared<FakeClock>(kStart, 0);
  auto collector = newSupplyCollectorWithClock(Conn(broken), config, crash_, terminate_, clock);
  ASSERT_TRUE(collector) << collector.error().message();
  ASSERT_EQ((*collector)->GetDeviceDefinitionFileName(), "device_def_hp");

  ASSERT_TRUE(crash_->WaitCalled());
  std::vector<std::any> values = crash_->Values();
  ASSERT_EQ(values.size(), 2u);
  ASSERT_TRUE(values[0].has_value());
  EXPECT_EQ(plainText(values[0]), "session broke");
  EXPECT_EQ(plainText(values[1]), "IP: 127.0.0.30, deviceDefName: device_def_hp");
  // After a failure the event channel stays open.
  EXPECT_EQ((*collector)->EventChan.TryReceive().status, channel::Channel<SupplyEvent>::Status::kTimeout);
}

TEST(NewSupplyCollector, FailsWithoutLeavingACollector) {
  struct Case {
    const char* name;
    std::function<void(testing_support::FakeSnmp&)> setup;
    std::string want;
  };
  const Case cases[] = {
      {"no Printer MIB",
       [](testing_support::FakeSnmp& fake) {
         // A system description and object id with no Printer MIB objects, so no definition
         // matches.
         fake.SetString(".1.3.6.1.2.1.1.1.0", "ProCurve J9279A Switch 2510G-24");
         fake.Set(".1.3.6.1.2.1.1.2.0", snmp::kObjectIdentifier, snmp::Text{".1.3.6.1.4.1.11.2.3.7.11.79"});
         fake.SetInteger(".1.3.6.1.2.1.2.1.0", 28);
       },
       "There was no suitable definition"},
      {"no answer",
       [](testing_support::FakeSnmp& fake) { fake.fail_every_request = result::Error("request timeout"); },
       "request timeout"},
  };
  for (const Case& c : cases) {
    auto fake = std::make_shared<testing_support::FakeSnmp>();
    c.setup(*fake);
    DeviceConn conn;
    conn.DeviceIP = kAddress;
    conn.mockSnmp = snmp::SnmpClient{fake, kAddress};
    SupplyCollectorConfig config = Config(30s, 60s);
    auto crash = std::make_shared<RecordingCrashLogger>();
    auto collector = NewSupplyCollector(conn, config, crash, nullptr);
    ASSERT_FALSE(collector) << c.name;
    EXPECT_EQ(collector.error().message(), c.want) << c.name;
    // A 0 s limit is enough: with no thread started, Panic was never called.
    EXPECT_FALSE(crash->WaitCalled(0s)) << c.name << ": a thread was started";
  }
}

// A minimal consumed toner row, the base that each equality case changes in one field.
Supply Toner() {
  Supply toner;
  toner.oidSupplyIndex = 1;
  toner.Type = "toner";
  toner.Colorant = "black";
  toner.Description = "Black Toner";
  toner.Capacity = 100;
  toner.Level = 80;
  toner.Class = "consumed";
  return toner;
}

TEST(SupplyEvent, EqualComparesSuppliesNotTime) {
  Supply toner = Toner();
  SupplyEvent event{{toner}, "2026-12-16T10:20:30Z"};
  // Copies the event and applies one change to its only supply.
  auto changed = [&](auto change) {
    SupplyEvent other = event;
    change(other.Supplies[0]);
    return other;
  };
  struct Case {
    const char* name;
    std::optional<SupplyEvent> other;
    bool want;
  };
  // Only the case that differs in time alone is equal. Any change to a supply, even to a hidden
  // field, or to the number of supplies makes the events differ.
  const Case cases[] = {
      {"absent", std::nullopt, false},
      {"other time", SupplyEvent{{toner}, "2026-12-16T10:21:00Z"}, true},
      {"level by one", changed([](Supply& s) { s.Level = 79; }), false},
      {"hidden row index", changed([](Supply& s) { s.oidSupplyIndex = 2; }), false},
      {"hidden colorant index", changed([](Supply& s) { s.oidColorantIndex = 1; }), false},
      {"class", changed([](Supply& s) { s.Class = "filled"; }), false},
      {"vendor entry", changed([](Supply& s) { s.Vendor = std::map<std::string, std::string>{{"a", "b"}}; }), false},
      {"fewer supplies", SupplyEvent{{}, event.Time}, false},
      {"more supplies", SupplyEvent{{toner, toner}, event.Time}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(event.equal(c.other), c.want) << c.name;
  // Two default events, both without supplies, are equal.
  EXPECT_TRUE(SupplyEvent{}.equal(SupplyEvent{}));
}

TEST(SupplyEvent, JsonForm) {
  Supply toner = Toner();
  toner.PagesRemaining = 1200;
  // Only fields with values appear: empty strings are dropped, Class and the indices are never
  // written, and pagesRemaining shows because it is not 0.
  EXPECT_EQ(MarshalJSON(SupplyEvent{{toner}, "2026-12-16T10:20:30.12Z"}),
            R"({"supplies":[{"type":"toner","colorant":"black","description":"Black Toner","capacity":100,)"
            R"("level":80,"pagesRemaining":1200}],"time":"2026-12-16T10:20:30.12Z"})");
  // An event without supplies still writes an empty array.
  EXPECT_EQ(MarshalJSON(SupplyEvent{{}, "2026-12-16T10:20:30Z"}), R"({"supplies":[],"time":"2026-12-16T10:20:30Z"})");
}

TEST(BaseCrashLogger, IgnoresAnAbsentFailure) {
  // Panic must return, not end the process, when the failure is missing, an empty any, or an empty
  // exception_ptr.
  BaseCrashLogger logger;
  logger.Panic({});
  logger.Panic({std::any(), std::string("IP: 127.0.0.30, deviceDefName: device_def_hp")});
  logger.Panic({std::any(std::exception_ptr()), std::string("context")});
}

TEST(BaseCrashLoggerDeathTest, WritesTheStandardLogLineAndEnds) {
  // The threadsafe style re-runs the test binary for the death check, which suits a crash raised
  // on another thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::exception_ptr failure = std::make_exception_ptr(std::runtime_error("boom"));
  // As on the collector's thread: the failure it raises is caught by nothing.
  const std::string context = "IP: 127.0.0.30, deviceDefName: device_def_hp";
  auto crash = [&] { std::thread([&] { BaseCrashLogger().Panic({failure, context}); }).join(); };
  // The expected output is a date-and-time prefix, then the failure's message and the context in
  // brackets; after that the process ends.
  EXPECT_DEATH(crash(),
               "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} \\[boom IP: 127\\.0\\.0\\.30, "
               "deviceDefName: device_def_hp\\]\n");
}

TEST(CrashText, PlainForms) {
  // An empty any prints as <nil>, and the values are joined by single spaces inside brackets.
  EXPECT_EQ(crashText({std::any(), std::string("a"), 42, -7L, std::any("c")}), "[<nil> a 42 -7 c]");
  EXPECT_EQ(crashText({}), "[]");
}

}  // namespace
}  // namespace snmpcollector
