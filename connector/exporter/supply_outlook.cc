/*
 * Turns a supply's SupplyOutlook into four outputs: the forecast sentence, the JSON members, the
 * status page fragment, and the gauge families for all printers. ForecastText feeds both the JSON
 * and the HTML. roundDays is shared by the JSON and the gauges, so both show the same figures.
 */
#include "connector/exporter/supply_outlook.h"

#include <cmath>

#include <fmt/format.h>

#include "connector/exporter/exposition.h"
#include "connector/exporter/status_page.h"
#include "connector/exporter/target_status.h"
#include "utils/timeutils/timeutils.h"

namespace exporter {

namespace {

double unixSeconds(std::chrono::system_clock::time_point t) {
  // Fractional seconds at millisecond precision; for example, 1500 ms after the epoch gives 1.5.
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count()) /
         1000;
}

// Days rounded to what the gauges and the JSON show.
double roundDays(double days) { return std::isinf(days) ? days : std::round(days * 10) / 10; }

}  // namespace

std::string ForecastText(const forecast::Forecast& f) {
  if (!f.available) return "no forecast: " + f.reason;
  // A narrow forecast shows one figure. Otherwise the range is widened outward to whole days: a
  // lower end of 10.4 and an upper end of 15.2 read "10 to 16".
  if (f.narrow) return fmt::format("empty in about {:.0f} days", f.days);
  // An infinite upper end means the range has no bound, so only the lower end is shown.
  if (std::isinf(f.upperDays)) return fmt::format("empty in {:.0f} days or more", std::floor(f.lowerDays));
  return fmt::format("empty in {:.0f} to {:.0f} days", std::floor(f.lowerDays), std::ceil(f.upperDays));
}

nlohmann::ordered_json OutlookJson(const SupplyOutlook& outlook) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  const forecast::Forecast& f = outlook.forecast;
  if (f.available) {
    json["daysToEmpty"] = roundDays(f.days);
    json["daysToEmptyLower"] = roundDays(f.lowerDays);
    // JSON has no infinity, so an unbounded upper end is written as null.
    json["daysToEmptyUpper"] = std::isinf(f.upperDays) ? nlohmann::ordered_json(nullptr)
                                                       : nlohmann::ordered_json(roundDays(f.upperDays));
    if (f.pagesLeft) json["pagesLeft"] = std::round(*f.pagesLeft);
  }
  json["forecast"] = ForecastText(f);
  if (outlook.current) json["cartridgeSince"] = timeutils::FormatISOTime(outlook.current->started);
  // The last cartridge's figures appear only once it has a removal time.
  if (outlook.previous && outlook.previous->removed) {
    json["lastReplaced"] = timeutils::FormatISOTime(*outlook.previous->removed);
    if (outlook.previous->pagesPrinted) json["lastCartridgePages"] = *outlook.previous->pagesPrinted;
    if (outlook.previous->percentAtRemoval) json["lastCartridgeLeftPercent"] = *outlook.previous->percentAtRemoval;
  }
  return json;
}

std::string OutlookHtml(const SupplyOutlook& outlook) {
  // Only the forecast text needs escaping; the page count is a formatted number.
  std::string text = EscapeHtml(ForecastText(outlook.forecast));
  if (outlook.previous && outlook.previous->pagesPrinted) {
    text += fmt::format(" · last cartridge {:.0f} pages", *outlook.previous->pagesPrinted);
  }
  return text;
}

std::string RenderOutlookExposition(const std::vector<TargetStatus>& printers) {
  // Lines are collected per family, so each metric gets a single HELP and TYPE header with all of
  // its series after it.
  struct Family {
    const char* name;
    const char* help;
    std::string lines;
  };
  Family days{"printer_supply_days_to_empty", "Most likely days until the supply is empty, from its history.", {}};
  Family lower{"printer_supply_days_to_empty_lower", "Lower end of the range of days until the supply is empty.", {}};
  Family upper{"printer_supply_days_to_empty_upper", "Upper end of the range of days until the supply is empty.", {}};
  Family pages{"printer_supply_last_cartridge_pages", "Pages printed on the cartridge of the supply taken out last.",
               {}};
  Family since{"printer_supply_cartridge_start_timestamp_seconds",
               "When the cartridge of the supply in now was first seen or put in.", {}};
  for (const TargetStatus& printer : printers) {
    // Printers without a reading, and supplies without an outlook, get no series.
    if (!printer.reading) continue;
    std::string base = fmt::format("target=\"{}\"", EscapeLabelValue(printer.target));
    for (const auto& [name, value] : printer.labels) base += fmt::format(",{}=\"{}\"", name, EscapeLabelValue(value));
    for (const snmpcollector::SupplyReading& supply : printer.reading->supplies) {
      auto found = printer.outlook.find(supply.supply.oidSupplyIndex);
      if (found == printer.outlook.end()) continue;
      const SupplyOutlook& outlook = found->second;
      // The supply labels follow the printer's, with the same names in the same order for every
      // supply.
      const std::string labels =
          fmt::format("{},index=\"{}\",type=\"{}\",colorant=\"{}\",description=\"{}\",class=\"{}\"", base,
                      supply.supply.oidSupplyIndex, EscapeLabelValue(supply.supply.Type),
                      EscapeLabelValue(supply.supply.Colorant), EscapeLabelValue(supply.supply.Description),
                      EscapeLabelValue(supply.supply.Class));
      const auto add = [&labels](Family& family, double value) {
        // The doubled braces print literal braces around the labels.
        family.lines += fmt::format("{}{{{}}} {}\n", family.name, labels, FormatSampleValue(value));
      };
      // The three day gauges appear only together with a forecast, and the upper one may carry an
      // infinite value.
      if (outlook.forecast.available) {
        add(days, roundDays(outlook.forecast.days));
        add(lower, roundDays(outlook.forecast.lowerDays));
        add(upper, roundDays(outlook.forecast.upperDays));
      }
      if (outlook.previous && outlook.previous->pagesPrinted) add(pages, *outlook.previous->pagesPrinted);
      if (outlook.current) add(since, unixSeconds(outlook.current->started));
    }
  }
  std::string out;
  for (const Family* family : {&days, &lower, &upper, &pages, &since}) {
    // A family without samples is left out entirely, header included.
    if (family->lines.empty()) continue;
    out += fmt::format("# HELP {} {}\n# TYPE {} gauge\n{}", family->name, family->help, family->name, family->lines);
  }
  return out;
}

}  // namespace exporter
