#include "connector/forecast/forecast.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>

namespace forecast {

namespace {

using std::chrono::days;
using std::chrono::sys_days;

// How many standard deviations the range spans on either side.
constexpr double kSpread = 2.0;
// Beyond this many days ahead the upper end is open.
constexpr double kHorizonDays = 3650;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct Day {
  sys_days date;
  double percent = 0;            // the last level of the day
  std::optional<double> pages;   // the last page count of the day
  double workIndex = 0;          // working days since the first day
};

bool isWeekend(sys_days day) {
  const unsigned weekday = std::chrono::weekday(day).c_encoding();
  return weekday == 0 || weekday == 6;
}

class Calendar {
 public:
  Calendar(const Options& options, bool weekends_idle)
      : holidays_(options.holidays), weekendsIdle_(weekends_idle) {
    std::sort(holidays_.begin(), holidays_.end());
  }
  bool Working(sys_days day) const {
    if (weekendsIdle_ && isWeekend(day)) return false;
    return !std::binary_search(holidays_.begin(), holidays_.end(), day);
  }

 private:
  std::vector<sys_days> holidays_;
  bool weekendsIdle_;
};

// Fractional days in the local time line.
double localDays(Clock::time_point t, const Options& options) {
  return std::chrono::duration<double, days::period>(t.time_since_epoch() + options.utcOffset).count();
}

// Calendar days from the local instant start until work working days have
// passed, each working day consumed evenly over its 24 hours.
double calendarDaysFor(double start, double work, const Calendar& calendar) {
  if (!std::isfinite(work)) return kInfinity;
  double elapsed = 0;
  double at = start;
  while (work > 0) {
    const double day = std::floor(at);
    const double left_today = day + 1 - at;
    if (calendar.Working(sys_days(days(static_cast<int64_t>(day))))) {
      if (work <= left_today) return elapsed + work;
      work -= left_today;
    }
    elapsed += left_today;
    at = day + 1;
    if (elapsed > kHorizonDays) return kInfinity;
  }
  return elapsed;
}

// The working days w at which rate*w + sign*spread*sd(w) reaches target, sd
// growing with w; sign -1 gives the later end of the range.
double solveWorkingDays(double target, double rate, double sign, double variance, double rate_error,
                        double horizon) {
  const auto consumed = [&](double w) {
    const double sd = std::sqrt(w * variance + (rate_error * w) * (rate_error * w));
    return rate * w + sign * kSpread * sd;
  };
  if (consumed(horizon) < target) return kInfinity;
  double lo = 0, hi = horizon;
  for (int i = 0; i < 100 && hi - lo > 1e-6; ++i) {
    const double mid = (lo + hi) / 2;
    (consumed(mid) < target ? lo : hi) = mid;
  }
  return hi;
}

Forecast none(std::string reason) {
  Forecast forecast;
  forecast.reason = std::move(reason);
  return forecast;
}

}  // namespace

bool IsReplacement(double before_percent, double after_percent) {
  return after_percent - before_percent > 100.0 / 3;
}

Forecast Predict(const std::vector<LevelPoint>& samples, Clock::time_point now, const Options& options) {
  if (samples.empty()) return none("no history yet");
  if (!samples.back().percent) return none("the printer reports no level for this supply");

  // The current cartridge: from the last sample whose level rose by more
  // than a third over the one before. Samples without a level are skipped.
  size_t start = samples.size();
  std::optional<double> previous;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (!samples[i].percent) continue;
    if (start == samples.size() || (previous && IsReplacement(*previous, *samples[i].percent))) start = i;
    previous = samples[i].percent;
  }
  Forecast forecast;
  forecast.cartridgeStart = samples[start].time;
  const double remaining = *samples.back().percent;
  if (remaining <= 0) return none("empty");

  // One point per local day: the median of its levels, so that a level
  // flickering by a step in single samples does not count as use, and its
  // last page count.
  const Clock::time_point from = std::max(samples[start].time, now - options.window);
  std::map<sys_days, std::pair<Day, std::vector<double>>> by_day;
  for (size_t i = start; i < samples.size(); ++i) {
    const LevelPoint& sample = samples[i];
    if (!sample.percent || sample.time < from) continue;
    const sys_days date(days(static_cast<int64_t>(std::floor(localDays(sample.time, options)))));
    auto& [day, levels] = by_day[date];
    day.date = date;
    levels.push_back(*sample.percent);
    if (sample.pages) day.pages = sample.pages;
  }
  std::vector<Day> daily;
  for (auto& [date, entry] : by_day) {
    auto& [day, levels] = entry;
    std::sort(levels.begin(), levels.end());
    const size_t n = levels.size();
    day.percent = n % 2 ? levels[n / 2] : (levels[n / 2 - 1] + levels[n / 2]) / 2;
    daily.push_back(day);
  }
  const int64_t span = daily.empty() ? 0 : (daily.back().date - daily.front().date).count();
  if (daily.size() < 3 || span < options.minimumSpan.count()) {
    return none(fmt::format("not enough history: {} days of the current cartridge, {} needed", span,
                            options.minimumSpan.count()));
  }

