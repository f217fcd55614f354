#include "connector/exporter/read_scheduler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "connector/exporter/target.h"

namespace exporter {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::system_clock::time_point;

// A clock the test sets; the scheduler looks at it every millisecond.
class SetClock : public snmpcollector::collectorClock {
 public:
  TimePoint Now() override {
    std::lock_guard lock(mu_);
    return now_;
  }
  bool Wait(std::chrono::nanoseconds, channel::Channel<channel::Empty>&, std::stop_token) override { return false; }
  void Advance(std::chrono::seconds by) {
    std::lock_guard lock(mu_);
    now_ += by;
  }

 private:
  std::mutex mu_;
  TimePoint now_ = TimePoint(std::chrono::hours(24 * 20000));
};

// Jobs that block until the test lets them go, and what they saw.
class Gate {
 public:
  void Enter(int job) {
    std::unique_lock lock(mu_);
    ++inside_;
    ++runs_[job];
    peak_ = std::max(peak_, inside_);
    if (++insideJob_[job] > 1) twice_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
    --insideJob_[job];
    --inside_;
  }
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  bool AwaitInside(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 30s, [&] { return inside_ >= n; });
  }
  int Inside() {
    std::lock_guard lock(mu_);
    return inside_;
  }
  int Runs(int job) {
    std::lock_guard lock(mu_);
    return runs_[job];
  }
  int Peak() {
    std::lock_guard lock(mu_);
    return peak_;
  }
  bool RanTwiceAtOnce() {
    std::lock_guard lock(mu_);
    return twice_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
  int inside_ = 0;
  int peak_ = 0;
  bool twice_ = false;
  std::map<int, int> runs_, insideJob_;
};

template <typename Predicate>
bool Eventually(Predicate done) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return done();
}

TEST(ReadScheduler, RunsJobsWhenDueWithNoMoreAtOnceThanWorkers) {
  auto clock = std::make_shared<SetClock>();
  Gate gate;
  ReadScheduler scheduler(clock, 3, 1ms);
  const TimePoint start = clock->Now();
  for (int job = 0; job < 8; ++job) {
    // Jobs 0-5 are due now, 6 and 7 a minute later; each comes again after a minute.
    const TimePoint due = start + (job < 6 ? 0s : 60s);
    scheduler.Add(due, [&gate, &clock, job]() -> std::optional<TimePoint> {
      gate.Enter(job);
      return clock->Now() + 60s;
    });
  }
  ASSERT_TRUE(gate.AwaitInside(3));
  std::this_thread::sleep_for(20ms);  // room for a fourth that should not start
  EXPECT_EQ(gate.Inside(), 3);
  gate.Open();
  ASSERT_TRUE(Eventually([&] { return scheduler.Idle(); }));
  for (int job = 0; job < 6; ++job) EXPECT_EQ(gate.Runs(job), 1) << job;
  EXPECT_EQ(gate.Runs(6), 0);

  clock->Advance(60s);
  ASSERT_TRUE(Eventually([&] { return gate.Runs(6) == 1 && gate.Runs(7) == 1 && scheduler.Idle(); }));
  EXPECT_EQ(gate.Runs(0), 2);  // due again a minute after its first run
  EXPECT_EQ(gate.Peak(), 3);
  EXPECT_EQ(scheduler.CurrentLoad().peak, 3);
  EXPECT_FALSE(gate.RanTwiceAtOnce());
}

