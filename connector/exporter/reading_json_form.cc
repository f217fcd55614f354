/*
 * Builds the reading's JSON form for the printer documents by hand. It has the same top-level
 * members in the same order as ReadingJson, but its own supply and counter objects. "info" is
 * always an object, and the supply and counter arrays are always present, even when empty.
 */
#include "connector/exporter/reading_json_form.h"

#include "connector/snmpcollector/supply.h"
#include "utils/timeutils/timeutils.h"

namespace exporter {

nlohmann::ordered_json ReadingJsonForm(const snmpcollector::Reading& reading) {
  nlohmann::ordered_json json;
  json["address"] = reading.address;
  json["definition"] = reading.definition;
  json["sysDescr"] = reading.sysDescr;
  json["hrDeviceDescr"] = reading.hrDeviceDescr;
  json["time"] = timeutils::FormatISOTime(reading.time);
  nlohmann::ordered_json info = nlohmann::ordered_json::object();
  if (reading.info.model) info["model"] = *reading.info.model;
  if (reading.info.firmware) info["firmware"] = *reading.info.firmware;
  if (reading.info.memoryKiB) info["memoryKiB"] = *reading.info.memoryKiB;
  if (reading.info.serial) info["serial"] = *reading.info.serial;
  json["info"] = info;
  if (reading.markerLifeCount) json["markerLifeCount"] = *reading.markerLifeCount;
  nlohmann::ordered_json supplies = nlohmann::ordered_json::array();
  for (const snmpcollector::SupplyReading& supply : reading.supplies) {
    nlohmann::ordered_json entry;
    to_json(entry, supply.supply);
    // Supplies here also carry "index", and "percent" is left out when absent rather than written
    // as null.
    entry["index"] = supply.supply.oidSupplyIndex;
    entry["class"] = supply.supply.Class;
    if (supply.percent) entry["percent"] = *supply.percent;
    entry["state"] = snmpcollector::SupplyStateName(supply.state);
    supplies.push_back(entry);
  }
  json["supplies"] = supplies;
  nlohmann::ordered_json counters = nlohmann::ordered_json::array();
  for (const snmpcollector::CounterReading& counter : reading.counters) {
    nlohmann::ordered_json entry;
    entry["group"] = counter.group;
    if (!counter.field.empty()) entry["field"] = counter.field;
    if (!counter.name.empty()) entry["name"] = counter.name;
    entry["unit"] = counter.unit;
    // The value goes in as the double it is, with no grounding or confirmed members; the library
    // writes a whole double such as 7342.0 with its fraction.
    entry["value"] = counter.value;
    counters.push_back(entry);
  }
  json["counters"] = counters;
  return json;
}

}  // namespace exporter
