// Supply: one decoded consumable of one device. A plain value, copied freely.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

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

// Equal in every field, the hidden ones included; an absent Vendor map
// equals an empty one.
bool operator==(const Supply& a, const Supply& b);

// The JSON form: members in field order under "type", "colorant",
// "description", "capacity", "level", "partNo", "serial", "manufacturer",
// "installTime", "pagesRemaining" and "vendor". oidSupplyIndex,
// oidColorantIndex and Class are never written; the last six are left out
// when empty (PagesRemaining when 0, Vendor when absent or without entries).
// Only an ordered_json keeps the member order.
void to_json(nlohmann::ordered_json& json, const Supply& supply);

// The JSON form as compact text; bytes that are not valid UTF-8 become U+FFFD.
std::string MarshalJSON(const Supply& supply);

// The one-line source-like form, for test failure messages.
void PrintTo(const Supply& supply, std::ostream* out);

}  // namespace snmpcollector
