#include "connector/exporter/fleet.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "connector/history/store.h"
#include "testing/fake_snmp.h"
#include "testing/paths.h"

namespace exporter {
namespace {

using namespace std::chrono_literals;
using snmpcollector::SupplyState;
using testing_support::FakeSnmp;

// Time that moves only when the test steps it, a minute a step.
class SteppedClock : public snmpcollector::collectorClock {
 public:
  std::chrono::system_clock::time_point Now() override {
    std::lock_guard lock(mu_);
    return std::chrono::system_clock::time_point(std::chrono::hours(24 * 20000)) + step_ * 1min;
  }
  bool Wait(std::chrono::nanoseconds, channel::Channel<channel::Empty>&, std::stop_token) override { return false; }
  void Step() {
    std::lock_guard lock(mu_);
    ++step_;
  }

 private:
  std::mutex mu_;
  int64_t step_ = 0;
};

constexpr const char* kLevelBlack = "1.3.6.1.2.1.43.11.1.1.9.1.1";

class FleetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.clock = clock_;
    env_.recheck = 2ms;
    env_.connFor = [this](const TargetConfig& config) {
      snmpcollector::DeviceConn conn = ConnFor(config);
      std::lock_guard lock(mu_);
      conn.mockSnmp = snmp::SnmpClient{printers_.at(conn.DeviceIP), conn.DeviceIP};
      ++starts_[conn.DeviceIP];
      return conn;
    };
  }

  std::shared_ptr<FakeSnmp> AddPrinter(const std::string& host) {
    auto fake = std::make_shared<FakeSnmp>();
    EXPECT_TRUE(fake->LoadSnmprec(testing_support::SourceDir() + "/testdata/demo_printer.snmprec"));
    std::lock_guard lock(mu_);
    printers_[host] = fake;
    return fake;
  }

  int Starts(const std::string& host) {
    std::lock_guard lock(mu_);
    return starts_[host];
  }

  // Targets read once a minute: once a step.
  static Config Targets(std::vector<std::string> hosts) {
    Config config;
    for (const std::string& host : hosts) {
      TargetConfig target;
      target.host = host;
      target.workHoursPeriod = 1min;
      target.offHoursPeriod = 1min;
      config.targets.push_back(target);
    }
    return config;
  }

  // Waits until the status of host satisfies done, stepping the clock
  // whenever no reading is under way or due; generous, as threads may be
  // slow on a busy machine.
  TargetStatus WaitFor(Fleet& fleet, const std::string& host, const std::function<bool(const TargetStatus&)>& done) {
    TargetStatus status;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (fleet.StatusOf(host, &status) && done(status)) return status;
      if (fleet.Idle()) {
        // A reading may have ended between the look above and this one.
        if (fleet.StatusOf(host, &status) && done(status)) return status;
        clock_->Step();
      }
      std::this_thread::sleep_for(2ms);
    }
    ADD_FAILURE() << "status of " << host << " never reached the expected state";
    return status;
  }

  // Waits until the readings under way or due have been taken.
  static void Settle(Fleet& fleet) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!fleet.Idle() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(fleet.Idle());
  }

  std::shared_ptr<SteppedClock> clock_ = std::make_shared<SteppedClock>();
  TargetEnv env_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<FakeSnmp>> printers_;
  std::map<std::string, int> starts_;
};

TEST_F(FleetTest, OnePrinterAwayTheOthersKeepReporting) {
  AddPrinter("10.0.0.1");
  AddPrinter("10.0.0.2")->fail_every_request = result::Error("Timeout");
  Fleet fleet(env_);
  fleet.Apply(Targets({"10.0.0.1", "10.0.0.2"}));

  TargetStatus up = WaitFor(fleet, "10.0.0.1", [](const TargetStatus& s) { return s.up; });
  ASSERT_TRUE(up.reading);
  EXPECT_EQ(up.reading->definition, "device_def_default");
  ASSERT_EQ(up.reading->supplies.size(), 6u);
  EXPECT_EQ(up.reading->supplies[0].percent, 73.0);
  EXPECT_EQ(up.reading->supplies[3].state, SupplyState::kCritical);  // yellow at 9 %

  TargetStatus down = WaitFor(fleet, "10.0.0.2", [](const TargetStatus& s) { return !s.error.empty(); });
  EXPECT_FALSE(down.up);
  EXPECT_EQ(down.error, "unable to perform SNMP request on 10.0.0.2: Timeout");
  EXPECT_FALSE(down.reading);

  std::vector<TargetStatus> all = fleet.Statuses();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].target, "10.0.0.1");
  EXPECT_EQ(all[1].target, "10.0.0.2");
}

