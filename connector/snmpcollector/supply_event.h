// SupplyEvent: one publication of the supply collector, the supplies of one
// sample with the time the sample finished. A plain value; once taken from
// the collector's channel it belongs to the receiver.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "connector/snmpcollector/supply.h"

namespace snmpcollector {

struct SupplyEvent {
  std::vector<Supply> Supplies;  // in table order
  std::string Time;              // FormatISOTime of the sample's end, UTC

  // Whether other is present and holds the same supplies, field by field
  // and in the same order; Time is not compared.
  bool equal(const std::optional<SupplyEvent>& other) const;
};

// The JSON form: {"supplies":[...],"time":"..."}, each supply in its own
// JSON form.
void to_json(nlohmann::ordered_json& json, const SupplyEvent& event);

// The JSON form as compact text; bytes that are not valid UTF-8 become U+FFFD.
std::string MarshalJSON(const SupplyEvent& event);

}  // namespace snmpcollector
