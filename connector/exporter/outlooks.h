// Outlooks: the forecasts and cartridges of the fleet's supplies, worked out
// from the history store and kept for a while, since the history changes
// slowly and a scrape should not read weeks of it every time.
//
// May be called from any thread; one computation at a time.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "connector/exporter/supply_outlook.h"
#include "connector/exporter/target_status.h"
#include "connector/history/store.h"

namespace exporter {

class Outlooks {
 public:
  using Clock = std::chrono::system_clock;
  // store outlives this object.
  explicit Outlooks(const history::Store& store, std::function<Clock::time_point()> now = [] { return Clock::now(); },
                    std::chrono::seconds keep = std::chrono::minutes(15));

  // Sets the outlook of every supply of each printer with a reading. Work
  // on printers whose outlook is old stops after about budget; they keep
  // their old one (none the first time) until a later call.
  void Fill(std::vector<TargetStatus>& printers,
            std::chrono::steady_clock::duration budget = std::chrono::seconds(1));
  void Fill(TargetStatus& printer);

  // Forgets what was worked out, so that the next Fill reads the store.
  void Forget();

 private:
  struct Entry {
    Clock::time_point at;
    std::map<int64_t, SupplyOutlook> outlook;
  };
  std::map<int64_t, SupplyOutlook> compute(const std::string& target, Clock::time_point now);

  const history::Store& store_;
  std::function<Clock::time_point()> now_;
  std::chrono::seconds keep_;
  std::mutex mu_;
  std::map<std::string, Entry> cache_;  // guarded by mu_
};

}  // namespace exporter
