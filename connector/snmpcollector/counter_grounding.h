// How far each page counter of the built-in device definitions is known to
// be right, kept beside the catalogue rather than in its records. The table
// is constant; every function here may be called from any thread.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace snmpcollector {

// G: the expression is fixed by the catalogue; C: vendor MIB and a real
// device agree; M: vendor MIB only; K: real devices only; T: third-party
// sources only; N: nothing found. confirmed: the value has been seen to be
// right on a real device.
struct CounterGrounding {
  char grounding = 'N';
  bool confirmed = false;

  bool operator==(const CounterGrounding&) const = default;
};

// One entry: the definition's name, the group ("TotalOutput", "Print",
// "Copy", "Scan", "FaxSent", or "Device" for device-level vendor counters),
// and the group field ("Total", ...) or the vendor counter's name.
struct CounterGroundingEntry {
  std::string_view definition;
  std::string_view group;
  std::string_view counter;
  CounterGrounding grounding;
};

// The grounding of one counter; nullopt for a counter the table does not know.
std::optional<CounterGrounding> counterGrounding(std::string_view definition, std::string_view group,
                                                 std::string_view fieldOrName);

// Every entry of the table, in catalogue order.
const std::vector<CounterGroundingEntry>& counterGroundingTable();

}  // namespace snmpcollector
