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

// Time that moves only when the test steps it, a minute a step; every wait
// ends at the next step.
class SteppedClock : public snmpcollector::collectorClock {
 public:
  std::chrono::system_clock::time_point Now() override {
    std::lock_guard lock(mu_);
    return std::chrono::system_clock::time_point(std::chrono::hours(24 * 20000)) + step_ * 1min;
  }
  bool Wait(std::chrono::nanoseconds, channel::Channel<channel::Empty>& terminate, std::stop_token stop) override {
    std::unique_lock lock(mu_);
    const int64_t start = step_;
    ++waiting_;
    cv_.notify_all();
    // The stop and the terminate signal are looked at every few milliseconds.
    while (step_ == start && !stop.stop_requested() && !terminate.Closed()) cv_.wait_for(lock, 5ms);
    --waiting_;
    return step_ != start;
  }
  // The handshake before a step: waits until n waits are under way, so that
  // the step ends them rather than passing unseen.
  bool AwaitWaiters(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 30s, [&] { return waiting_ >= n; });
  }
  void Step() {
    std::lock_guard lock(mu_);
    ++step_;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int64_t step_ = 0;
  int waiting_ = 0;
};

constexpr const char* kLevelBlack = "1.3.6.1.2.1.43.11.1.1.9.1.1";

class FleetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.clock = clock_;
    env_.startCollector = [this](snmpcollector::DeviceConn conn, snmpcollector::SupplyCollectorConfig& config,
                                 std::shared_ptr<snmpcollector::collectorClock> clock) {
      std::shared_ptr<FakeSnmp> fake;
      {
        std::lock_guard lock(mu_);
        fake = printers_.at(conn.DeviceIP);
        ++starts_[conn.DeviceIP];
      }
      conn.mockSnmp = snmp::SnmpClient{fake, conn.DeviceIP};
      return snmpcollector::newSupplyCollectorWithClock(conn, config, nullptr, nullptr, clock);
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

  static Config Targets(std::vector<std::string> hosts) {
    Config config;
    for (const std::string& host : hosts) {
      TargetConfig target;
      target.host = host;
      config.targets.push_back(target);
    }
    return config;
  }

  // Waits until the status of host satisfies done; generous, as threads
  // may be slow on a busy machine.
  TargetStatus WaitFor(Fleet& fleet, const std::string& host, const std::function<bool(const TargetStatus&)>& done) {
    TargetStatus status;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (fleet.StatusOf(host, &status) && done(status)) return status;
      std::this_thread::sleep_for(2ms);
    }
    ADD_FAILURE() << "status of " << host << " never reached the expected state";
    return status;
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
  EXPECT_EQ(down.error, "Timeout");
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

  ASSERT_TRUE(clock_->AwaitWaiters(1));
  printer->SetInteger(kLevelBlack, 1000);  // used
  clock_->Step();
  WaitFor(fleet, "10.0.0.1", [](const TargetStatus& s) { return s.history.count(1) && s.history.at(1).changes == 1; });
  ASSERT_TRUE(clock_->AwaitWaiters(1));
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
    ASSERT_TRUE(clock_->AwaitWaiters(1));
    printer->SetInteger(kLevelBlack, 600);  // a tenth of 6000 left
    clock_->Step();
    WaitFor(fleet, "10.0.0.1", [](const TargetStatus& s) { return s.history.count(1) && s.history.at(1).changes == 1; });
    ASSERT_TRUE(clock_->AwaitWaiters(1));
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
  ASSERT_TRUE(clock_->AwaitWaiters(2));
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
  Config config = Targets({"10.0.0.1"});
  // Silence is judged on the stepped clock: each step is a minute, far more
  // than two sample periods and a few time limits.
  config.targets[0].workHoursPeriod = std::chrono::milliseconds(1);
  config.targets[0].offHoursPeriod = std::chrono::milliseconds(1);
  config.targets[0].timeout = std::chrono::milliseconds(1);
  Fleet fleet(env_);
  fleet.Apply(config);
  TargetStatus status = WaitFor(fleet, "10.0.0.1", [](const TargetStatus& s) { return s.up; });
  const auto first_time = status.reading->time;

  ASSERT_TRUE(clock_->AwaitWaiters(1));
  printer->fail_every_request = result::Error("Timeout");
  clock_->Step();
  status = WaitFor(fleet, "10.0.0.1", [](const TargetStatus& s) { return !s.up; });
  EXPECT_EQ(status.error.rfind("no supply reading since ", 0), 0u) << status.error;
  ASSERT_TRUE(status.reading);  // the last good one stays
  EXPECT_EQ(status.reading->time, first_time);

  ASSERT_TRUE(clock_->AwaitWaiters(1));
  printer->fail_every_request.reset();
  clock_->Step();
  status = WaitFor(fleet, "10.0.0.1", [](const TargetStatus& s) { return s.up; });
  EXPECT_EQ(status.error, "");
  EXPECT_GT(status.reading->time, first_time);
}

TEST_F(FleetTest, CountersAndInformationJoinTheSupplies) {
  AddPrinter("10.0.0.1");
  env_.readDevice = [](const snmpcollector::DeviceConn& conn,
                             const snmpcollector::SupplyThresholds&) -> result::Result<snmpcollector::Reading> {
    snmpcollector::Reading reading;
    reading.address = conn.DeviceIP;
    reading.sysDescr = "Orbis ColorWave";
    reading.info.serial = "SN-1";
    reading.counters = {{"TotalOutput", "Total", "", "pages", 1234, 'G', true}};
    return reading;
  };
  Fleet fleet(env_);
  fleet.Apply(Targets({"10.0.0.1"}));
  TargetStatus status =
      WaitFor(fleet, "10.0.0.1", [](const TargetStatus& s) { return s.reading && !s.reading->counters.empty(); });
  EXPECT_EQ(status.reading->sysDescr, "Orbis ColorWave");
  EXPECT_EQ(status.reading->info.serial, "SN-1");
  EXPECT_EQ(status.reading->supplies.size(), 6u);
  EXPECT_EQ(status.reading->counters[0].value, 1234);
}

}  // namespace
}  // namespace exporter
