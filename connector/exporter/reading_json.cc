/*
 * Builds the JSON document of a reading member by member in a fixed order, then dumps it as text.
 * ReadingJson calls the supply and counter helpers once for each element of its arrays. Optional
 * members are added only when present, while "info", "supplies" and "counters" are always written,
 * empty when there is nothing to put in them.
 */
#include "connector/exporter/reading_json.h"

#include <cmath>
#include <cstdint>

#include "utils/timeutils/timeutils.h"

namespace exporter {

namespace {

// A whole number as an integer, so that it is written without a fraction.
nlohmann::ordered_json number(double value) {
  // A whole value below 9.0e15 in magnitude lies where every integer is exact as a double, so it
  // becomes an int64: 7342.0 is written as 7342, while 12.5 stays 12.5. NaN fails the trunc test
  // and infinities fail the size test, so both stay doubles.
  if (std::trunc(value) == value && std::fabs(value) < 9.0e15) return static_cast<int64_t>(value);
  return value;
}

}  // namespace

nlohmann::ordered_json SupplyJson(const snmpcollector::SupplyReading& supply) {
  // Starts from the supply's own JSON conversion, so its members come first and class, percent and
  // state follow them.
  nlohmann::ordered_json json = supply.supply;
  json["class"] = supply.supply.Class;
  json["percent"] = supply.percent ? nlohmann::ordered_json(*supply.percent) : nlohmann::ordered_json(nullptr);
  json["state"] = snmpcollector::SupplyStateName(supply.state);
  return json;
}

nlohmann::ordered_json CounterJson(const snmpcollector::CounterReading& counter) {
  nlohmann::ordered_json json;
  json["group"] = counter.group;
  // Field and name are each written only when non-empty.
  if (!counter.field.empty()) json["field"] = counter.field;
  if (!counter.name.empty()) json["name"] = counter.name;
  json["unit"] = counter.unit;
  json["value"] = number(counter.value);
  json["grounding"] = std::string(1, counter.grounding);
  json["confirmed"] = counter.confirmed;
  return json;
}

nlohmann::ordered_json ReadingJson(const snmpcollector::Reading& reading) {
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
  json["info"] = std::move(info);

  if (reading.markerLifeCount) json["markerLifeCount"] = *reading.markerLifeCount;

  nlohmann::ordered_json supplies = nlohmann::ordered_json::array();
  for (const snmpcollector::SupplyReading& supply : reading.supplies) supplies.push_back(SupplyJson(supply));
  json["supplies"] = std::move(supplies);

  nlohmann::ordered_json counters = nlohmann::ordered_json::array();
  for (const snmpcollector::CounterReading& counter : reading.counters) counters.push_back(CounterJson(counter));
  json["counters"] = std::move(counters);
  return json;
}

std::string RenderReadingJson(const snmpcollector::Reading& reading, int indent) {
  // With ensure_ascii off, valid UTF-8 is kept as it is. The replace handler puts U+FFFD for each
  // invalid byte instead of throwing.
  return ReadingJson(reading).dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace exporter