  // Saturdays and Sundays are idle when, over at least two weekends, they
  // took less than a quarter of what an average weekday took.
  double weekend_sum = 0, weekday_sum = 0;
  int weekend_count = 0, weekday_count = 0;
  for (size_t i = 1; i < daily.size(); ++i) {
    if ((daily[i].date - daily[i - 1].date).count() != 1) continue;
    const double used = daily[i - 1].percent - daily[i].percent;
    if (isWeekend(daily[i].date)) {
      weekend_sum += used;
      ++weekend_count;
    } else {
      weekday_sum += used;
      ++weekday_count;
    }
  }
  forecast.weekendsIdle = weekend_count >= 4 && weekday_count >= 5 && weekday_sum > 0 &&
                          weekend_sum / weekend_count < 0.25 * weekday_sum / weekday_count;
  const Calendar calendar(options, forecast.weekendsIdle);

  for (size_t i = 1; i < daily.size(); ++i) {
    double work = 0;
    for (sys_days d = daily[i - 1].date + days(1); d <= daily[i].date; d += days(1)) work += calendar.Working(d);
    daily[i].workIndex = daily[i - 1].workIndex + work;
  }
  const double work_span = daily.back().workIndex;
  if (work_span < 2) return none("not enough history: fewer than 2 working days of the current cartridge");

  // The rate is the least-squares slope of the level over working days.
  double mean_x = 0, mean_y = 0;
  for (const Day& day : daily) {
    mean_x += day.workIndex;
    mean_y += day.percent;
  }
  mean_x /= daily.size();
  mean_y /= daily.size();
  double sxy = 0, sxx = 0;
  for (const Day& day : daily) {
    sxy += (day.workIndex - mean_x) * (day.percent - mean_y);
    sxx += (day.workIndex - mean_x) * (day.workIndex - mean_x);
  }
  const double rate = sxx > 0 ? -sxy / sxx : 0;
  const double drop = daily.front().percent - daily.back().percent;
  if (drop < 1 || rate <= 0) {
    return none(fmt::format("no consumption seen in the last {} days", span));
  }
  forecast.percentPerWorkingDay = rate;

  // Day-to-day spread of the consumption, per working day, and the error of
  // the rate it implies. The whole-percent steps of the level show up in the
  // spread already; half a step over the span is added for a level that
  // moved by few steps.
  // The spread is taken over stretches of about a working week where the
  // history is long enough: a level shown in whole percents makes single
  // days look far more uneven than the use is.
  const double stretch = work_span >= 15 ? 5 : 1;
  double squares = 0, covered = 0;
  size_t from_point = 0;
  for (size_t i = 1; i < daily.size(); ++i) {
    const double dx = daily[i].workIndex - daily[from_point].workIndex;
    if (dx < stretch && i + 1 < daily.size()) continue;
    const double used = daily[from_point].percent - daily[i].percent;
    squares += (used - rate * dx) * (used - rate * dx);
    covered += dx;
    from_point = i;
  }
  const double variance = covered > 0 ? squares / covered : 0;
  const double rate_error = std::sqrt(variance / work_span) + 0.5 / work_span;

  // The level shown may be rounded either way: up to one step more or half
  // a step less may be left.
  const double point_work = remaining / rate;
  const double horizon_work = kHorizonDays * 5 / 7;
  const double lower_work = solveWorkingDays(std::max(remaining - 0.5, 0.0), rate, +1, variance, rate_error,
                                             horizon_work);
  const double upper_work = solveWorkingDays(remaining + 1, rate, -1, variance, rate_error, horizon_work);

  // Counted from the last sample, then the time since taken off.
  const double last = localDays(samples.back().time, options);
  const double since = std::max(0.0, localDays(now, options) - last);
  const auto ahead = [&](double work) {
    return std::max(0.0, calendarDaysFor(last, work, calendar) - since);
  };
  forecast.available = true;
  forecast.days = ahead(point_work);
  forecast.lowerDays = std::min(ahead(lower_work), forecast.days);
  forecast.upperDays = std::max(ahead(upper_work), forecast.days);
  forecast.narrow = forecast.upperDays - forecast.lowerDays <= std::max(2.0, 0.25 * forecast.days);

  const Day* first_paged = nullptr;
  for (const Day& day : daily) {
    if (day.pages && !first_paged) first_paged = &day;
  }
  const Day* last_paged = nullptr;
  for (const Day& day : daily) {
    if (day.pages) last_paged = &day;
  }
  if (first_paged && last_paged != first_paged) {
    const double pages = *last_paged->pages - *first_paged->pages;
    const double used = first_paged->percent - last_paged->percent;
    if (pages > 0 && used >= 1) {
      forecast.pagesPerPercent = pages / used;
      forecast.pagesLeft = remaining * pages / used;
    }
  }
  return forecast;
}

std::string Describe(const Forecast& forecast) {
  if (!forecast.available) return "none: " + forecast.reason;
  return fmt::format("{:.1f} [{:.1f}, {:.1f}] days", forecast.days, forecast.lowerDays, forecast.upperDays);
}

}  // namespace forecast
