/*
 * Takes one reading of a printer over SNMP. IdentifyDevice picks the best matching device
 * definition. TakeReading fetches the supply tables, turns each supply into a reading against the
 * thresholds, stamps the time and then optionally reads counters and device information.
 * ReadDevice opens the client from the connection and chains the two. Within one reading, the
 * supplies fetch and the counters fetch share one FetchState.
 */
#include "connector/snmpcollector/take_reading.h"

#include <optional>
#include <utility>

#include "connector/snmpcollector/counter_reading.h"
#include "connector/snmpcollector/device_def_hp.h"
#include "connector/snmpcollector/supply_sample.h"
#include "connector/snmpcollector/supply_state.h"
#include "connector/snmpcollector/supply_tables.h"

namespace snmpcollector {

result::Result<DeviceDef> IdentifyDevice(const snmp::SnmpClient& client) {
  result::Result<std::optional<DeviceDef>> def = getBestMatchDevice(client);
  // An identification error passes through unchanged. A successful lookup with no match becomes
  // its own error.
  if (!def) return def.error();
  if (!def->has_value()) return result::Error("There was no suitable definition");
  return std::move(**def);
}

result::Result<Reading> TakeReading(const snmp::SnmpClient& client, const DeviceDef& def,
                                    const SupplyThresholds& thresholds, const readingClock& now) {
  return TakeReading(client, def, thresholds, ColumnByColumn(), now);
}

result::Result<Reading> TakeReading(const snmp::SnmpClient& client, const DeviceDef& def,
                                    const SupplyThresholds& thresholds, const ReadOptions& given,
                                    const readingClock& now) {
  // What the supplies' fetch learns about the device serves the counters'
  // fetch too, even when the caller keeps no state.
  tables::FetchState own;
  ReadOptions options = given;
  // A caller's state is used as is, so what this reading learns stays available for that caller's
  // next reading of the device.
  if (options.fetch.state == nullptr) options.fetch.state = &own;

  // Built once: the definitions are constant text.
  static const result::Result<tables::TableDefs> supply_tables = tables::NewTableDefs(supplyTableDefs());
  if (!supply_tables) return supply_tables.error();

  Reading reading;
  reading.address = client.IP;
  reading.definition = def.Name;
  reading.sysDescr = def.sysDescr;
  reading.hrDeviceDescr = def.hrDeviceDescr;

  result::Result<std::vector<Supply>> supplies = SampleSupplies(
      client, *supply_tables,
      options.batch_vendor_reads ? batchedEnhanceSupplies(def.EnhanceSuppliesFunc) : def.EnhanceSuppliesFunc,
      options.fetch);
  if (!supplies) return supplies.error();
  // The time is taken after the supplies are read and before the counters.
  reading.time = now();
  reading.supplies.reserve(supplies->size());
  for (Supply& supply : *supplies) reading.supplies.push_back(MakeSupplyReading(std::move(supply), thresholds));
  // With counters off, info, markerLifeCount and counters stay at their defaults.
  if (!options.counters) return reading;

  result::Result<CounterSample> counters = ReadCounters(client, def, options.fetch);
  if (!counters) return counters.error();
  reading.info = std::move(counters->info);
  reading.markerLifeCount = counters->markerLifeCount;
  reading.counters = std::move(counters->counters);
  return reading;
}

result::Result<Reading> ReadDevice(const DeviceConn& conn, const SupplyThresholds& thresholds,
                                   const readingClock& now) {
  return ReadDevice(conn, thresholds, ColumnByColumn(), now);
}

result::Result<Reading> ReadDevice(const DeviceConn& conn, const SupplyThresholds& thresholds,
                                   const ReadOptions& options, const readingClock& now) {
  result::Result<snmp::SnmpClient> client = newSnmpClient(conn);
  if (!client) return client.error();
  result::Result<DeviceDef> def = IdentifyDevice(*client);
  if (!def) return def.error();
  return TakeReading(*client, *def, thresholds, options, now);
}

}  // namespace snmpcollector