TEST_F(FleetTest, SupplyChangesAreCountedAndReplacementsToldApart) {
  std::shared_ptr<FakeSnmp> printer = AddPrinter("10.0.0.1");
  Fleet fleet(env_);
  fleet.Apply(Targets({"10.0.0.1"}));
  WaitFor(fleet, "10.0.0.1", [](const TargetStatus& s) { return s.up; });

  Settle(fleet);
  printer->SetInteger(kLevelBlack, 1000);  // used
  clock_->Step();
  WaitFor(fleet, "10.0.0.1", [](const TargetStatus& s) { return s.history.count(1) && s.history.at(1).changes == 1; });
  Settle(fleet);
  printer->SetInteger(kLevelBlack, 6000);  // a full cartridge: up by far more than a third
  clock_->Step();
  TargetStatus status = WaitFor(fleet, "10.0.0.1", [](const TargetStatus& s) {
    return s.history.count(1) && s.history.at(1).changes == 2;
  });
  EXPECT_EQ(status.history.at(1).replacements, 1);
  ASSERT_TRUE(status.history.at(1).lastReplaced);
  EXPECT_EQ(*status.history.at(1).lastReplaced, status.reading->time);
  EXPECT_EQ(status.reading->supplies[0].percent, 100.0);
  EXPECT_EQ(status.history.size(), 1u);  // the other supplies did not change
}

// A printer whose cartridge is changed while the service watches it gets a
// new cartridge record in the history, with how full the old one was.
TEST_F(FleetTest, AReplacementOnThePrinterStartsACartridgeInTheHistory) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("fleet-history-" + std::to_string(getpid()) + ".db")).string();
  std::filesystem::remove(path);
  auto store = history::Store::Open(history::StoreOptions{path});
  ASSERT_TRUE(store) << store.error().message();
  env_.onReading = [s = store->get()](const std::string& host, const snmpcollector::Reading& reading) {
    s->Add(host, reading);
  };
  std::shared_ptr<FakeSnmp> printer = AddPrinter("10.0.0.1");
  {
    Fleet fleet(env_);
    fleet.Apply(Targets({"10.0.0.1"}));
    WaitFor(fleet, "10.0.0.1", [](const TargetStatus& s) { return s.up; });
    Settle(fleet);
    printer->SetInteger(kLevelBlack, 600);  // a tenth of 6000 left
    clock_->Step();
    WaitFor(fleet, "10.0.0.1", [](const TargetStatus& s) { return s.history.count(1) && s.history.at(1).changes == 1; });
    Settle(fleet);
    printer->SetInteger(kLevelBlack, 6000);  // the recording served with a new cartridge's level
    clock_->Step();
    WaitFor(fleet, "10.0.0.1", [](const TargetStatus& s) { return s.history.count(1) && s.history.at(1).changes == 2; });
  }
  (*store)->Flush();
  auto cartridges = (*store)->LastCartridges("10.0.0.1");
  ASSERT_TRUE(cartridges) << cartridges.error().message();
  ASSERT_EQ(cartridges->count(1), 1u);
  const std::vector<history::Cartridge>& black = cartridges->at(1);
  ASSERT_EQ(black.size(), 2u);
  EXPECT_EQ(black[0].percentAtRemoval, 10.0) << history::Describe(black[0]);
  EXPECT_TRUE(black[0].removed) << history::Describe(black[0]);
  EXPECT_EQ(black[1].reason, "level rose") << history::Describe(black[1]);
  EXPECT_FALSE(black[1].removed) << history::Describe(black[1]);
  store->reset();
  std::filesystem::remove(path);
  std::filesystem::remove(path + "-wal");
  std::filesystem::remove(path + "-shm");
}

