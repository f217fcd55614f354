// The page counters and device information of one device, read in one go:
// every table a reported counter selects from is walked once (only the
// columns the counters read), every scalar any of them references is asked
// for with Get, at most snmp::kMaxOidsPerRequest OIDs a request, together
// with the information OIDs of the definition and prtMarkerLifeCount.
//
// Free of state; the functions make their SNMP requests on the caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "connector/snmpcollector/counters.h"
#include "connector/snmpcollector/device_def.h"
#include "connector/snmpcollector/reading.h"
#include "connector/snmpcollector/tables/tables.h"
#include "utils/result/result.h"
#include "utils/snmp/snmp.h"

namespace snmpcollector {

// prtMarkerLifeCount of the first marker of the first printer.
inline constexpr char kPrtMarkerLifeCount[] = ".1.3.6.1.2.1.43.10.2.1.4.1.1";

// One counter as the definition holds it.
struct CounterEntry {
  std::string group;  // "TotalOutput", "Print", "Copy", "Scan", "FaxSent" or "Device"
  std::string field;  // the group field; empty for a vendor counter
  std::string name;   // the vendor counter's name; empty for a group field
  std::string unit;   // "sheets" for Sheets, "jobs" for Jobs, "pages" for other fields; a vendor counter's Type
  std::string expression;

  bool operator==(const CounterEntry&) const = default;
};

// Every counter of counters: the groups in field order, each with its
// non-empty fields in field order, then its vendor counters in list order;
// then the device-level vendor counters.
std::vector<CounterEntry> ListCounters(const CounterDef& counters);

// What ReadCounters gives.
struct CounterSample {
  DeviceInfo info;
  std::optional<int64_t> markerLifeCount;
  std::vector<CounterReading> counters;
};

// Reads the counters of def whose grounding is not 'N', its information and
// prtMarkerLifeCount. A counter without a value (see the evaluator's rules)
// is left out; one in pages, sheets, jobs or times is rounded to the nearest
// whole number (halves away from zero). An expression that does not parse
// leaves its counter out and is logged at ERROR. Fails with the error of a
// Get that got no answer, or with the table definitions' error; a table walk
// that fails only leaves its counters out. The tables are fetched as fetch
// says (column by column unless told otherwise).
result::Result<CounterSample> ReadCounters(const snmp::SnmpClient& client, const DeviceDef& def,
                                           const tables::FetchOptions& fetch = {});

// ReadCounters with the grounding of each counter from lookup, called with
// the definition's name, the group and the field or vendor counter name.
using groundingLookup =
    std::function<char(const std::string& definition, const std::string& group, const std::string& counter)>;
result::Result<CounterSample> readCounters(const snmp::SnmpClient& client, const DeviceDef& def,
                                           const groundingLookup& lookup, const tables::FetchOptions& fetch = {});

}  // namespace snmpcollector
