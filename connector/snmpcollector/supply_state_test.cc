/*
 * Table-driven checks of SupplyPercent, ClassifySupply and MakeSupplyReading. The first test sets
 * capacity, level and class per case under default thresholds. Its cases cover the ordinary range,
 * containers that fill up, unclamped values and the printer's special negative values. The second
 * test varies the thresholds at capacity 100 so that the percentage equals the level. States are
 * compared as their names, so a mismatch prints readable text.
 */
#include "connector/snmpcollector/supply_state.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace snmpcollector {
namespace {

TEST(SupplyState, PercentAndState) {
  struct Case {
    int64_t capacity;
    int64_t level;
    std::string klass;
    std::optional<double> percent;
    SupplyState state;
  };
  // Default thresholds; the cases at 21/20 and 11/10 pin where their low and critical bounds fall.
  const SupplyThresholds defaults;
  // Traces: 3 of 4 gives 3/4×100 = 75; filled 120 of 100 gives (100−120)/100×100 = −20, which is
  // empty; capacity −2 with level 0 has no percentage, and is empty for a consumed supply but
  // unknown for a filled one.
  const std::vector<Case> cases = {
      {100, 80, "consumed", 80, SupplyState::kOk},
      {100, 21, "consumed", 21, SupplyState::kOk},
      {100, 20, "consumed", 20, SupplyState::kLow},  // at the threshold
      {100, 11, "consumed", 11, SupplyState::kLow},
      {100, 10, "consumed", 10, SupplyState::kCritical},
      {100, 1, "consumed", 1, SupplyState::kCritical},
      {100, 0, "consumed", 0, SupplyState::kEmpty},
      {6000, 4380, "consumed", 73, SupplyState::kOk},
      {4, 3, "other", 75, SupplyState::kOk},
      {100, 130, "consumed", 130, SupplyState::kOk},  // not clamped
      // A container that fills up: the share still free.
      {100, 30, "filled", 70, SupplyState::kOk},
      {100, 85, "filled", 15, SupplyState::kLow},
      {100, 95, "filled", 5, SupplyState::kCritical},
      {100, 100, "filled", 0, SupplyState::kEmpty},
      {100, 120, "filled", -20, SupplyState::kEmpty},
      {100, 0, "filled", 100, SupplyState::kOk},
      // The printer's special values, where the report prints raw numbers.
      {100, -1, "consumed", std::nullopt, SupplyState::kUnlimited},
      {-1, 50, "consumed", std::nullopt, SupplyState::kUnlimited},
      {-1, -1, "filled", std::nullopt, SupplyState::kUnlimited},
      {100, -3, "consumed", std::nullopt, SupplyState::kSomeRemaining},
      {-2, -3, "consumed", std::nullopt, SupplyState::kSomeRemaining},
      {100, -2, "consumed", std::nullopt, SupplyState::kUnknown},
      {100, kNotObtained, "consumed", std::nullopt, SupplyState::kUnknown},
      {-2, 100, "consumed", std::nullopt, SupplyState::kUnknown},
      {0, 5, "consumed", std::nullopt, SupplyState::kUnknown},
      {-2, 0, "consumed", std::nullopt, SupplyState::kEmpty},
      {-2, 0, "filled", std::nullopt, SupplyState::kUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << " level " << c.level << " " << c.klass);
    Supply supply;
    supply.Capacity = c.capacity;
    supply.Level = c.level;
    supply.Class = c.klass;
    // Percent is compared with exact double equality, so each expected value must come out exactly
    // as SupplyPercent computes it.
    EXPECT_EQ(SupplyPercent(supply), c.percent);
    // supply is copied into the call, so the last check can confirm the reading holds the same
    // supply, unchanged.
    SupplyReading reading = MakeSupplyReading(supply, defaults);
    EXPECT_EQ(reading.percent, c.percent);
    EXPECT_EQ(SupplyStateName(reading.state), std::string(SupplyStateName(c.state)));
    EXPECT_EQ(reading.supply, supply);
  }
}

TEST(SupplyState, Thresholds) {
  struct Case {
    SupplyThresholds thresholds;
    int64_t level;
    SupplyState state;
  };
  // Thresholds are {low, critical}. {0,0} leaves level 1 ok and level 0 empty, because the empty
  // check comes before critical; {50,50} shows critical wins when both bounds are equal.
  const std::vector<Case> cases = {
      {{30, 5}, 30, SupplyState::kLow},
      {{30, 5}, 31, SupplyState::kOk},
      {{30, 5}, 6, SupplyState::kLow},
      {{30, 5}, 5, SupplyState::kCritical},
      {{0, 0}, 1, SupplyState::kOk},
      {{0, 0}, 0, SupplyState::kEmpty},
      {{50, 50}, 50, SupplyState::kCritical},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "low " << c.thresholds.low << " critical " << c.thresholds.critical
                                    << " level " << c.level);
    Supply supply;
    // Capacity 100 makes each level read directly as its percentage.
    supply.Capacity = 100;
    supply.Level = c.level;
    supply.Class = "consumed";
    EXPECT_EQ(SupplyStateName(ClassifySupply(supply, c.thresholds)), std::string(SupplyStateName(c.state)));
  }
}

}  // namespace
}  // namespace snmpcollector
