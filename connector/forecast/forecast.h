// Forecast: when a supply will run out, from its recent history. Pure
// functions of the values given (the current time included); any thread.
//
// The consumption is measured per working day of the current cartridge: a
// level rising by more than a third of the capacity starts a new cartridge,
// and only the latest one counts. When the history shows that the printer
// rests on Saturdays and Sundays, those days neither dilute the rate nor
// count as consumption ahead; listed holidays never do. The answer is a
// range of days (lower, upper), narrow when the history is long and steady,
// wide when it is short or bursty, and no answer at all, with the reason,
// until there is enough of it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace forecast {

using Clock = std::chrono::system_clock;

// One sample of one supply.
struct LevelPoint {
  Clock::time_point time;
  // The share left in percent of the capacity (for a container that fills
  // up, the share still free); absent when the printer gave no usable level
  // (only "some remaining", unknown capacity, ...).
  std::optional<double> percent;
  // The printer's total page counter at that time, when it has one.
  std::optional<double> pages;
};

struct Options {
  // Offset of the printer's local time east of UTC, for where a day starts.
  std::chrono::minutes utcOffset{0};
  // Days on which nobody prints, as days since 1970-01-01 in local time.
  std::vector<std::chrono::sys_days> holidays;
  // How far back the consumption is measured.
  std::chrono::days window{42};
  // The least history of the current cartridge that gives a forecast.
  std::chrono::days minimumSpan{3};
};

struct Forecast {
  // Set when there is a forecast; the others are meaningful only then.
  bool available = false;
  std::string reason;  // why there is none; empty when there is one

  double days = 0;       // most likely days from now until empty
  double lowerDays = 0;  // the range the empty day most likely lies in
  double upperDays = 0;
  // The range is narrow enough to name a single day.
  bool narrow = false;
  double percentPerWorkingDay = 0;
  bool weekendsIdle = false;
  // From the page counter, when the printer has one and it moved.
  std::optional<double> pagesPerPercent;
  std::optional<double> pagesLeft;
  // Where the current cartridge started (the first sample after the last
  // replacement, or the first sample at all).
  Clock::time_point cartridgeStart;
};

// The forecast for a supply from its samples, oldest first, as of now.
Forecast Predict(const std::vector<LevelPoint>& samples, Clock::time_point now, const Options& options = {});

// Whether the level rose from before to after by more than a third of the
// capacity (both in percent): the supply was replaced.
bool IsReplacement(double before_percent, double after_percent);

// The compact text form for test messages: "12.5 [10.2, 15.8] days" or
// "none: REASON".
std::string Describe(const Forecast& forecast);

}  // namespace forecast
