/*
 * Builds the JSON text of a supply event: to_json writes an ordered object, the supplies array
 * before the time, and MarshalJSON dumps that object.
 */
#include "connector/snmpcollector/supply_event.h"

#include <nlohmann/json.hpp>

namespace snmpcollector {

bool SupplyEvent::equal(const std::optional<SupplyEvent>& other) const {
  return other.has_value() && Supplies == other->Supplies;
}

void to_json(nlohmann::ordered_json& json, const SupplyEvent& event) {
  json = nlohmann::ordered_json::object();
  nlohmann::ordered_json supplies = nlohmann::ordered_json::array();
  // Each Supply is converted through its own to_json.
  for (const Supply& supply : event.Supplies) supplies.push_back(supply);
  json["supplies"] = std::move(supplies);
  json["time"] = event.Time;
}

std::string MarshalJSON(const SupplyEvent& event) {
  nlohmann::ordered_json json = event;
  // Indent -1 gives compact output on one line, and ensure_ascii false keeps non-ASCII text as
  // UTF-8 rather than escaping it.
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace snmpcollector
