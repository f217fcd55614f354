/*
 * Table-driven checks of CompareSupplies. Each case compares one row before and after, then checks
 * whether a change is reported, whether it counts as a replacement, and its exact text. A second
 * test checks added and removed rows and their order. make fixes the description to "Toner", so
 * every text starts with that quoted name and the index.
 */
#include "connector/exporter/supply_changes.h"

#include <gtest/gtest.h>

namespace exporter {
namespace {

using snmpcollector::Supply;

Supply make(int64_t index, const char* cls, int64_t capacity, int64_t level, const char* serial = "") {
  Supply s;
  s.oidSupplyIndex = index;
  s.Description = "Toner";
  s.Class = cls;
  s.Capacity = capacity;
  s.Level = level;
  s.Serial = serial;
  return s;
}

TEST(SupplyChanges, LevelChangesAndReplacements) {
  struct Case {
    const char* name;
    Supply before, after;
    bool changed, replaced;
    const char* text;
  };
  // The third cases sit on the boundary: 300 to 600 at capacity 900 rises by exactly a third and
  // is no replacement, while 601 is. The negative capacity and levels are not amounts, so in those
  // cases only the serial decides.
  const Case cases[] = {
      {"same", make(1, "consumed", 900, 300), make(1, "consumed", 900, 300), false, false, ""},
      {"used", make(1, "consumed", 900, 300), make(1, "consumed", 900, 280), true, false,
       "\"Toner\" (1): level 300 -> 280"},
      {"rise of exactly a third", make(1, "consumed", 900, 300), make(1, "consumed", 900, 600), true, false,
       "\"Toner\" (1): level 300 -> 600"},
      {"rise above a third", make(1, "consumed", 900, 300), make(1, "consumed", 900, 601), true, true,
       "\"Toner\" (1) replaced: level 300 -> 601"},
      {"waste box emptied", make(2, "filled", 900, 800), make(2, "filled", 900, 10), true, true,
       "\"Toner\" (2) replaced: level 800 -> 10"},
      {"waste box filling", make(2, "filled", 900, 100), make(2, "filled", 900, 800), true, false,
       "\"Toner\" (2): level 100 -> 800"},
      {"new serial, no numbers", make(1, "consumed", -2, -3, "A1"), make(1, "consumed", -2, -3, "B2"), true, true,
       "\"Toner\" (1) replaced: serial \"A1\" -> \"B2\""},
      {"some remaining to a number", make(1, "consumed", -2, -3), make(1, "consumed", 900, 900), true, false,
       "\"Toner\" (1): capacity -2 -> 900, level -3 -> 900"},
  };
  for (const Case& c : cases) {
    std::vector<SupplyChange> changes = CompareSupplies({c.before}, {c.after});
    // ASSERT ends the case before changes[0] is read when nothing was reported.
    ASSERT_EQ(changes.size(), c.changed ? 1u : 0u) << c.name;
    if (!c.changed) continue;
    EXPECT_EQ(changes[0], (SupplyChange{c.after.oidSupplyIndex, c.replaced, c.text})) << c.name;
  }
}

TEST(SupplyChanges, SuppliesAddedAndRemoved) {
  // Row 2 is equal in both lists and yields nothing; row 3 is added and comes first because after
  // is walked first, then row 1 is reported as removed.
  std::vector<SupplyChange> changes =
      CompareSupplies({make(1, "consumed", 9, 9), make(2, "consumed", 9, 9)}, {make(2, "consumed", 9, 9), make(3, "consumed", 9, 9)});
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0], (SupplyChange{3, false, "\"Toner\" (3) added"}));
  EXPECT_EQ(changes[1], (SupplyChange{1, false, "\"Toner\" (1) removed"}));
}

}  // namespace
}  // namespace exporter
