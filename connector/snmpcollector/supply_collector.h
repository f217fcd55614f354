// SupplyCollector: samples one device's supplies on a timetable in a
// background thread and publishes a SupplyEvent whenever the supplies
// changed or a report period passed since the last event.
//
// The user receives events from EventChan (any thread), stops the collector
// by closing (or sending on) the terminate channel it supplied, or by
// destroying it; a stop ends even a sample in flight, whose result is then
// never published. The user may call
// GetDeviceDefinitionFileName from any thread. Everything else belongs to
// the background thread, which makes every SNMP request after construction.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "connector/snmpcollector/collector_config.h"
#include "connector/snmpcollector/crashlogger.h"
#include "connector/snmpcollector/device_conn.h"
#include "connector/snmpcollector/device_def.h"
#include "connector/snmpcollector/supply_event.h"
#include "connector/snmpcollector/tables/tables.h"
#include "utils/channel/channel.h"
#include "utils/result/result.h"
#include "utils/snmp/snmp.h"
#include "utils/timeutils/timeutils.h"

namespace snmpcollector {

// The stop signal of a collector: closed by its user (or a value sent on it).
using terminateChan = std::shared_ptr<channel::Channel<channel::Empty>>;

// The collector's view of time: the present moment, the wall clock that
// tells work hours, and the wait between two samples. Replaced in tests so
// that periods pass without real waiting.
class collectorClock {
 public:
  virtual ~collectorClock() = default;
  virtual std::chrono::system_clock::time_point Now() = 0;
  // Now() on the wall clock by which work hours are judged; the host's local
  // time zone unless replaced.
  virtual timeutils::ZonedTime ZonedNow() { return timeutils::InLocalZone(Now()); }
  // Waits for period, or until terminate yields a value or is closed, or a
  // stop is requested. Returns true when the period passed.
  virtual bool Wait(std::chrono::nanoseconds period, channel::Channel<channel::Empty>& terminate,
                    std::stop_token stop) = 0;
};

// The host's clock, waiting for real.
std::shared_ptr<collectorClock> systemCollectorClock();

class SupplyCollector {
 public:
  // Where the collector publishes. A send waits until the event is taken; the
  // collector closes the channel when it stops on the terminate signal.
  channel::Channel<SupplyEvent> EventChan;

  // The Name of the matched device definition.
  const std::string& GetDeviceDefinitionFileName() const { return deviceDefName_; }

  // Stops the background thread and waits for it: a sample in flight is
  // given up within about snmp::kInterruptTick, whatever the device does.
  ~SupplyCollector();

  SupplyCollector(const SupplyCollector&) = delete;
  SupplyCollector& operator=(const SupplyCollector&) = delete;

 private:
  friend result::Result<std::unique_ptr<SupplyCollector>> newSupplyCollectorWithClock(
      DeviceConn conn, SupplyCollectorConfig& config, std::shared_ptr<crashLogger> crashlogger,
      terminateChan terminate, std::shared_ptr<collectorClock> clock);

  SupplyCollector(SupplyCollectorConfig& config, terminateChan terminate, tables::TableDefs table_defs,
                  snmp::SnmpClient client, EnhanceSuppliesFn enhance, std::string device_def_name,
                  std::shared_ptr<crashLogger> crashlogger, DeviceConn conn, std::shared_ptr<collectorClock> clock);

  // The background thread: samples, publishes and waits until the terminate
  // signal or a stop, then hands its end to the crash logger.
  void run(std::stop_token stop);
  void loop(std::stop_token stop);
  // What the collector's SNMP requests ask whether to give up: a stop, or
  // the terminate channel closed or sent on (which then counts as a stop).
  snmp::Interrupt stopCheck() const;
  // One sample: fetch, extract, decode, enhance, stamp.
  result::Result<SupplyEvent> checkSupply();
  // Replaces the session after a failed sample; keeps it if that fails.
  void resetSnmpClient();

  bool isActive() const { return snmpcollector::isActive(config_); }
  std::chrono::nanoseconds samplePeriod() const { return snmpcollector::samplePeriod(config_); }
  std::chrono::nanoseconds reportPeriod() const { return snmpcollector::reportPeriod(config_); }
  std::chrono::nanoseconds reportPeriodPerturbation() { return snmpcollector::reportPeriodPerturbation(config_); }

  SupplyCollectorConfig& config_;
  terminateChan terminate_;
  tables::TableDefs tableDefs_;
  snmp::SnmpClient snmp_;
  EnhanceSuppliesFn enhanceSuppliesFunc_;
  std::string deviceDefName_;
  std::shared_ptr<crashLogger> crashlogger_;
  DeviceConn conn_;
  std::shared_ptr<collectorClock> clock_;
  tables::FetchState fetchState_;  // what samples learnt of the device's GetBulk answers
  // Requested by the destructor, and by the terminate signal during a sample.
  std::stop_source stop_;
  std::jthread task_;  // last: started once everything else is in place
};

// Validates config, opens a session to the device, identifies it, builds
// the supplies and colorant table definitions and starts the background
// thread. Blocks for the SNMP requests of the connection and the
// identification. Fails, without leaving anything running, with the error of
// the step that failed, or "There was no suitable definition" for a device
// without the Printer MIB.
//
// config must outlive the collector and must not be touched while it runs.
// terminate may be null: the collector then runs until it is destroyed. A
// null crashlogger means a BaseCrashLogger.
result::Result<std::unique_ptr<SupplyCollector>> NewSupplyCollector(DeviceConn conn, SupplyCollectorConfig& config,
                                                                    std::shared_ptr<crashLogger> crashlogger,
                                                                    terminateChan terminate);

// NewSupplyCollector on a given clock, which also judges work hours unless
// config.getTimeNow is set.
result::Result<std::unique_ptr<SupplyCollector>> newSupplyCollectorWithClock(
    DeviceConn conn, SupplyCollectorConfig& config, std::shared_ptr<crashLogger> crashlogger, terminateChan terminate,
    std::shared_ptr<collectorClock> clock);

}  // namespace snmpcollector
