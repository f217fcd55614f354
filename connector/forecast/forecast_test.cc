/*
 * Checks Predict against histories of one sample each evening from a Monday, whose true empty day
 * is known. The range must hold that day and the middle estimate must lie near it. Too short,
 * flat, empty or levelless histories must give their exact reason. A short or bursty history must
 * give a wider range than a long steady one. The page counter must count only the current
 * cartridge, and IsReplacement must draw its line at a rise of a third.
 */
#include "connector/forecast/forecast.h"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

namespace forecast {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Monday 2026-11-02, 00:00 UTC.
const Clock::time_point kMonday = sys_days(year_month_day(2026y, November, 2d));

// A sample every evening for days days, the level from level(day), the
// page count from pages(day) when given.
std::vector<LevelPoint> evenings(int count, const std::function<std::optional<double>(int)>& level,
                                 const std::function<std::optional<double>(int)>& pages = nullptr) {
  std::vector<LevelPoint> points;
  for (int day = 0; day < count; ++day) {
    // Day 0 is kMonday, so day % 7 gives the weekday with 0 for Monday; without a pages function
    // every sample has no page count.
    points.push_back({kMonday + days(day) + 18h, level(day), pages ? pages(day) : std::nullopt});
  }
  return points;
}

// The same time as evenings gives day's sample, so now can be set at the last sample or some days
// after it.
Clock::time_point eveningOf(int day) { return kMonday + days(day) + 18h; }

TEST(Forecast, RangeHoldsTheEmptyDay) {
  struct Case {
    std::string name;
    std::vector<LevelPoint> samples;
    Clock::time_point now;
    Options options;
    double empty_in_days;  // the true answer
    bool weekends_idle;
  };
  Options with_holiday;
  // Tuesday of the fifth week, inside the days ahead.
  with_holiday.holidays = {sys_days(year_month_day(2026y, December, 1d))};
  // Two percent off on each weekday after day 0. Since day 0 is a Monday, d % 7 below 5 is Monday
  // to Friday, so Saturdays and Sundays leave the level as it was and Predict should report
  // weekendsIdle.
  const auto office = [](int day) -> std::optional<double> {
    int work = 0;
    for (int d = 1; d <= day; ++d) work += (d % 7) < 5;
    return 80.0 - 2.0 * work;
  };
  // Worked answers: steady 1% a day at day 39 leaves 70 - 39 = 31. floor(90 - 0.7 * 39) shows 62
  // while the true level is 62.7, so 62.7 / 0.7 ≈ 89.6 days. The replaced cartridge shows 100 - 19
  // = 81 at 1% a day, while the old one fell 3% a day. Day 19 shows 41, so two days later 39
  // remain.
  const std::vector<Case> cases = {
      {"steady 1% a day, 30 left", evenings(40, [](int d) { return 70.0 - d; }), eveningOf(39), {}, 31, false},
      {"whole percent steps of 0.7% a day",
       evenings(40, [](int d) { return std::floor(90.0 - 0.7 * d); }), eveningOf(39), {}, 62.7 / 0.7, false},
      // Friday evening of week four, 80-2*19 = 42 left: 21 working days,
      // that is four weeks and the Monday after the fourth weekend.
      {"office weekdays", evenings(26, office), eveningOf(25), {}, 4 * 7 + 3, true},
      // The holiday on 2026-12-01 (Tuesday of week five) adds a day.
      {"office weekdays, a holiday ahead", evenings(26, office), eveningOf(25), with_holiday, 4 * 7 + 4, true},
      {"a replacement in the middle: the old cartridge went faster",
       evenings(30, [](int d) { return d < 10 ? 30.0 - 3 * d : 100.0 - (d - 10); }), eveningOf(29), {}, 81, false},
      {"two days since the last sample count as used",
       evenings(20, [](int d) { return 60.0 - d; }), eveningOf(21), {}, 39, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Forecast f = Predict(c.samples, c.now, c.options);
    ASSERT_TRUE(f.available) << f.reason;
    EXPECT_EQ(f.weekendsIdle, c.weekends_idle);
    EXPECT_LE(f.lowerDays, c.empty_in_days) << Describe(f);
    EXPECT_GE(f.upperDays, c.empty_in_days) << Describe(f);
    // The tolerance is 8% of the true answer, but at least 1.5 days: 31 days allows 2.48, and 89.6
    // allows about 7.2.
    EXPECT_NEAR(f.days, c.empty_in_days, std::max(1.5, 0.08 * c.empty_in_days)) << Describe(f);
  }
}

TEST(Forecast, NoneUntilThereIsEnoughToGoOn) {
  struct Case {
    std::string name;
    std::vector<LevelPoint> samples;
    std::string reason;
  };
  // "two days" spans days 0 to 2. In "replaced yesterday" the level jumps from 26 on day 17 to 82
  // on day 18, a rise of 56, so one day of the new cartridge remains. "nothing used" spans days 0
  // to 19.
  const std::vector<Case> cases = {
      {"nothing yet", {}, "no history yet"},
      {"only some remaining, then empty",
       evenings(20, [](int d) { return d < 15 ? std::nullopt : std::optional<double>(0); }), "empty"},
      {"only some remaining", evenings(20, [](int) { return std::nullopt; }),
       "the printer reports no level for this supply"},
      {"two days", evenings(3, [](int d) { return 50.0 - d; }),
       "not enough history: 2 days of the current cartridge, 3 needed"},
      {"replaced yesterday", evenings(20, [](int d) { return d < 18 ? 60.0 - 2 * d : 100.0 - d; }),
       "not enough history: 1 days of the current cartridge, 3 needed"},
      {"nothing used", evenings(20, [](int) { return 64.0; }), "no consumption seen in the last 19 days"},
      {"empty", evenings(20, [](int d) { return std::max(0.0, 10.0 - d); }), "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Now is the last sample's time, or kMonday when there are no samples.
    const Forecast f = Predict(c.samples, c.samples.empty() ? kMonday : c.samples.back().time);
    EXPECT_FALSE(f.available) << Describe(f);
    EXPECT_EQ(f.reason, c.reason);
  }
}

TEST(Forecast, ShortOrBurstyHistoryGivesAWideRange) {
  // About 1% a day: steady over five weeks, steady over four days, and in
  // bursts of 5% on irregular days.
  const Forecast steady = Predict(evenings(36, [](int d) { return 80.0 - d; }), eveningOf(35));
  const Forecast short_history = Predict(evenings(5, [](int d) { return 49.0 - d; }), eveningOf(4));
  const Forecast bursty = Predict(evenings(36,
                                           [](int d) {
                                             int bursts = 0;
                                             // 7 * day mod 11 takes every residue once in each 11
                                             // days, and two of those are below 2. That gives two
                                             // 5% bursts per 11 days, about 0.9% a day, close to
                                             // the steady cases.
                                             for (int day = 1; day <= d; ++day) bursts += (day * 7 % 11) < 2;
                                             return 80.0 - 5 * bursts;
                                           }),
                                  eveningOf(35));
  ASSERT_TRUE(steady.available && short_history.available && bursty.available);
  EXPECT_TRUE(steady.narrow) << Describe(steady);
  EXPECT_FALSE(short_history.narrow) << Describe(short_history);
  EXPECT_FALSE(bursty.narrow) << Describe(bursty);
  // The short history must widen the range to more than twice the steady one's width, not merely
  // fail to be narrow.
  EXPECT_GT(short_history.upperDays - short_history.lowerDays, 2 * (steady.upperDays - steady.lowerDays));
}

TEST(Forecast, PagesFromThePageCounter) {
  // 1% and 25 pages a day, the counter starting over with the cartridge
  // replaced on day 10 left alone: only the current cartridge counts.
  const auto samples = evenings(
      30, [](int d) { return d < 10 ? 40.0 - 3 * d : 100.0 - (d - 10); },
      [](int d) { return d < 10 ? 1000.0 + 90 * d : 2000.0 + 25 * (d - 10); });
  // Before day 10 the old cartridge used 90 pages per 3%, that is 30 pages a percent; using it
  // would spoil the rate. After day 10 it is 25 a percent, so 81% left makes 2025 pages.
  const Forecast f = Predict(samples, eveningOf(29));
  ASSERT_TRUE(f.available) << f.reason;
  ASSERT_TRUE(f.pagesPerPercent && f.pagesLeft);
  EXPECT_NEAR(*f.pagesPerPercent, 25, 0.01);
  EXPECT_NEAR(*f.pagesLeft, 81 * 25, 0.5);
  EXPECT_EQ(f.cartridgeStart, eveningOf(10));
}

TEST(Forecast, ReplacementIsARiseOfMoreThanAThird) {
  const struct {
    double before, after;
    bool replaced;
  } cases[] = {{10, 44, true}, {10, 43, false}, {0, 100, true}, {50, 60, false}, {60, 50, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsReplacement(c.before, c.after), c.replaced) << c.before << " -> " << c.after;
  }
}

}  // namespace
}  // namespace forecast
