#include "connector/snmpcollector/supply_state.h"

#include <utility>

namespace snmpcollector {

namespace {

// The Printer MIB's special values of capacity and level.
constexpr int64_t kUnrestricted = -1;
constexpr int64_t kSomeRemaining = -3;

}  // namespace

std::optional<double> SupplyPercent(const Supply& supply) {
  if (supply.Capacity < 1 || supply.Level < 0) return std::nullopt;
  const double capacity = static_cast<double>(supply.Capacity);
  const double level = static_cast<double>(supply.Level);
  return supply.Class == "filled" ? (capacity - level) / capacity * 100 : level / capacity * 100;
}

SupplyState ClassifySupply(const Supply& supply, const SupplyThresholds& thresholds) {
  if (supply.Level == kUnrestricted || supply.Capacity == kUnrestricted) return SupplyState::kUnlimited;
  if (supply.Level == kSomeRemaining) return SupplyState::kSomeRemaining;
  const std::optional<double> percent = SupplyPercent(supply);
  if (!percent) {
    // Nothing left of a consumable needs no capacity to be known; an empty
    // waste box without one says nothing of the space left.
    if (supply.Level == 0 && supply.Class != "filled") return SupplyState::kEmpty;
    return SupplyState::kUnknown;
  }
  if (*percent <= 0) return SupplyState::kEmpty;
  if (*percent <= thresholds.critical) return SupplyState::kCritical;
  if (*percent <= thresholds.low) return SupplyState::kLow;
  return SupplyState::kOk;
}

SupplyReading MakeSupplyReading(Supply supply, const SupplyThresholds& thresholds) {
  SupplyReading reading;
  reading.percent = SupplyPercent(supply);
  reading.state = ClassifySupply(supply, thresholds);
  reading.supply = std::move(supply);
  return reading;
}

}  // namespace snmpcollector
