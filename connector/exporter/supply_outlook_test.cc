/*
 * Tests how a supply's outlook is rendered. ForecastText turns a forecast into a phrase.
 * RenderOutlookExposition writes gauges for each supply of a TargetStatus. OutlookJson and
 * OutlookHtml render a single SupplyOutlook. The expected strings fix how days and pages are
 * rounded, how an open upper end is shown, and how a forecast with only a reason appears.
 */
#include "connector/exporter/supply_outlook.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "connector/exporter/target_status.h"

namespace exporter {
namespace {

using Clock = std::chrono::system_clock;

// Marks the forecast available, since only an available forecast renders its days; one left
// unavailable renders "no forecast: " followed by its reason, as the last ForecastText case shows.
forecast::Forecast forecastOf(double days, double lower, double upper, bool narrow) {
  forecast::Forecast f;
  f.available = true;
  f.days = days;
  f.lowerDays = lower;
  f.upperDays = upper;
  f.narrow = narrow;
  return f;
}

// A narrow forecast gives one figure (12.4 becomes "about 12"). A wide one gives a range whose
// lower end is rounded down and upper end up (9.6 to 20.2 becomes "9 to 21"). An infinite upper
// end becomes "or more" after the rounded-down lower end (12.5 becomes "12 days or more").
TEST(SupplyOutlook, ForecastText) {
  forecast::Forecast none;
  none.reason = "not enough history: 1 days of the current cartridge, 3 needed";
  const struct {
    forecast::Forecast forecast;
    std::string expected;
  } cases[] = {
      {forecastOf(12.4, 11.2, 13.9, true), "empty in about 12 days"},
      {forecastOf(12.4, 9.6, 20.2, false), "empty in 9 to 21 days"},
      {forecastOf(30, 12.5, std::numeric_limits<double>::infinity(), false), "empty in 12 days or more"},
      {none, "no forecast: not enough history: 1 days of the current cartridge, 3 needed"},
  };
  for (const auto& c : cases) EXPECT_EQ(ForecastText(c.forecast), c.expected);
}

// Only supply 1 has a forecast and cartridges, so every gauge line in the expected text carries
// index 1. Supply 2, the waste box, has an outlook holding just a reason and produces no gauge.
TEST(SupplyOutlook, GaugesAndJson) {
  TargetStatus printer;
  printer.target = "10.0.0.7";
  printer.labels = {{"site", "north"}};
  printer.reading.emplace();
  snmpcollector::SupplyReading black, waste;
  black.supply.oidSupplyIndex = 1;
  black.supply.Type = "toner";
  black.supply.Description = "Black";
  black.supply.Class = "supplyThatIsConsumed";
  waste.supply.oidSupplyIndex = 2;
  waste.supply.Description = "Waste";
  printer.reading->supplies = {black, waste};
  SupplyOutlook outlook;
  // Days render with one decimal (12.44 as 12.4) and the lower end 10.01 as 10. The infinite upper
  // end appears as +Inf in the gauges and as null in the JSON. pagesLeft 1234.4 renders as 1234.0
  // in the JSON.
  outlook.forecast = forecastOf(12.44, 10.01, std::numeric_limits<double>::infinity(), false);
  outlook.forecast.pagesLeft = 1234.4;
  history::Cartridge current, previous;
  // A fixed start time keeps the start-timestamp gauge and both ISO strings exact. The previous
  // cartridge's removal is set to the same instant, so cartridgeSince and lastReplaced print
  // alike.
  current.started = Clock::time_point(std::chrono::seconds(1797416430));
  previous.removed = current.started;
  previous.pagesPrinted = 4100;
  previous.percentAtRemoval = 2;
  outlook.current = current;
  outlook.previous = previous;
  printer.outlook[1] = outlook;
  printer.outlook[2].forecast.reason = "the printer reports no level for this supply";

  const std::string labels =
      R"({target="10.0.0.7",site="north",index="1",type="toner",colorant="",description="Black",class="supplyThatIsConsumed"})";
  // The labels are the target, then the configured labels, then the supply's index, type,
  // colorant, description and class. An empty colorant is still written.
  EXPECT_EQ(RenderOutlookExposition({printer}),
            "# HELP printer_supply_days_to_empty Most likely days until the supply is empty, from its history.\n"
            "# TYPE printer_supply_days_to_empty gauge\n"
            "printer_supply_days_to_empty" + labels + " 12.4\n"
            "# HELP printer_supply_days_to_empty_lower Lower end of the range of days until the supply is empty.\n"
            "# TYPE printer_supply_days_to_empty_lower gauge\n"
            "printer_supply_days_to_empty_lower" + labels + " 10\n"
            "# HELP printer_supply_days_to_empty_upper Upper end of the range of days until the supply is empty.\n"
            "# TYPE printer_supply_days_to_empty_upper gauge\n"
            "printer_supply_days_to_empty_upper" + labels + " +Inf\n"
            "# HELP printer_supply_last_cartridge_pages Pages printed on the cartridge of the supply taken out last.\n"
            "# TYPE printer_supply_last_cartridge_pages gauge\n"
            "printer_supply_last_cartridge_pages" + labels + " 4100\n"
            "# HELP printer_supply_cartridge_start_timestamp_seconds When the cartridge of the supply in now was first seen or put in.\n"
            "# TYPE printer_supply_cartridge_start_timestamp_seconds gauge\n"
            "printer_supply_cartridge_start_timestamp_seconds" + labels + " 1797416430\n");
  EXPECT_EQ(OutlookJson(outlook).dump(),
            R"({"daysToEmpty":12.4,"daysToEmptyLower":10.0,"daysToEmptyUpper":null,"pagesLeft":1234.0,)"
            R"("forecast":"empty in 10 days or more","cartridgeSince":"2026-12-16T10:20:30Z",)"
            R"("lastReplaced":"2026-12-16T10:20:30Z","lastCartridgePages":4100.0,"lastCartridgeLeftPercent":2.0})");
  // With no forecast and no cartridges, the JSON holds only the forecast phrase.
  EXPECT_EQ(OutlookJson(printer.outlook[2]).dump(),
            R"({"forecast":"no forecast: the printer reports no level for this supply"})");
  // The HTML joins the forecast phrase and the last cartridge's pages with a middle dot.
  EXPECT_EQ(OutlookHtml(outlook), "empty in 10 days or more · last cartridge 4100 pages");
}

}  // namespace
}  // namespace exporter
