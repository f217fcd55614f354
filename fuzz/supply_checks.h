// Properties every decoded supply list has, whatever the device answered.
// Each check ends the process with a message naming the broken property.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "connector/snmpcollector/supply.h"
#include "connector/snmpcollector/supply_tables.h"

namespace fuzz_support {

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "broken property: %s\n", what);
  std::abort();
}

inline bool Printable(const std::string& text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

inline bool OneOf(const std::string& text, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (text == name) return true;
  }
  return false;
}

// The decoded supplies of data: one per type code, in row order.
inline void CheckDecoded(const snmpcollector::supplyAndColorantData& data,
                         const std::vector<snmpcollector::Supply>& supplies) {
  const auto& table = data.supplies;
  if (supplies.size() != table.Type.size()) Fail("one supply per type code");
  for (size_t i = 0; i < supplies.size(); ++i) {
    const snmpcollector::Supply& supply = supplies[i];
    if (supply.oidSupplyIndex != static_cast<int64_t>(i) + 1) Fail("row positions count from 1");
    if (!Printable(supply.Description)) Fail("descriptions are printable ASCII");
    if (!OneOf(supply.Class, {"other", "consumed", "filled"})) Fail("class is a known name");
    if (!OneOf(supply.Colorant, {"black", "cyan", "magenta", "yellow", "red", "other", ""})) {
      Fail("colorant is a known colour");
    }
    const int64_t level = i < table.Level.size() ? table.Level[i] : snmpcollector::kNotObtained;
    if (supply.Level != level) Fail("level as read, or not obtained");
    const int64_t capacity = i < table.MaxCapacity.size() ? table.MaxCapacity[i] : -2;
    if (supply.Capacity != capacity) Fail("capacity as read, or unknown");
  }
}

}  // namespace fuzz_support
