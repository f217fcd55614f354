// The share of a supply left and its state. The percentage is the one the
// supply report prints; the state adds the printer's special levels and the
// user's thresholds. Pure functions, callable from any thread.
#pragma once

#include <optional>

#include "connector/snmpcollector/reading.h"
#include "connector/snmpcollector/supply.h"

namespace snmpcollector {

// Level / Capacity × 100 in double precision, or for a container that fills
// up (Class "filled") the share still free, (Capacity − Level) / Capacity ×
// 100. Not clamped. Absent when Capacity is below 1 or Level negative, where
// the report prints the raw numbers instead.
std::optional<double> SupplyPercent(const Supply& supply);

// The state of a supply, the first that applies:
//   unlimited      Level or Capacity -1 (the printer sets no limit)
//   someRemaining  Level -3
//   empty          a percentage of 0 or less, or a supply that is used up
//                  (any class but "filled") at Level 0 without a capacity
//   unknown        no percentage
//   critical       a percentage at or below thresholds.critical
//   low            a percentage at or below thresholds.low
//   ok             otherwise
SupplyState ClassifySupply(const Supply& supply, const SupplyThresholds& thresholds);

// The supply with its percentage and state.
SupplyReading MakeSupplyReading(Supply supply, const SupplyThresholds& thresholds);

}  // namespace snmpcollector