TEST_F(FleetTest, ReloadKeepsUnchangedTargetsAndRestartsChangedOnes) {
  std::shared_ptr<FakeSnmp> kept = AddPrinter("10.0.0.1");
  AddPrinter("10.0.0.2");
  AddPrinter("10.0.0.3");
  Fleet fleet(env_);
  Config first = Targets({"10.0.0.1", "10.0.0.2"});
  fleet.Apply(first);
  WaitFor(fleet, "10.0.0.1", [](const TargetStatus& s) { return s.up; });
  WaitFor(fleet, "10.0.0.2", [](const TargetStatus& s) { return s.up; });
  Settle(fleet);
  kept->SetInteger(kLevelBlack, 4000);
  clock_->Step();
  WaitFor(fleet, "10.0.0.1", [](const TargetStatus& s) { return s.history.count(1) > 0; });

  Config second = Targets({"10.0.0.3", "10.0.0.1"});
  second.targets[1].labels = {};  // unchanged
  Fleet::Changes changes = fleet.Apply(second);
  EXPECT_EQ(changes.started, 1);
  EXPECT_EQ(changes.stopped, 1);
  EXPECT_EQ(changes.kept, 1);
  WaitFor(fleet, "10.0.0.3", [](const TargetStatus& s) { return s.up; });
  TargetStatus status;
  EXPECT_FALSE(fleet.StatusOf("10.0.0.2", &status));
  ASSERT_TRUE(fleet.StatusOf("10.0.0.1", &status));
  EXPECT_EQ(status.history.at(1).changes, 1);  // its state survived the reload
  EXPECT_EQ(Starts("10.0.0.1"), 1);
  std::vector<TargetStatus> all = fleet.Statuses();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].target, "10.0.0.3");  // in the order of the new file

  Config third = second;
  third.targets[1].labels = {{"name", "reception"}};
  changes = fleet.Apply(third);
  EXPECT_EQ(changes.restarted, 1);
  status = WaitFor(fleet, "10.0.0.1", [](const TargetStatus& s) { return s.up && !s.labels.empty(); });
  EXPECT_EQ(status.labels, (Labels{{"name", "reception"}}));
  EXPECT_TRUE(status.history.empty());  // a changed target starts afresh
  EXPECT_EQ(Starts("10.0.0.1"), 2);
}

TEST_F(FleetTest, PrinterThatStopsAnsweringIsDownUntilItAnswersAgain) {
  std::shared_ptr<FakeSnmp> printer = AddPrinter("10.0.0.1");
  Fleet fleet(env_);
  fleet.Apply(Targets({"10.0.0.1"}));
  TargetStatus status = WaitFor(fleet, "10.0.0.1", [](const TargetStatus& s) { return s.up; });
  const auto first_time = status.reading->time;

  Settle(fleet);
  printer->fail_every_request = result::Error("Timeout");
  clock_->Step();
  status = WaitFor(fleet, "10.0.0.1", [](const TargetStatus& s) { return !s.up; });
  EXPECT_EQ(status.error, "unable to perform SNMP request on 10.0.0.1: Timeout");
  EXPECT_EQ(status.failedReadings, 1);
  ASSERT_TRUE(status.reading);  // the last good one stays
  EXPECT_EQ(status.reading->time, first_time);

  // While it stays silent it is tried less and less often: after n failures
  // in a row, n periods later (at most six).
  std::vector<int64_t> tries;  // failures after each step
  for (int step = 0; step < 14; ++step) {
    clock_->Step();
    Settle(fleet);
    ASSERT_TRUE(fleet.StatusOf("10.0.0.1", &status));
    tries.push_back(status.failedReadings);
  }
  EXPECT_EQ(tries, (std::vector<int64_t>{2, 2, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 5}));

  Settle(fleet);
  printer->fail_every_request.reset();
  clock_->Step();
  status = WaitFor(fleet, "10.0.0.1", [](const TargetStatus& s) { return s.up; });
  EXPECT_EQ(status.error, "");
  EXPECT_GT(status.reading->time, first_time);
}

