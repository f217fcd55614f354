// SupplyOutlook: what the history says about one supply of one printer —
// when it will be empty, and its current and last cartridges — and how the
// service shows it: members of a printer's JSON, a line of the status page,
// and the days-to-empty gauges of /metrics. Renderers are pure; any thread.
//
// The gauges, labelled like the printer's other supply series:
//   printer_supply_days_to_empty        the most likely days until empty
//   printer_supply_days_to_empty_lower  the range the empty day most likely lies in
//   printer_supply_days_to_empty_upper  (+Inf when the use is too uneven to bound it)
//   printer_supply_last_cartridge_pages pages printed on the cartridge taken out last
//   printer_supply_cartridge_start_timestamp_seconds  when the cartridge in now was put in
// A supply without a forecast has no days-to-empty series.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "connector/forecast/forecast.h"
#include "connector/history/cartridge.h"

namespace exporter {

struct TargetStatus;

struct SupplyOutlook {
  forecast::Forecast forecast;
  std::optional<history::Cartridge> current;   // the cartridge in now
  std::optional<history::Cartridge> previous;  // the one taken out last
};

// {"daysToEmpty": 12.3, "daysToEmptyLower": 10.1, "daysToEmptyUpper": 15.2,
//  "forecast": "in 10 to 15 days" | "no forecast: REASON", "pagesLeft": ...,
//  "cartridgeSince": TIME, "lastReplaced": TIME, "lastCartridgePages": N,
//  "lastCartridgeLeftPercent": P}; members without a value left out.
nlohmann::ordered_json OutlookJson(const SupplyOutlook& outlook);

// "empty in about 12 days", "empty in 10 to 15 days", "empty in 10 days or
// more", or "no forecast: REASON".
std::string ForecastText(const forecast::Forecast& forecast);

// The status page's text for a supply: the forecast and the last
// cartridge's pages, "·"-separated; HTML-escaped.
std::string OutlookHtml(const SupplyOutlook& outlook);

// The gauges above for printers' supplies, appended to the exposition.
std::string RenderOutlookExposition(const std::vector<TargetStatus>& printers);

}  // namespace exporter
