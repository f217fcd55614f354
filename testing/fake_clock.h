// A collector clock for tests: its waits pass at once, each moving the
// present on by the period waited, and its wall clock is UTC. The test may
// ration the waits: a wait without a permit blocks until one is given, the
// terminate channel yields or a stop comes. Safe to use from several threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <vector>

#include "connector/snmpcollector/supply_collector.h"
#include "utils/channel/channel.h"
#include "utils/timeutils/timeutils.h"

namespace testing_support {

class FakeClock : public snmpcollector::collectorClock {
 public:
  static constexpr int kUnlimited = -1;
  explicit FakeClock(std::chrono::system_clock::time_point start, int permits = kUnlimited)
      : now_(start), permits_(permits) {}

  std::chrono::system_clock::time_point Now() override {
    std::lock_guard lock(mu_);
    return now_;
  }

  timeutils::ZonedTime ZonedNow() override { return timeutils::ZonedTime{Now(), std::chrono::seconds(0), "UTC"}; }

  bool Wait(std::chrono::nanoseconds period, channel::Channel<channel::Empty>& terminate,
            std::stop_token stop) override {
    std::unique_lock lock(mu_);
    while (true) {
      if (terminate.TryReceive().status != channel::Channel<channel::Empty>::Status::kTimeout) return false;
      if (stop.stop_requested()) return false;
      if (permits_ != 0) {
        if (permits_ > 0) --permits_;
        now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(period);
        waits_.push_back(period);
        return true;
      }
      cv_.wait_for(lock, std::chrono::milliseconds(1));  // polls the terminate channel and the stop
    }
  }

  // Gives this many more waits.
  void Allow(int waits) {
    std::lock_guard lock(mu_);
    permits_ += waits;
    cv_.notify_all();
  }

  // The periods waited so far, in order.
  std::vector<std::chrono::nanoseconds> Waits() const {
    std::lock_guard lock(mu_);
    return waits_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::chrono::system_clock::time_point now_;
  int permits_;
  std::vector<std::chrono::nanoseconds> waits_;
};

}  // namespace testing_support
