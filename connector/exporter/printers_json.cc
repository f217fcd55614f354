/*
 * Builds the printers API JSON from TargetStatus values with ordered_json, so keys come out in the
 * order they are set. printerJson maps one status, and RenderPrinterJson and RenderPrintersJson
 * dump either one object or an array of them with the same dump settings.
 */
#include "connector/exporter/printers_json.h"

#include <nlohmann/json.hpp>

#include "connector/exporter/reading_json.h"
#include "utils/timeutils/timeutils.h"

namespace exporter {

namespace {

nlohmann::ordered_json printerJson(const TargetStatus& printer) {
  nlohmann::ordered_json json;
  json["target"] = printer.target;
  // Starting from an empty object makes a printer without labels show {} rather than null.
  nlohmann::ordered_json labels = nlohmann::ordered_json::object();
  for (const auto& [name, value] : printer.labels) labels[name] = value;
  json["labels"] = labels;
  json["up"] = printer.up;
  json["error"] = printer.error;
  json["reading"] = printer.reading ? ReadingJson(*printer.reading) : nlohmann::ordered_json(nullptr);
  // supplyEvents is always present, as [] when there is no history.
  nlohmann::ordered_json history = nlohmann::ordered_json::array();
  for (const auto& [index, supply] : printer.history) {
    nlohmann::ordered_json entry;
    entry["index"] = index;
    entry["changes"] = supply.changes;
    entry["replacements"] = supply.replacements;
    // lastReplaced is left out, not set to null, when the supply has no replacement time.
    if (supply.lastReplaced) entry["lastReplaced"] = timeutils::FormatISOTime(*supply.lastReplaced);
    history.push_back(entry);
  }
  json["supplyEvents"] = history;
  // Unlike supplyEvents, supplyOutlook appears only when the outlook was filled.
  if (!printer.outlook.empty()) {
    nlohmann::ordered_json outlook = nlohmann::ordered_json::array();
    for (const auto& [index, supply] : printer.outlook) {
      // index is set first, and OutlookJson's fields are merged in after it.
      nlohmann::ordered_json entry{{"index", index}};
      entry.update(OutlookJson(supply));
      outlook.push_back(entry);
    }
    json["supplyOutlook"] = outlook;
  }
  return json;
}

std::string dump(const nlohmann::ordered_json& json) {
  // Compact output with indent -1 and ASCII not forced; bytes that are not valid UTF-8 are
  // replaced rather than making dump throw.
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string RenderPrinterJson(const TargetStatus& printer) { return dump(printerJson(printer)); }

std::string RenderPrintersJson(const std::vector<TargetStatus>& printers) {
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  for (const TargetStatus& printer : printers) json.push_back(printerJson(printer));
  return dump(json);
}

}  // namespace exporter
