/*
 * Tests the collector timing rules: how validate corrects the inactive periods and which log
 * messages it leaves, that it installs a clock only when none is set, the work-hour boundaries on
 * the clock's own wall time, the period chosen for each state, and the perturbations. Seeded draws
 * let the tests check the initial window, the steady one, and the order in which the four values
 * are drawn, against the truncating formula.
 */
#include "connector/snmpcollector/collector_config.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qxlog/qxlog.h"
#include "testing/log_capture.h"
#include "utils/perturbation/perturbation.h"

namespace snmpcollector {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// The expected SUPPORT lines in full, as the log capture records them.
const char kSampleMessage[] =
    "SUPPORT: Expected samplePeriodInactive to be greater than samplePeriodActive so that it is set to active one "
    "to reduce sampling frequency out of work hours";
const char kReportMessage[] =
    "SUPPORT: Expected reportPeriodInactive to be greater than reportPeriodActive so that it is set to active one "
    "to reduce sampling frequency out of work hours";

// A clock fixed at a wall-clock time: the given date and time in a zone
// offset from UTC by offset.
std::function<timeutils::ZonedTime()> ClockAt(year_month_day date, hours h, minutes m, seconds s,
                                              seconds offset = 0s) {
  // The UTC instant is the wall time minus the offset, e.g. 08:00 at +02:00 becomes 06:00 UTC with
  // an offset of 2h; Hour() is read on the wall time.
  timeutils::ZonedTime t{sys_days{date} + h + m + s - offset, offset, "TST"};
  return [t] { return t; };
}

// A weekday for the date; isActive ignores the day, as the Saturday and Sunday cases show.
constexpr year_month_day kWednesday = 2026y / December / 16;

TEST(SupplyCollectorConfigValidate, RaisesInactivePeriodsToActiveOnes) {
  struct Case {
    const char* name;
    nanoseconds sample_active, sample_inactive, report_active, report_inactive;
    nanoseconds want_sample_inactive, want_report_inactive;
    std::vector<std::string> want_messages;
  };
  // In the last case sample 0s against -1s is raised to 0s with one message, while report -5s
  // against -5s is equal and left alone.
  const Case cases[] = {
      {"ordered", 5s, 30s, 60s, 120s, 30s, 120s, {}},
      {"equal", 30s, 30s, 60s, 60s, 30s, 60s, {}},
      {"sample wrong", 30s, 5s, 60s, 60s, 30s, 60s, {kSampleMessage}},
      {"report wrong", 30s, 30s, 60s, 1s, 30s, 60s, {kReportMessage}},
      {"both wrong", 30s, 5s, 60s, 1s, 30s, 60s, {kSampleMessage, kReportMessage}},
      {"zero and negative", 0s, -1s, -5s, -5s, 0s, -5s, {kSampleMessage}},
  };
  for (const Case& c : cases) {
    // A new capture per case, so messages from one case never reach the next.
    testing_support::LogCapture log(qxlog::SUPPORT);
    SupplyCollectorConfig config;
    config.SamplePeriodActive = c.sample_active;
    config.SamplePeriodInactive = c.sample_inactive;
    config.ReportPeriodActive = c.report_active;
    config.ReportPeriodInactive = c.report_inactive;
    config.validate();
    EXPECT_EQ(config.SamplePeriodActive, c.sample_active) << c.name;
    EXPECT_EQ(config.SamplePeriodInactive, c.want_sample_inactive) << c.name;
    EXPECT_EQ(config.ReportPeriodActive, c.report_active) << c.name;
    EXPECT_EQ(config.ReportPeriodInactive, c.want_report_inactive) << c.name;
    // validate draws only the initial perturbations; the flag is set by the first
    // reportPeriodPerturbation call.
    EXPECT_FALSE(config.reportPeriodDoneInitial) << c.name;
    EXPECT_EQ(log.Messages(), c.want_messages) << c.name;
  }
}

TEST(SupplyCollectorConfigValidate, InstallsTheLocalClockOnlyWhenUnset) {
  SupplyCollectorConfig unset;
  unset.validate();
  ASSERT_TRUE(static_cast<bool>(unset.getTimeNow));
  timeutils::ZonedTime now = unset.getTimeNow();
  // Within a minute of the system clock, with the offset the local zone has at that instant.
  EXPECT_LT(abs(duration_cast<seconds>(system_clock::now() - now.time).count()), 60);
  EXPECT_EQ(now.offset, timeutils::InLocalZone(now.time).offset);

  SupplyCollectorConfig set;
  set.getTimeNow = ClockAt(kWednesday, 3h, 0min, 0s);
  set.validate();
  EXPECT_EQ(set.getTimeNow().Hour(), 3);
}

TEST(SupplyCollectorTiming, WorkHoursOnTheClocksOwnWallClock) {
  struct Case {
    const char* name;
    year_month_day date;
    hours h;
    minutes m;
    seconds s;
    seconds offset;
    bool want;
  };
  const Case cases[] = {
      {"07:59:59", kWednesday, 7h, 59min, 59s, 0s, false},
      {"08:00:00", kWednesday, 8h, 0min, 0s, 0s, true},
      {"18:59:59", kWednesday, 18h, 59min, 59s, 0s, true},
      {"19:00:00", kWednesday, 19h, 0min, 0s, 0s, false},
      {"midnight", kWednesday, 0h, 0min, 0s, 0s, false},
      {"07:59:59 at +02:00", kWednesday, 7h, 59min, 59s, 2h, false},
      {"08:00:00 at +02:00 (06:00 UTC)", kWednesday, 8h, 0min, 0s, 2h, true},
      {"18:59:59 at -05:00 (23:59 UTC)", kWednesday, 18h, 59min, 59s, -5h, true},
      {"19:00:00 at -05:00 (00:00 UTC)", kWednesday, 19h, 0min, 0s, -5h, false},
      {"Saturday 10:00", 2026y / December / 19, 10h, 0min, 0s, 0s, true},
      {"Sunday 10:00", 2026y / December / 20, 10h, 0min, 0s, 0s, true},
  };
  for (const Case& c : cases) {
    SupplyCollectorConfig config;
    config.getTimeNow = ClockAt(c.date, c.h, c.m, c.s, c.offset);
    EXPECT_EQ(isActive(config), c.want) << c.name;
  }
}

TEST(SupplyCollectorTiming, PeriodsFollowTheState) {
  SupplyCollectorConfig config;
  config.SamplePeriodActive = 5s;
  config.SamplePeriodInactive = 30s;
  config.ReportPeriodActive = 60s;
  config.ReportPeriodInactive = 600s;
  config.validate();

  config.getTimeNow = ClockAt(kWednesday, 10h, 0min, 0s);
  EXPECT_EQ(samplePeriod(config), 5s);
  EXPECT_EQ(reportPeriod(config), 60s);
  config.getTimeNow = ClockAt(kWednesday, 22h, 0min, 0s);
  EXPECT_EQ(samplePeriod(config), 30s);
  EXPECT_EQ(reportPeriod(config), 600s);
}

TEST(SupplyCollectorTiming, InitialThenSteadyPerturbations) {
  // Even seeds run during work hours, odd ones outside. With 60 s periods the initial values lie
  // in (-30 s, 30 s] and the steady ones in (-3 s, 3 s].
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    perturbation::Seed(seed);
    SupplyCollectorConfig config;
    config.ReportPeriodActive = 60s;
    config.ReportPeriodInactive = 60s;
    bool active = seed % 2 == 0;
    config.getTimeNow = ClockAt(kWednesday, active ? 9h : 21h, 0min, 0s);
    config.validate();
    nanoseconds initial_active = config.reportPeriodActivePerturbation;
    nanoseconds initial_inactive = config.reportPeriodInactivePerturbation;
    EXPECT_GT(initial_active, -30s) << seed;
    EXPECT_LE(initial_active, 30s) << seed;
    EXPECT_GT(initial_inactive, -30s) << seed;
    EXPECT_LE(initial_inactive, 30s) << seed;

    // The first call answers with the initial value of the present state, then replaces both
    // stored values.
    EXPECT_EQ(reportPeriodPerturbation(config), active ? initial_active : initial_inactive) << seed;
    EXPECT_TRUE(config.reportPeriodDoneInitial);
    nanoseconds steady_active = config.reportPeriodActivePerturbation;
    nanoseconds steady_inactive = config.reportPeriodInactivePerturbation;
    EXPECT_GT(steady_active, -3s) << seed;
    EXPECT_LE(steady_active, 3s) << seed;
    EXPECT_GT(steady_inactive, -3s) << seed;
    EXPECT_LE(steady_inactive, 3s) << seed;

    // Switching state picks the other steady value and never draws again, so both fields stay as
    // they were.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(reportPeriodPerturbation(config), active ? steady_active : steady_inactive) << seed;
      config.getTimeNow = ClockAt(kWednesday, active ? 21h : 9h, 0min, 0s);  // the other state
      EXPECT_EQ(reportPeriodPerturbation(config), active ? steady_inactive : steady_active) << seed;
      config.getTimeNow = ClockAt(kWednesday, active ? 9h : 21h, 0min, 0s);
    }
    EXPECT_EQ(config.reportPeriodActivePerturbation, steady_active) << seed;
    EXPECT_EQ(config.reportPeriodInactivePerturbation, steady_inactive) << seed;
  }
}

