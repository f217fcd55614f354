/*
 * Table-driven checks of the history JSON helpers: which time texts are accepted and how they read
 * back in UTC, how query pairs become a range or an error message, and the exact bytes of one
 * rendered document. Each case is turned into a plain string with FormatISOTime or the error
 * message, so one comparison covers both success and failure.
 */
#include "connector/exporter/history_json.h"

#include <gtest/gtest.h>

#include "utils/timeutils/timeutils.h"

namespace exporter {
namespace {

using Clock = std::chrono::system_clock;

// The cases probe both readers and their limits: lowercase t and z, fractions, signed offsets, a
// day past the month's end, hour 24, a bare dot, an offset without a colon, an exponent, and the
// last second before 2201 on each side.
TEST(HistoryJson, TimeParameters) {
  const struct {
    std::string text;
    std::string expected;  // RFC 3339 in UTC, or "" for refused
  } cases[] = {
      {"2026-12-16T10:20:30Z", "2026-12-16T10:20:30Z"},
      {"2026-12-16t10:20:30z", "2026-12-16T10:20:30Z"},
      {"2026-12-16T10:20:30.25Z", "2026-12-16T10:20:30.25Z"},
      {"2026-12-16T10:20:30+01:30", "2026-12-16T08:50:30Z"},
      {"2026-12-16T00:20:30-02:00", "2026-12-16T02:20:30Z"},
      {"1797416430", "2026-12-16T10:20:30Z"},
      {"1797416430.5", "2026-12-16T10:20:30.5Z"},
      {"0", "1970-01-01T00:00:00Z"},
      {"", ""},
      {"-5", ""},
      {"2026-12-16", ""},
      {"2026-12-16T10:20:30", ""},
      {"2026-02-30T10:20:30Z", ""},
      {"2026-12-16T24:00:00Z", ""},
      {"2026-12-16T10:20:30.Z", ""},
      {"2026-12-16T10:20:30+0100", ""},
      {"17974e5", ""},
      {"now", ""},
      {"7289654399", "2200-12-31T23:59:59Z"},
      {"7289654400", ""},
      {"74347433300.", ""},
      {"2200-01-01T00:00:00Z", "2200-01-01T00:00:00Z"},
      {"2201-01-01T00:00:00Z", ""},
      {"9999-12-31T23:59:59Z", ""},
      {"1969-12-31T23:59:59Z", ""},
  };
  // A refused text maps to "", so one EXPECT_EQ covers both outcomes, and the streamed text names
  // the failing case.
  for (const auto& c : cases) {
    std::optional<Clock::time_point> t = ParseTimeParameter(c.text);
    EXPECT_EQ(t ? timeutils::FormatISOTime(*t) : "", c.expected) << c.text;
  }
}

// now is fixed at 2026-12-16T10:20:30Z so the defaults can be spelled out. An empty query gives
// the 24 hours before now. A from alone keeps to at now. A to alone pulls from back one day.
TEST(HistoryJson, Query) {
  const Clock::time_point now = Clock::time_point(std::chrono::seconds(1797416430));
  const struct {
    std::vector<std::pair<std::string, std::string>> query;
    std::string expected;  // "FROM TO" or the error
  } cases[] = {
      {{}, "2026-12-15T10:20:30Z 2026-12-16T10:20:30Z"},
      {{{"from", "1797400000"}}, "2026-12-16T05:46:40Z 2026-12-16T10:20:30Z"},
      {{{"to", "2026-12-01T00:00:00Z"}}, "2026-11-30T00:00:00Z 2026-12-01T00:00:00Z"},
      {{{"from", "2026-12-02T00:00:00Z"}, {"to", "2026-12-01T00:00:00Z"}}, "from is after to"},
      {{{"from", "yesterday"}}, "from: not a time such as 2026-12-16T10:20:30Z or 1797416430: \"yesterday\""},
      {{{"since", "0"}}, "unknown parameter \"since\""},
  };
  for (const auto& c : cases) {
    result::Result<HistoryRange> range = ParseHistoryQuery(c.query, now);
    EXPECT_EQ(range ? timeutils::FormatISOTime(range->from) + " " + timeutils::FormatISOTime(range->to)
                    : range.error().message(),
              c.expected);
  }
}

TEST(HistoryJson, Document) {
  history::PrinterHistory printer;
  const Clock::time_point t = Clock::time_point(std::chrono::seconds(1797416430));
  history::StoredReading reading;
  reading.time = t;
  reading.pages = 1200;
  reading.supplies.push_back({1, "toner", "black", "Black \"K\"", "", "", "", 100, 42, 42.0});
  // This supply has no percent, which must render as null; its negative capacity and level pass
  // through unchanged.
  reading.supplies.push_back({2, "wasteToner", "", "Waste", "", "", "", -2, -3, std::nullopt});
  // The counter's value and the reading's pages are both expected as 1200.0, so both are written
  // as floating point.
  reading.counters.push_back({"TotalOutput", "Total", "", "pages", 1200, 'G', true});
  printer.readings.push_back(reading);
  history::Cartridge old;
  old.supplyIndex = 1;
  old.description = "Black \"K\"";
  // The cartridge started 30 days before t and was removed one day before it, shown as 2026-11-16
  // and 2026-12-15 in the expected text.
  old.started = t - std::chrono::hours(24 * 30);
  old.reason = "first seen";
  old.removed = t - std::chrono::hours(24);
  old.pagesPrinted = 3000;
  old.percentAtRemoval = 3;
  printer.cartridges.push_back(old);
  // The expected text pins the key order, the escaping of the quotes in Black "K", and empty
  // strings for the unset part number and serial.
  EXPECT_EQ(RenderHistoryJson("10.0.0.7", {t - std::chrono::hours(1), t}, printer),
            R"({"target":"10.0.0.7","from":"2026-12-16T09:20:30Z","to":"2026-12-16T10:20:30Z","truncated":false,)"
            R"("readings":[{"time":"2026-12-16T10:20:30Z","pages":1200.0,"supplies":[)"
            R"({"index":1,"description":"Black \"K\"","type":"toner","colorant":"black","capacity":100,"level":42,"percent":42.0},)"
            R"({"index":2,"description":"Waste","type":"wasteToner","colorant":"","capacity":-2,"level":-3,"percent":null}],)"
            R"("counters":[{"group":"TotalOutput","field":"Total","name":"","unit":"pages","value":1200.0}]}],)"
            R"("cartridges":[{"index":1,"description":"Black \"K\"","partNo":"","serial":"","since":"2026-11-16T10:20:30Z",)"
            R"("reason":"first seen","removed":"2026-12-15T10:20:30Z","pagesPrinted":3000.0,"leftPercent":3.0}]})");
}

}  // namespace
}  // namespace exporter
