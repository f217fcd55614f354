// Target: the service's watch over one configured printer. It holds what the
// service learnt of the printer between readings (see
// snmpcollector::DeviceReader) and no thread or socket of its own: the
// fleet's scheduler calls Read when the target comes due, on one of its
// workers. Every change of the TargetStatus goes through the publish
// function the owner gives, which applies it under the owner's lock.
//
// Readings come on a grid: each target has a phase, a fraction of its sample
// period, and is read when the time since the epoch, modulo the period,
// reaches it. Targets given evenly spread phases keep their readings evenly
// spread whatever the period, work hours or not.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "connector/exporter/config.h"
#include "connector/exporter/target_status.h"
#include "connector/snmpcollector/device_conn.h"
#include "connector/snmpcollector/device_reader.h"
#include "connector/snmpcollector/reading.h"
#include "connector/snmpcollector/supply_collector.h"

namespace exporter {

// The connection parameters of a configured target.
snmpcollector::DeviceConn ConnFor(const TargetConfig& config);

// How targets reach printers and tell time; replaced in tests.
struct TargetEnv {
  // The time of readings and of the timetable, and the work hours.
  std::shared_ptr<snmpcollector::collectorClock> clock;
  // The connection to a target's printer; tests put a fake session in it.
  std::function<snmpcollector::DeviceConn(const TargetConfig&)> connFor = ConnFor;
  // Told of every new reading of a target (new supplies or new counters);
  // called on a scheduler worker under the fleet's lock, so it must not wait.
  // May be null.
  std::function<void(const std::string& host, const snmpcollector::Reading& reading)> onReading;
  // How often the scheduler looks at the clock again while it waits.
  std::chrono::nanoseconds recheck = std::chrono::seconds(1);
};

// Real sessions and the host's clock.
TargetEnv SystemTargetEnv();

// The phase of the n-th target started (from 0): the fractional parts of n
// times the golden ratio fall evenly over [0, 1) for every count of targets,
// so targets started one by one or all at once are read evenly spread.
double SpreadPhase(int64_t n);

// The first time after now at which a reading with the given phase (a
// fraction of period, from 0 to 1) comes due.
std::chrono::system_clock::time_point NextReadingTime(std::chrono::system_clock::time_point now,
                                                      std::chrono::nanoseconds period, double phase);

class Target {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  // Applies an update to this target's status under the owner's lock.
  using Publish = std::function<void(const std::function<void(TargetStatus&)>& update)>;

  Target(TargetConfig config, TargetEnv env, double phase, Publish publish);

  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  // Takes one reading and publishes it, or the failure; returns when the
  // next is due, or nothing once a stop was requested. One thread at a time.
  std::optional<TimePoint> Read();
  // When the first reading is due: within the first part of the period, so
  // that a new target is read soon, its place in it given by the phase.
  TimePoint FirstReadingTime() const;

  // Gives up a reading under way within about snmp::kInterruptTick, without
  // publishing it; Read does nothing more. Any thread.
  void RequestStop() { stop_.request_stop(); }

  const TargetConfig& config() const { return config_; }

 private:
  void markDown(const std::string& error);
  void publishReading(snmpcollector::Reading reading, bool with_counters, std::chrono::duration<double> took);
  // The time between two readings at this hour.
  std::chrono::nanoseconds samplePeriod() const;

  const TargetConfig config_;
  TargetEnv env_;
  const double phase_;
  Publish publish_;
  std::stop_source stop_;
  // What follows belongs to the thread in Read.
  snmpcollector::DeviceReader reader_;
  std::string definition_;  // of the last reading, for the log
  std::string lastError_;   // the error last logged
  std::optional<TimePoint> countersDue_;  // none: with the next reading
};

}  // namespace exporter
