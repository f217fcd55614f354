/*
 * Compares two lists of supplies by row index and describes each difference as one text for the
 * log. CompareSupplies matches rows through a map and diffs eight fields with the differ
 * overloads. For a changed row it asks wasReplaced whether the supply was swapped. Rows still left
 * in the map at the end are reported as removed.
 */
#include "connector/exporter/supply_changes.h"

#include <map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "utils/utf8/utf8.h"

namespace exporter {

namespace {

using snmpcollector::Supply;

std::string name(const Supply& supply) {
  return fmt::format("{} ({})", utf8::Quote(supply.Description, utf8::NonAscii::kKeepCharacters),
                     supply.oidSupplyIndex);
}

// What is left of the supply in its own units; for a container that fills
// up, the space still free.
int64_t remaining(const Supply& supply) {
  // Example: a filled waste box of capacity 900 at level 800 has 100 left.
  return supply.Class == "filled" ? supply.Capacity - supply.Level : supply.Level;
}

bool wasReplaced(const Supply& before, const Supply& after) {
  // A capacity below 1 or a negative level means the numbers are not amounts, so only a change
  // between two non-empty serials can count.
  if (after.Capacity < 1 || before.Level < 0 || after.Level < 0 || before.Capacity < 1) {
    // A new part number or serial is a replacement whatever the numbers say.
    return (!after.Serial.empty() && !before.Serial.empty() && after.Serial != before.Serial);
  }
  const int64_t rise = remaining(after) - remaining(before);
  // Example: at capacity 900, level 300 to 601 is a rise of 301, and 903 > 900, so it was
  // replaced; 300 to 600 gives exactly 900, so it was not. For a filled box, 800 to 10 raises the
  // free space from 100 to 890.
  if (rise * 3 > after.Capacity) return true;
  // A serial change counts even when the level barely moved; an empty serial on either side never
  // counts.
  return !after.Serial.empty() && !before.Serial.empty() && after.Serial != before.Serial;
}

void differ(std::vector<std::string>& parts, const char* field, const std::string& a, const std::string& b) {
  if (a == b) return;
  parts.push_back(fmt::format("{} {} -> {}", field, utf8::Quote(a, utf8::NonAscii::kKeepCharacters),
                              utf8::Quote(b, utf8::NonAscii::kKeepCharacters)));
}

void differ(std::vector<std::string>& parts, const char* field, int64_t a, int64_t b) {
  if (a != b) parts.push_back(fmt::format("{} {} -> {}", field, a, b));
}

}  // namespace

std::vector<SupplyChange> CompareSupplies(const std::vector<Supply>& before, const std::vector<Supply>& after) {
  std::map<int64_t, const Supply*> old_rows;
  // Rows are erased from the map as they are matched, so whatever remains at the end has been
  // removed.
  for (const Supply& supply : before) old_rows[supply.oidSupplyIndex] = &supply;
  std::vector<SupplyChange> changes;
  for (const Supply& supply : after) {
    auto found = old_rows.find(supply.oidSupplyIndex);
    if (found == old_rows.end()) {
      changes.push_back({supply.oidSupplyIndex, false, name(supply) + " added"});
      continue;
    }
    const Supply& old = *found->second;
    old_rows.erase(found);
    std::vector<std::string> parts;
    differ(parts, "type", old.Type, supply.Type);
    differ(parts, "colorant", old.Colorant, supply.Colorant);
    differ(parts, "description", old.Description, supply.Description);
    differ(parts, "class", old.Class, supply.Class);
    differ(parts, "capacity", old.Capacity, supply.Capacity);
    differ(parts, "level", old.Level, supply.Level);
    differ(parts, "part number", old.PartNo, supply.PartNo);
    differ(parts, "serial", old.Serial, supply.Serial);
    // A row with no differing field produces no change, and only rows that changed are checked for
    // replacement.
    if (parts.empty()) continue;
    const bool replaced = wasReplaced(old, supply);
    changes.push_back({supply.oidSupplyIndex, replaced,
                       fmt::format("{}{}: {}", name(supply), replaced ? " replaced" : "", fmt::join(parts, ", "))});
  }
  // Walks before rather than the map, so removed supplies keep before's order instead of index
  // order.
  for (const Supply& supply : before) {
    if (old_rows.count(supply.oidSupplyIndex)) {
      changes.push_back({supply.oidSupplyIndex, false, name(supply) + " removed"});
    }
  }
  return changes;
}

}  // namespace exporter
