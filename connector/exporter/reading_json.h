// The JSON form of a Reading: pure functions of the value, shared by every
// place that shows a reading as JSON.
//
//   {"address", "definition", "sysDescr", "hrDeviceDescr", "time" (RFC 3339, UTC),
//    "info": {"model", "firmware", "memoryKiB", "serial"},
//    "markerLifeCount",
//    "supplies": [{the Supply's own JSON members, then "class", "percent", "state"}],
//    "counters": [{"group", "field" or "name", "unit", "value", "grounding", "confirmed"}]}
//
// A member whose value was not obtained is left out, except "percent", which
// is null where the supply report prints raw numbers. Whole numbers are
// written without a fraction. Texts from the device that are not valid UTF-8
// have each bad byte replaced by U+FFFD when the document is dumped.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "connector/snmpcollector/reading.h"

namespace exporter {

// The document as a value, its members in the order above.
nlohmann::ordered_json ReadingJson(const snmpcollector::Reading& reading);

// One counter's object.
nlohmann::ordered_json CounterJson(const snmpcollector::CounterReading& counter);

// One supply's object.
nlohmann::ordered_json SupplyJson(const snmpcollector::SupplyReading& supply);

// The document as text: indented by indent blanks per level, or on one line
// when indent is negative; always valid UTF-8.
std::string RenderReadingJson(const snmpcollector::Reading& reading, int indent = 2);

}  // namespace exporter