// Four draws are taken from the same seed: active initial, inactive initial, active steady,
// inactive steady. expected truncates value times (p/200 - p/100 times draw), e.g. 60 s at 100
// percent with draw 0.25 gives 15 s, and at 10 percent 1.5 s.
TEST(SupplyCollectorTiming, DrawsInOrderActiveFirst) {
  perturbation::Seed(42);
  double r[4];
  for (double& x : r) x = perturbation::Float64();
  auto expected = [](nanoseconds value, double percent, double draw) {
    return nanoseconds(static_cast<int64_t>(
        std::trunc(static_cast<double>(value.count()) * (percent / 200 - (percent / 100) * draw))));
  };

  perturbation::Seed(42);
  SupplyCollectorConfig config;
  config.ReportPeriodActive = 60s;
  config.ReportPeriodInactive = 3600s;
  config.getTimeNow = ClockAt(kWednesday, 12h, 0min, 0s);
  config.validate();
  EXPECT_EQ(config.reportPeriodActivePerturbation, expected(60s, 100, r[0]));
  EXPECT_EQ(config.reportPeriodInactivePerturbation, expected(3600s, 100, r[1]));
  // At 12:00, work hours, the first call returns the initial active value drawn from the first
  // random number.
  EXPECT_EQ(reportPeriodPerturbation(config), expected(60s, 100, r[0]));
  EXPECT_EQ(config.reportPeriodActivePerturbation, expected(60s, 10, r[2]));
  EXPECT_EQ(config.reportPeriodInactivePerturbation, expected(3600s, 10, r[3]));
}

