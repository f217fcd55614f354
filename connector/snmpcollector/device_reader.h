// DeviceReader: reads one device again and again, keeping between readings
// only what it learnt of the device — the SNMP version it answers, its
// definition (for as long as its sysDescr stays the same and it keeps
// answering) and how its GetBulk answers went. It holds no socket and no
// thread between readings, so a process can keep thousands of them.
//
// A reading opens a session, asks for sysDescr.0 (which tells that the device
// answers and whether it is still the device identified), identifies the
// device when needed, reads the supplies and, when asked, the counters and
// information, and closes the session. Its requests are made one at a time
// on the caller's thread. One reader is used by one thread at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "connector/snmpcollector/device_conn.h"
#include "connector/snmpcollector/device_def.h"
#include "connector/snmpcollector/reading.h"
#include "connector/snmpcollector/take_reading.h"
#include "connector/snmpcollector/tables/tables.h"
#include "utils/result/result.h"
#include "utils/snmp/session.h"
#include "utils/snmp/snmp.h"

namespace snmpcollector {

class DeviceReader {
 public:
  // options.fetch.state is not used: the reader keeps its own.
  DeviceReader(DeviceConn conn, ReadOptions options);

  // One Reading: the supplies always, the counters, device information and
  // prtMarkerLifeCount when with_counters (otherwise left empty). Its requests
  // ask interrupt whether to give up. Fails with the first error, after which
  // the next reading identifies the device anew.
  result::Result<Reading> Read(const SupplyThresholds& thresholds, bool with_counters, snmp::Interrupt interrupt,
                               const readingClock& now = std::chrono::system_clock::now);

  // The Name of the definition of the last identification; empty before one.
  std::string definitionName() const { return def_ ? def_->Name : std::string(); }

 private:
  // A session on which the device answered sysDescr.0, and that answer.
  struct Opened {
    snmp::SnmpClient client;
    std::string sysDescr;
  };
  result::Result<Opened> open(const snmp::Interrupt& interrupt);

  const DeviceConn conn_;
  ReadOptions options_;
  tables::FetchState fetchState_;
  std::optional<snmp::Version> version_;  // the version the device last answered
  std::shared_ptr<const DeviceDef> def_;  // the identification, while it holds
  std::string identifiedAs_;              // the sysDescr.0 it was made for
};

}  // namespace snmpcollector