TEST(ReadScheduler, RemoveWaitsForTheRunningJobAndEndsIt) {
  auto clock = std::make_shared<SetClock>();
  Gate gate;
  std::atomic<int> runs{0};
  ReadScheduler scheduler(clock, 2, 1ms);
  const ReadScheduler::JobId blocked = scheduler.Add(clock->Now(), [&]() -> std::optional<TimePoint> {
    gate.Enter(0);
    return clock->Now();  // due again at once
  });
  const ReadScheduler::JobId idle = scheduler.Add(clock->Now() + 3600s, [&]() -> std::optional<TimePoint> {
    ++runs;
    return std::nullopt;
  });
  ASSERT_TRUE(gate.AwaitInside(1));
  std::atomic<bool> removed{false};
  std::thread remover([&] {
    scheduler.Remove(blocked);
    removed = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(removed);  // the job is still running
  gate.Open();
  remover.join();
  EXPECT_EQ(gate.Runs(0), 1);  // and was not run again
  scheduler.Remove(idle);
  clock->Advance(7200s);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(scheduler.Idle());
}

TEST(ReadScheduler, WorkersCanBeAddedAndTakenAway) {
  auto clock = std::make_shared<SetClock>();
  ReadScheduler scheduler(clock, 1, 1ms);
  std::mutex mu;
  std::condition_variable cv;
  int inside = 0, peak = 0;
  bool open = false;
  auto job = [&]() -> std::optional<TimePoint> {
    std::unique_lock lock(mu);
    peak = std::max(peak, ++inside);
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
    --inside;
    return std::nullopt;
  };
  for (int i = 0; i < 6; ++i) scheduler.Add(clock->Now(), job);
  scheduler.SetWorkers(4);
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 30s, [&] { return inside == 4; }));
    open = true;
    cv.notify_all();
  }
  ASSERT_TRUE(Eventually([&] { return scheduler.Idle(); }));
  EXPECT_EQ(peak, 4);

  scheduler.SetWorkers(2);
  scheduler.SetWorkers(3);  // a worker taken away and given back still works
  {
    std::lock_guard lock(mu);
    open = false;
    peak = 0;
  }
  for (int i = 0; i < 5; ++i) scheduler.Add(clock->Now(), job);
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 30s, [&] { return inside == 3; }));
  }
  std::this_thread::sleep_for(20ms);
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(inside, 3);
    open = true;
    cv.notify_all();
  }
  ASSERT_TRUE(Eventually([&] { return scheduler.Idle(); }));
  EXPECT_EQ(peak, 3);
}

// The grid: a phase places a target's readings at the same point of every
// period, whatever the time it is asked at.
TEST(ReadingTimes, FollowTheGridOfTheirPhase) {
  const TimePoint epoch;
  struct Case {
    std::chrono::seconds now;
    std::chrono::seconds period;
    double phase;
    std::chrono::seconds next;
  } cases[] = {
      {0s, 60s, 0.0, 60s},        // on a grid point: the next one
      {1s, 60s, 0.0, 60s},
      {1s, 60s, 0.5, 30s},
      {30s, 60s, 0.5, 90s},
      {3599s, 300s, 0.25, 3675s},  // 12 * 300 + 75
      {100s, 60s, 1.0, 120s},     // a phase of 1 is the phase 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextReadingTime(epoch + c.now, c.period, c.phase), epoch + c.next)
        << "now " << c.now.count() << " period " << c.period.count() << " phase " << c.phase;
  }
}

// However many targets, their phases leave no stretch of the period empty
// for longer than a few times the average spacing between readings.
TEST(ReadingTimes, PhasesOfAnyNumberOfTargetsSpreadEvenly) {
  for (int targets : {2, 10, 50, 137, 1000, 5000}) {
    std::vector<double> phases;
    for (int n = 0; n < targets; ++n) phases.push_back(SpreadPhase(n));
    std::sort(phases.begin(), phases.end());
    ASSERT_GE(phases.front(), 0.0);
    ASSERT_LT(phases.back(), 1.0);
    double widest = 1 - phases.back() + phases.front();  // across the period's end
    for (size_t i = 1; i < phases.size(); ++i) widest = std::max(widest, phases[i] - phases[i - 1]);
    EXPECT_LE(widest * targets, 2.7) << targets << " targets";
  }
}

}  // namespace
}  // namespace exporter
