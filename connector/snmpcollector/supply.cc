/*
 * Gives Supply its equality, its JSON form and its test-message form. Equality compares every
 * field and treats an absent Vendor map as an empty one. to_json builds an ordered object that
 * MarshalJSON dumps as compact text, and PrintTo renders the value through the pretty-records
 * helpers.
 */
#include "connector/snmpcollector/supply.h"

#include <ostream>

#include <nlohmann/json.hpp>

#include "connector/snmpcollector/pretty_records.h"

namespace snmpcollector {

namespace {

bool sameVendor(const std::optional<std::map<std::string, std::string>>& a,
                const std::optional<std::map<std::string, std::string>>& b) {
  // A shared empty map stands in for an absent side, so an absent map equals {} while an absent
  // map against {{"a","b"}} does not.
  static const std::map<std::string, std::string> kNone;
  return (a ? *a : kNone) == (b ? *b : kNone);
}

}  // namespace

bool operator==(const Supply& a, const Supply& b) {
  return a.oidSupplyIndex == b.oidSupplyIndex && a.oidColorantIndex == b.oidColorantIndex && a.Type == b.Type &&
         a.Colorant == b.Colorant && a.Description == b.Description && a.Capacity == b.Capacity &&
         a.Level == b.Level && a.Class == b.Class && a.PartNo == b.PartNo && a.Serial == b.Serial &&
         a.Manufacturer == b.Manufacturer && a.InstallTime == b.InstallTime &&
         a.PagesRemaining == b.PagesRemaining && sameVendor(a.Vendor, b.Vendor);
}

void to_json(nlohmann::ordered_json& json, const Supply& supply) {
  // Starting from an empty object replaces whatever the json already held instead of merging into
  // it.
  json = nlohmann::ordered_json::object();
  json["type"] = supply.Type;
  json["colorant"] = supply.Colorant;
  json["description"] = supply.Description;
  json["capacity"] = supply.Capacity;
  json["level"] = supply.Level;
  if (!supply.PartNo.empty()) json["partNo"] = supply.PartNo;
  if (!supply.Serial.empty()) json["serial"] = supply.Serial;
  if (!supply.Manufacturer.empty()) json["manufacturer"] = supply.Manufacturer;
  if (!supply.InstallTime.empty()) json["installTime"] = supply.InstallTime;
  if (supply.PagesRemaining != 0) json["pagesRemaining"] = supply.PagesRemaining;
  if (supply.Vendor && !supply.Vendor->empty()) {
    nlohmann::ordered_json vendor = nlohmann::ordered_json::object();
    // The std::map iterates in key order, so vendor members are written sorted by key.
    for (const auto& [key, value] : *supply.Vendor) vendor[key] = value;
    json["vendor"] = std::move(vendor);
  }
}

std::string MarshalJSON(const Supply& supply) {
  nlohmann::ordered_json json = supply;
  // An indent of -1 keeps the text on one line, and false leaves non-ASCII characters unescaped.
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void PrintTo(const Supply& supply, std::ostream* out) { *out << pretty::OneLine(PrettyValue(supply)); }

}  // namespace snmpcollector
