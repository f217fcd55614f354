// The percentage and state of each supply of a sample, as a Reading holds
// them. Pure; any thread.
#pragma once

#include <vector>

#include "connector/snmpcollector/reading.h"
#include "connector/snmpcollector/supply.h"

namespace exporter {

// The report's percentage (absent when the capacity is below 1 or the level
// negative; for a container that fills up, the share still free) and the
// state: unlimited for level -1, some remaining for -3, unknown for other
// negative levels or no usable capacity, else empty at 0 %, critical and low
// at or below their thresholds, ok above.
snmpcollector::SupplyReading ReadSupply(const snmpcollector::Supply& supply,
                                        const snmpcollector::SupplyThresholds& thresholds);

std::vector<snmpcollector::SupplyReading> ReadSupplies(const std::vector<snmpcollector::Supply>& supplies,
                                                       const snmpcollector::SupplyThresholds& thresholds);

}  // namespace exporter