// Counters and information come with the first reading and then once per
// counters period; the readings between keep them.
TEST_F(FleetTest, CountersAndInformationJoinTheSupplies) {
  std::shared_ptr<FakeSnmp> printer = AddPrinter("10.0.0.1");
  const std::string life_count = "1.3.6.1.2.1.43.10.2.1.4.1.1";
  Config config = Targets({"10.0.0.1"});
  config.targets[0].countersPeriod = 3min;
  Fleet fleet(env_);
  fleet.Apply(config);
  TargetStatus status = WaitFor(fleet, "10.0.0.1", [](const TargetStatus& s) { return s.up; });
  EXPECT_EQ(status.reading->sysDescr, "Orbis ColorWave C520dn; Firmware V2.4.1; Network Interface Rev 7");
  EXPECT_EQ(status.reading->markerLifeCount, 48215);
  EXPECT_FALSE(status.reading->counters.empty());
  EXPECT_EQ(status.reading->supplies.size(), 6u);

  Settle(fleet);
  printer->Set(life_count, snmp::kCounter32, int64_t{48300});
  status = WaitFor(fleet, "10.0.0.1", [](const TargetStatus& s) { return s.readings == 2; });
  EXPECT_EQ(status.reading->markerLifeCount, 48215);  // not due yet, and kept
  EXPECT_FALSE(status.reading->counters.empty());
  status = WaitFor(fleet, "10.0.0.1", [](const TargetStatus& s) { return s.reading->markerLifeCount == 48300; });
  EXPECT_GE(status.readings, 4);
}

// A printer is identified once while it keeps its sysDescr: the readings
// after the first ask only for sysDescr.0 besides the supplies.
TEST_F(FleetTest, IdentificationIsKeptUntilTheDescriptionChanges) {
  std::shared_ptr<FakeSnmp> printer = AddPrinter("10.0.0.1");
  Fleet fleet(env_);
  fleet.Apply(Targets({"10.0.0.1"}));
  WaitFor(fleet, "10.0.0.1", [](const TargetStatus& s) { return s.up; });
  Settle(fleet);
  printer->ClearRequests();
  WaitFor(fleet, "10.0.0.1", [](const TargetStatus& s) { return s.readings == 2; });
  Settle(fleet);
  const auto asked_for_hr = [&] {
    for (const auto& request : printer->Requests()) {
      for (const std::string& oid : request.oids) {
        if (oid.find("1.3.6.1.2.1.25.3.2.1.3") != std::string::npos) return true;
      }
    }
    return false;
  };
  EXPECT_FALSE(asked_for_hr());

  printer->SetString("1.3.6.1.2.1.1.1.0", "Orbis ColorWave C520dn; Firmware V2.5.0");
  printer->ClearRequests();
  TargetStatus status = WaitFor(fleet, "10.0.0.1", [](const TargetStatus& s) { return s.readings == 3; });
  EXPECT_TRUE(asked_for_hr());
  EXPECT_EQ(status.reading->sysDescr, "Orbis ColorWave C520dn; Firmware V2.5.0");
}

// Many printers and few workers: each printer is read once a period, never
// twice at once, with no more readings under way than the configuration
// allows. (Run under the thread sanitizer too.)
TEST_F(FleetTest, ManyPrintersAreReadOncePerPeriodByAFewWorkers) {
  constexpr int kPrinters = 200;
  constexpr int kPeriods = 3;
  std::vector<std::string> hosts;
  for (int i = 0; i < kPrinters; ++i) {
    hosts.push_back("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1));
    AddPrinter(hosts.back());
  }
  Config config = Targets(hosts);
  config.maxRequestsInFlight = 6;
  Fleet fleet(env_);
  fleet.Apply(config);
  // The first readings spread over half a minute, then one a minute.
  Settle(fleet);
  clock_->Step();
  Settle(fleet);
  std::map<std::string, int64_t> first;
  for (const TargetStatus& status : fleet.Statuses()) first[status.target] = status.readings;
  for (int step = 0; step < kPeriods; ++step) {
    clock_->Step();
    Settle(fleet);
  }
  int64_t total = 0;
  for (const TargetStatus& status : fleet.Statuses()) {
    EXPECT_TRUE(status.up) << status.target << ": " << status.error;
    EXPECT_GE(first[status.target], 1) << status.target;
    EXPECT_EQ(status.readings - first[status.target], kPeriods) << status.target;
    total += status.readings;
  }
  const ReadScheduler::Load load = fleet.CurrentLoad();
  EXPECT_EQ(load.workers, 6);
  EXPECT_LE(load.peak, 6);
  EXPECT_EQ(fleet.ReadingTotals(), (std::pair<int64_t, int64_t>{total, 0}));
}

}  // namespace
}  // namespace exporter
