// Target: the service's watch over one configured printer. It runs a
// SupplyCollector for the supplies (restarted when the printer could not be
// reached or the collector ended), and, on a slower timetable of its own,
// takes the printer's counters and information on a session that only its
// own thread uses. Every change of the TargetStatus goes through the publish
// function the owner gives, which applies it under the owner's lock.
//
// A Target's methods may be called from any thread; its work happens on one
// background thread it owns, started by the constructor and joined by the
// destructor.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

#include "connector/exporter/config.h"
#include "connector/exporter/target_status.h"
#include "connector/snmpcollector/device_conn.h"
#include "connector/snmpcollector/reading.h"
#include "connector/snmpcollector/supply_collector.h"
#include "utils/channel/channel.h"
#include "utils/result/result.h"

namespace exporter {

// How targets reach printers and tell time; replaced in tests.
struct TargetEnv {
  // The collectors' clock, also used for the targets' own waits and times.
  std::shared_ptr<snmpcollector::collectorClock> clock;
  // Starts a supply collector for conn on clock; blocks for its connection.
  std::function<result::Result<std::unique_ptr<snmpcollector::SupplyCollector>>(
      snmpcollector::DeviceConn conn, snmpcollector::SupplyCollectorConfig& config,
      std::shared_ptr<snmpcollector::collectorClock> clock)>
      startCollector;
  // Takes a Reading of the printer at conn for its identification, counters
  // and information (its supplies are not used); null when the service has
  // no such reading.
  std::function<result::Result<snmpcollector::Reading>(const snmpcollector::DeviceConn& conn,
                                                       const snmpcollector::SupplyThresholds& thresholds)>
      readDevice;
  // Told of every new reading of a target (new supplies or new counters);
  // called on the target's thread, so it must not wait. May be null.
  std::function<void(const std::string& host, const snmpcollector::Reading& reading)> onReading;
};

// Real sessions and the host's clock.
TargetEnv SystemTargetEnv();

// The connection parameters of a configured target.
snmpcollector::DeviceConn ConnFor(const TargetConfig& config);


class Target {
 public:
  // Applies an update to this target's status under the owner's lock.
  using Publish = std::function<void(const std::function<void(TargetStatus&)>& update)>;

  Target(TargetConfig config, TargetEnv env, Publish publish);
  // Stops the background thread and waits for it; that may take as long as
  // one SNMP request with its retries.
  ~Target();

  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  // Asks the background thread to stop without waiting for it.
  void RequestStop();
  // Whether the background thread has finished.
  bool Stopped() const { return stopped_.load(); }

  const TargetConfig& config() const { return config_; }

 private:
  class TimingClock;

  void run(std::stop_token stop);
  // Runs one collector until it ends or a stop; false when it could not start.
  bool collect(std::stop_token stop);
  void readCounters();
  void markDown(const std::string& error);
  // The time between two samples at this hour.
  std::chrono::nanoseconds samplePeriod() const;
  // Waits for period unless stopped; false when stopped.
  bool wait(std::chrono::nanoseconds period, std::stop_token stop);

  const TargetConfig config_;
  TargetEnv env_;
  Publish publish_;
  std::shared_ptr<TimingClock> clock_;
  std::shared_ptr<channel::Channel<channel::Empty>> terminate_;
  std::string lastError_;  // background thread only: the error last logged
  std::atomic<bool> stopped_{false};
  std::jthread task_;  // last: started once everything else is in place
};

}  // namespace exporter
