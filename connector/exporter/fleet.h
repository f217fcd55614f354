// Fleet: the configured printers, one Target each, read by one scheduler's
// workers (as many as the configuration's maxRequestsInFlight), and the
// latest status of every one of them under one lock. Apply installs a configuration: targets
// added, removed or changed are started, stopped or restarted; the others
// keep running with their state.
//
// All methods may be called from any thread; Apply calls are taken one at a
// time.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "connector/exporter/config.h"
#include "connector/exporter/read_scheduler.h"
#include "connector/exporter/target.h"
#include "connector/exporter/target_status.h"

namespace exporter {

class Fleet {
 public:
  explicit Fleet(TargetEnv env);
  // Stops every target and waits for them.
  ~Fleet();

  Fleet(const Fleet&) = delete;
  Fleet& operator=(const Fleet&) = delete;

  // Installs the targets of config. Returns the number of targets started,
  // stopped and restarted, for the log.
  struct Changes {
    int started = 0, stopped = 0, restarted = 0, kept = 0;
  };
  Changes Apply(const Config& config);

  // Copies of every target's status, in the order of the configuration.
  std::vector<TargetStatus> Statuses() const;
  // A copy of one target's status; false when host is not configured.
  bool StatusOf(const std::string& host, TargetStatus* out) const;

  // Asks every target to stop without waiting, then waits up to limit for
  // the readings under way to end. Returns whether all ended.
  bool StopAll(std::chrono::nanoseconds limit);

  // The scheduler's load: readings under way, their peak, the workers.
  ReadScheduler::Load CurrentLoad() const { return scheduler_.CurrentLoad(); }
  // Readings that succeeded and failed since the fleet started, of targets
  // removed since too.
  std::pair<int64_t, int64_t> ReadingTotals() const;
  // Whether no reading is under way or due.
  bool Idle() const { return scheduler_.Idle(); }

 private:
  struct Watched {
    std::shared_ptr<Target> target;
    ReadScheduler::JobId job = 0;
  };

  void publish(const std::string& host, const std::function<void(TargetStatus&)>& update);

  TargetEnv env_;
  ReadScheduler scheduler_;
  std::mutex applyMu_;  // one Apply at a time; guards what follows
  std::map<std::string, Watched> targets_;
  int64_t started_ = 0;  // targets ever started: the next one's place in the spread

  mutable std::mutex mu_;  // guards what follows
  std::vector<std::string> order_;
  std::map<std::string, TargetStatus> statuses_;
  int64_t retiredReadings_ = 0, retiredFailures_ = 0;  // of statuses removed
};

}  // namespace exporter
