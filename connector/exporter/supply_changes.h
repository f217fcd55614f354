// The differences between two samples of one printer's supplies, in words
// for the log, with replacements told apart: a supply whose remaining amount
// (the level, or for a container that fills up the space still free) rose by
// more than a third of its capacity was replaced. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "connector/snmpcollector/supply.h"

namespace exporter {

struct SupplyChange {
  int64_t index = 0;   // oidSupplyIndex of the supply
  bool replaced = false;
  std::string text;    // "Black Toner (1): level 4380 -> 4200", "... added", "... removed"

  bool operator==(const SupplyChange&) const = default;
};

// The changes from before to after, supplies matched by their row index, in
// the order of after followed by those removed. Fields compared: type,
// colorant, description, class, capacity, level, part number and serial.
std::vector<SupplyChange> CompareSupplies(const std::vector<snmpcollector::Supply>& before,
                                          const std::vector<snmpcollector::Supply>& after);

}  // namespace exporter
