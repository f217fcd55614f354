/*
 * Turns a supply's raw level and capacity into a percentage and a state, either for one supply or
 * for a whole list in order.
 */
#include "connector/exporter/supply_readings.h"

namespace exporter {

using snmpcollector::Supply;
using snmpcollector::SupplyReading;
using snmpcollector::SupplyState;

SupplyReading ReadSupply(const Supply& supply, const snmpcollector::SupplyThresholds& thresholds) {
  SupplyReading reading{supply, std::nullopt, SupplyState::kUnknown};
  // The special negative levels are checked before the capacity. Level -3 therefore gives some
  // remaining even when the capacity itself is negative.
  if (supply.Level == -1) {
    reading.state = SupplyState::kUnlimited;
    return reading;
  }
  if (supply.Level == -3) {
    reading.state = SupplyState::kSomeRemaining;
    return reading;
  }
  // Any other negative level, or a capacity below 1, leaves the percentage absent and the state
  // unknown. This also keeps the division below from seeing zero.
  if (supply.Capacity < 1 || supply.Level < 0) return reading;
  const double capacity = static_cast<double>(supply.Capacity);
  const double level = static_cast<double>(supply.Level);
  // Only the exact class "filled" is inverted to the share still free. For example, capacity 1000
  // and level 900 give 10 %.
  const double percent = supply.Class == "filled" ? (capacity - level) / capacity * 100 : level / capacity * 100;
  reading.percent = percent;
  // Empty is checked first, and the thresholds are inclusive. With low at 20, a reading of 20 % is
  // low while 20.1 % is ok.
  if (percent <= 0) {
    reading.state = SupplyState::kEmpty;
  } else if (percent <= thresholds.critical) {
    reading.state = SupplyState::kCritical;
  } else if (percent <= thresholds.low) {
    reading.state = SupplyState::kLow;
  } else {
    reading.state = SupplyState::kOk;
  }
  return reading;
}

std::vector<SupplyReading> ReadSupplies(const std::vector<Supply>& supplies,
                                        const snmpcollector::SupplyThresholds& thresholds) {
  std::vector<SupplyReading> readings;
  // Builds one reading per supply, in the input order.
  readings.reserve(supplies.size());
  for (const Supply& supply : supplies) readings.push_back(ReadSupply(supply, thresholds));
  return readings;
}

}  // namespace exporter
