// Taking one Reading of a device: identification, the supplies through the
// collector's own sampling path with their states, then counters and device
// information. Free of state; the SNMP requests are made on the caller's
// thread, one at a time, through the session given.
#pragma once

#include <chrono>
#include <functional>

#include "connector/snmpcollector/device_conn.h"
#include "connector/snmpcollector/device_def.h"
#include "connector/snmpcollector/reading.h"
#include "connector/snmpcollector/tables/tables.h"
#include "utils/result/result.h"
#include "utils/snmp/snmp.h"

namespace snmpcollector {

using readingClock = std::function<std::chrono::system_clock::time_point()>;

// How a reading asks the device. The default is the quick way: the columns
// of each table side by side (GetBulk, or GetNext on SNMPv1; see
// tables::FetchOptions) and the vendor values of all supplies in one Get
// (see batchedEnhanceSupplies). The values are the same either way.
// fetch.state may hold what an earlier reading of the same device learnt.
struct ReadOptions {
  tables::FetchOptions fetch{tables::FetchMode::kBulk, tables::kDefaultMaxRepetitions, nullptr};
  bool batch_vendor_reads = true;
  // false: the supplies alone, the counters and information left empty.
  bool counters = true;
};

// The way every reading was taken before: one walk per column and one Get
// per vendor value.
inline ReadOptions ColumnByColumn() { return {tables::FetchOptions{}, false, true}; }

// A copy of the best definition for the device, with its description texts
// set; "There was no suitable definition" for a device without the Printer
// MIB, or the error of identification.
result::Result<DeviceDef> IdentifyDevice(const snmp::SnmpClient& client);

// One Reading of the device behind client, identified as def: its address is
// client.IP, its time the moment the supplies were read (from now). Fails
// with the error of the supply sample or of ReadCounters. Without options it
// is taken column by column (ColumnByColumn()).
result::Result<Reading> TakeReading(const snmp::SnmpClient& client, const DeviceDef& def,
                                    const SupplyThresholds& thresholds,
                                    const readingClock& now = std::chrono::system_clock::now);
result::Result<Reading> TakeReading(const snmp::SnmpClient& client, const DeviceDef& def,
                                    const SupplyThresholds& thresholds, const ReadOptions& options,
                                    const readingClock& now = std::chrono::system_clock::now);

// Opens the session to conn (as the collector does), identifies the device
// and takes one Reading. Fails with the first error.
result::Result<Reading> ReadDevice(const DeviceConn& conn, const SupplyThresholds& thresholds,
                                   const readingClock& now = std::chrono::system_clock::now);
result::Result<Reading> ReadDevice(const DeviceConn& conn, const SupplyThresholds& thresholds,
                                   const ReadOptions& options,
                                   const readingClock& now = std::chrono::system_clock::now);

}  // namespace snmpcollector
