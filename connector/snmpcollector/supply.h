// Supply: one decoded consumable of one device. A plain value, copied freely.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace snmpcollector {

struct Supply {
  int64_t oidSupplyIndex = 0;    // 1-based row position in the supplies table
  int64_t oidColorantIndex = 0;  // the row's colorant index; 0 without colorant
  std::string Type;
  std::string Colorant;
  std::string Description;
  int64_t Capacity = 0;
  int64_t Level = 0;
  std::string Class;
  std::string PartNo;
  std::string Serial;
  std::string Manufacturer;
  std::string InstallTime;
  int64_t PagesRemaining = 0;
  std::optional<std::map<std::string, std::string>> Vendor;
};

// The value -4 marks a supply number that was not obtained; -5 a vendor
// count whose read failed.
inline constexpr int64_t kNotObtained = -4;
inline constexpr int64_t kVendorReadFailed = -5;

}  // namespace snmpcollector
