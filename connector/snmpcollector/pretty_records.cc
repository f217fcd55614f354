/*
 * Turns collector records into pretty::Value trees that show each field under its declared name
 * and each record, list and map under its qualified type name. Small builders wrap numbers,
 * strings, string lists, function fields and vendor lists. OutputGroup gives the three same-shaped
 * counter groups one layout. The public overloads nest these builders: DeviceDef holds CounterDef
 * and InfoDef, and a Supply list holds one record per supply.
 */
#include "connector/snmpcollector/pretty_records.h"

#include <string>
#include <utility>

namespace snmpcollector {

namespace {

using Fields = std::vector<std::pair<std::string, pretty::Value>>;

// Numbers are widened to int64_t, so every integer field prints the same way, negatives included.
pretty::Value Number(int64_t v) { return pretty::Value{v}; }
pretty::Value Text(const std::string& v) { return pretty::Value{v}; }

// Shows only whether the function is set, never what it calls. The nil form carries true, and the
// tests show a default DeviceDef, whose functions are both nil, collapsing to empty braces.
template <typename Fn>
pretty::Value Function(Fn fn) {
  if (fn == nullptr) return pretty::Value{pretty::Raw{"nil", true}};
  return pretty::Value{pretty::Raw{"func(...)", false}};
}

// The list keeps the type "[]string" even though the tests' detail form prints such a list as bare
// braces.
pretty::Value Texts(const std::vector<std::string>& texts) {
  pretty::List list{"[]string", {}};
  for (const auto& text : texts) list.items.push_back(Text(text));
  return pretty::Value{std::move(list)};
}

// Each vendor entry becomes its own record with Name, Type and Expression in that order, so vendor
// lists nest records inside the group.
pretty::Value Vendors(const std::vector<counterDefVendor>& vendors) {
  pretty::List list{"[]snmpcollector.counterDefVendor", {}};
  for (const auto& vendor : vendors) {
    list.items.push_back(pretty::Value{pretty::Record{"snmpcollector.counterDefVendor",
                                                      {{"Name", Text(vendor.Name)},
                                                       {"Type", Text(vendor.Type)},
                                                       {"Expression", Text(vendor.Expression)}}}});
  }
  return pretty::Value{std::move(list)};
}

// The three output groups share their fields but not their type names.
template <typename Group>
pretty::Value OutputGroup(const std::string& type, const Group& group) {
  // Group needs Total, Color, Grayscale, Duplex, Large, Sheets, Jobs and Vendor members; they are
  // printed in this order.
  return pretty::Value{pretty::Record{type,
                                      {{"Total", Text(group.Total)},
                                       {"Color", Text(group.Color)},
                                       {"Grayscale", Text(group.Grayscale)},
                                       {"Duplex", Text(group.Duplex)},
                                       {"Large", Text(group.Large)},
                                       {"Sheets", Text(group.Sheets)},
                                       {"Jobs", Text(group.Jobs)},
                                       {"Vendor", Vendors(group.Vendor)}}}};
}

}  // namespace

// The field order here is the printed order. The Vendor map goes in as a TextMap typed
// "map[string]string", which the one-line form spells out.
pretty::Value PrettyValue(const Supply& supply) {
  return pretty::Value{pretty::Record{"snmpcollector.Supply",
                                      {{"oidSupplyIndex", Number(supply.oidSupplyIndex)},
                                       {"oidColorantIndex", Number(supply.oidColorantIndex)},
                                       {"Type", Text(supply.Type)},
                                       {"Colorant", Text(supply.Colorant)},
                                       {"Description", Text(supply.Description)},
                                       {"Capacity", Number(supply.Capacity)},
                                       {"Level", Number(supply.Level)},
                                       {"Class", Text(supply.Class)},
                                       {"PartNo", Text(supply.PartNo)},
                                       {"Serial", Text(supply.Serial)},
                                       {"Manufacturer", Text(supply.Manufacturer)},
                                       {"InstallTime", Text(supply.InstallTime)},
                                       {"PagesRemaining", Number(supply.PagesRemaining)},
                                       {"Vendor", pretty::Value{pretty::TextMap{"map[string]string", supply.Vendor}}}}}};
}

// Each element reuses the single-Supply overload, so list and record forms stay identical. An
// empty vector gives an empty typed list.
pretty::Value PrettyValue(const std::vector<Supply>& supplies) {
  pretty::List list{"[]snmpcollector.Supply", {}};
  for (const auto& supply : supplies) list.items.push_back(PrettyValue(supply));
  return pretty::Value{std::move(list)};
}

// Scan and FaxSent have fewer fields than the output groups, so they are built inline with their
// own type names instead of through OutputGroup.
pretty::Value PrettyValue(const CounterDef& counters) {
  return pretty::Value{pretty::Record{
      "snmpcollector.CounterDef",
      {{"SNMPTable", Texts(counters.SNMPTable)},
       {"TotalOutput", OutputGroup("snmpcollector.counterDefTotalOutput", counters.TotalOutput)},
       {"Print", OutputGroup("snmpcollector.counterDefPrint", counters.Print)},
       {"Copy", OutputGroup("snmpcollector.counterDefCopy", counters.Copy)},
       {"Scan", pretty::Value{pretty::Record{"snmpcollector.counterDefScan",
                                             {{"Total", Text(counters.Scan.Total)},
                                              {"Color", Text(counters.Scan.Color)},
                                              {"Grayscale", Text(counters.Scan.Grayscale)},
                                              {"Jobs", Text(counters.Scan.Jobs)},
                                              {"Vendor", Vendors(counters.Scan.Vendor)}}}}},
       {"FaxSent", pretty::Value{pretty::Record{"snmpcollector.counterDefFax",
                                                {{"Total", Text(counters.FaxSent.Total)},
                                                 {"Jobs", Text(counters.FaxSent.Jobs)},
                                                 {"Vendor", Vendors(counters.FaxSent.Vendor)}}}}},
       {"Vendor", Vendors(counters.Vendor)}}}};
}

// Every field is shown as text, whether it holds an expression or a bare OID.
pretty::Value PrettyValue(const InfoDef& info) {
  return pretty::Value{pretty::Record{"snmpcollector.InfoDef",
                                      {{"ModelName", Text(info.ModelName)},
                                       {"FirmwareMib", Text(info.FirmwareMib)},
                                       {"MemorySizeKb", Text(info.MemorySizeKb)},
                                       {"SerialNumber", Text(info.SerialNumber)}}}};
}

// Nests the CounterDef and InfoDef overloads, so a change to either appears inside every device
// dump.
pretty::Value PrettyValue(const DeviceDef& def) {
  return pretty::Value{pretty::Record{"snmpcollector.DeviceDef",
                                      {{"Name", Text(def.Name)},
                                       {"Make", Text(def.Make)},
                                       {"Model", Text(def.Model)},
                                       {"Counters", PrettyValue(def.Counters)},
                                       {"Info", PrettyValue(def.Info)},
                                       {"VerifyFunc", Function(def.VerifyFunc)},
                                       {"EnhanceSuppliesFunc", Function(def.EnhanceSuppliesFunc)},
                                       {"sysDescr", Text(def.sysDescr)},
                                       {"hrDeviceDescr", Text(def.hrDeviceDescr)}}}};
}

}  // namespace snmpcollector
