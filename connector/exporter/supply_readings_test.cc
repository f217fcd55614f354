/*
 * Checks ReadSupply's percentage and state for consumed and filled supplies, at and just past each
 * threshold, and for the special negative levels. Low is 20 % and critical is 10 %.
 */
#include "connector/exporter/supply_readings.h"

#include <gtest/gtest.h>

namespace exporter {
namespace {

using snmpcollector::SupplyState;

TEST(SupplyReadings, PercentageAndState) {
  struct Case {
    const char* cls;
    int64_t capacity, level;
    std::optional<double> percent;
    SupplyState state;
  };
  // Each row gives class, capacity, level, the expected percentage and the expected state. For
  // example, 4380 of 6000 is 73 %, well above low, so ok. A level of 1000 of 1000 in a filled
  // container is 0 % free, so empty.
  const Case cases[] = {
      {"consumed", 6000, 4380, 73.0, SupplyState::kOk},
      {"consumed", 1000, 200, 20.0, SupplyState::kLow},        // at the low threshold
      {"consumed", 1000, 201, 20.1, SupplyState::kOk},
      {"consumed", 1000, 100, 10.0, SupplyState::kCritical},   // at the critical threshold
      {"consumed", 1000, 0, 0.0, SupplyState::kEmpty},
      {"filled", 1000, 900, 10.0, SupplyState::kCritical},     // a waste box nearly full
      {"filled", 1000, 1000, 0.0, SupplyState::kEmpty},
      {"consumed", -2, -3, std::nullopt, SupplyState::kSomeRemaining},
      {"consumed", 1000, -3, std::nullopt, SupplyState::kSomeRemaining},
      {"consumed", 1000, -1, std::nullopt, SupplyState::kUnlimited},
      {"consumed", 1000, -2, std::nullopt, SupplyState::kUnknown},
      {"consumed", 0, 50, std::nullopt, SupplyState::kUnknown},
      {"consumed", 1000, -4, std::nullopt, SupplyState::kUnknown},
  };
  for (const Case& c : cases) {
    snmpcollector::Supply supply;
    supply.Class = c.cls;
    supply.Capacity = c.capacity;
    supply.Level = c.level;
    // The thresholds are given as {low, critical}, the same order Target::Read uses.
    snmpcollector::SupplyReading reading = ReadSupply(supply, {20, 10});
    // The percentage is compared as an optional, so the cases that expect none fail if any value
    // is set. The streamed fields identify the failing row.
    EXPECT_EQ(reading.percent, c.percent) << c.cls << " " << c.capacity << " " << c.level;
    EXPECT_EQ(reading.state, c.state) << c.cls << " " << c.capacity << " " << c.level;
  }
}

}  // namespace
}  // namespace exporter