TEST(CalcPercentPerturbation, ZeroAndTruncationTowardZero) {
  perturbation::Seed(7);
  for (int i = 0; i < 2000; ++i) {
    // A zero period gives zero whatever the draw.
    EXPECT_EQ(perturbation::CalcPercentPerturbation(0ns, 100), 0ns);
    // 1 * (0.5 - r) lies in (-0.5, 0.5]: truncation always gives 0.
    EXPECT_EQ(perturbation::CalcPercentPerturbation(1ns, 100), 0ns);
    // 3 * (0.5 - r) lies in (-1.5, 1.5]; rounding down would reach -2.
    nanoseconds three = perturbation::CalcPercentPerturbation(3ns, 100);
    EXPECT_GE(three, -1ns);
    EXPECT_LE(three, 1ns);
    // A negative period mirrors the window, and truncation toward zero keeps it within one
    // nanosecond too.
    nanoseconds negative = perturbation::CalcPercentPerturbation(-3ns, 100);
    EXPECT_GE(negative, -1ns);
    EXPECT_LE(negative, 1ns);
  }
}

TEST(CalcPercentPerturbation, WindowIsCentredOnZero) {
  struct Case {
    nanoseconds value;
    double percent;
    // Open below, closed above: a draw of 0 gives exactly half the window upward, and a draw below
    // 1 never quite reaches the low end.
    nanoseconds low, high;  // (low, high]
  };
  const Case cases[] = {
      {60s, 100, -30s, 30s},
      {60s, 10, -3s, 3s},
      {5s, 100, -2500ms, 2500ms},
      {-60s, 100, -30s, 30s},
  };
  perturbation::Seed(11);
  for (const Case& c : cases) {
    // Each starts at the opposite end of the window, so the first draw sets both.
    nanoseconds lowest = c.high, highest = c.low;
    for (int i = 0; i < 2000; ++i) {
      nanoseconds p = perturbation::CalcPercentPerturbation(c.value, c.percent);
      ASSERT_GT(p, c.low) << c.value.count() << " " << c.percent;
      ASSERT_LE(p, c.high) << c.value.count() << " " << c.percent;
      lowest = std::min(lowest, p);
      highest = std::max(highest, p);
    }
    // The draws spread over the whole window, not one side of it.
    EXPECT_LT(lowest, c.low / 2) << c.value.count() << " " << c.percent;
    EXPECT_GT(highest, c.high / 2) << c.value.count() << " " << c.percent;
  }
}

}  // namespace
}  // namespace snmpcollector
