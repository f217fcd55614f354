/*
 * Checks the formatting and zone handling against fixed instants built from calendar fields. The
 * cases pin truncation of sub-milliseconds and trimming of trailing zeros in stamps, and hours and
 * dates that cross midnight or a year boundary once shifted by an offset. The last test sets TZ,
 * reads the offset and abbreviation back through localtime_r, and leaves TZ as UTC0.
 */
#include "utils/timeutils/timeutils.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

namespace timeutils {
namespace {

using namespace std::chrono;

// A UTC instant, with an optional fraction finer than a second.
system_clock::time_point At(int y, unsigned mo, unsigned d, int h, int mi, int s, nanoseconds fraction = {}) {
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + fraction;
}

TEST(FormatISOTime, MillisecondsOnlyWhenPresentWithoutTrailingZeros) {
  struct Case {
    system_clock::time_point t;
    const char* want;
  };
  // 123900 µs keeps only .123, and 999999 ns gives no fraction at all: finer parts are cut off,
  // not rounded.
  const Case cases[] = {
      {At(2026, 12, 16, 10, 20, 30, milliseconds(120)), "2026-12-16T10:20:30.12Z"},
      {At(2026, 12, 16, 10, 20, 30), "2026-12-16T10:20:30Z"},
      {At(2026, 12, 16, 10, 20, 30, microseconds(123900)), "2026-12-16T10:20:30.123Z"},
      {At(2026, 12, 16, 10, 20, 30, milliseconds(100)), "2026-12-16T10:20:30.1Z"},
      {At(2026, 12, 16, 10, 20, 30, nanoseconds(999999)), "2026-12-16T10:20:30Z"},
      {At(2024, 2, 29, 23, 59, 59, milliseconds(7)), "2024-02-29T23:59:59.007Z"},
      {At(1970, 1, 1, 0, 0, 0), "1970-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatISOTime(c.t), c.want) << c.want;
}

TEST(ZonedTime, HourIsReadOnTheZonesWallClock) {
  struct Case {
    system_clock::time_point t;
    seconds offset;
    int want;
  };
  // 330 minutes is five and a half hours, so 12:00 UTC reads 17:30 and the hour is 17.
  const Case cases[] = {
      {At(2026, 6, 1, 7, 59, 59), seconds(0), 7},
      {At(2026, 6, 1, 8, 0, 0), seconds(0), 8},
      {At(2026, 6, 1, 6, 0, 0), hours(2), 8},
      {At(2026, 6, 1, 2, 0, 0), hours(-5), 21},   // the day before in that zone
      {At(2026, 6, 1, 23, 30, 0), hours(1), 0},   // the day after
      {At(2026, 6, 1, 12, 0, 0), minutes(330), 17},
  };
  for (const Case& c : cases) {
    ZonedTime z{c.t, c.offset, "X"};
    EXPECT_EQ(z.Hour(), c.want) << FormatISOTime(c.t) << " offset " << c.offset.count();
  }
}

TEST(FormatUnixDate, ClassicForm) {
  struct Case {
    ZonedTime t;
    const char* want;
  };
  // In the EST case, 00:30 UTC on 1 January less five hours is 19:30 on 31 December, so the year
  // shown is 2025.
  const Case cases[] = {
      {{At(2026, 12, 16, 10, 20, 30, milliseconds(999)), seconds(0), "UTC"}, "Wed Dec 16 10:20:30 UTC 2026"},
      {{At(2026, 12, 6, 9, 5, 3), seconds(0), "UTC"}, "Sun Dec  6 09:05:03 UTC 2026"},
      {{At(2026, 1, 1, 0, 30, 0), hours(-5), "EST"}, "Wed Dec 31 19:30:00 EST 2025"},
      {{At(2026, 7, 4, 22, 0, 0), hours(2), "CEST"}, "Sun Jul  5 00:00:00 CEST 2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatUnixDate(c.t), c.want);
}

TEST(InLocalZone, TakesOffsetAndAbbreviationFromTheHostZone) {
  // A POSIX TZ rule: CET one hour east, and CEST from the last Sunday of March to the last Sunday
  // of October. tzset makes localtime_r take it up.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  // 22:00 UTC plus two hours is midnight, so Hour is 0.
  ZonedTime summer = InLocalZone(At(2026, 7, 4, 22, 0, 0));
  EXPECT_EQ(summer.offset, hours(2));
  EXPECT_EQ(summer.zone, "CEST");
  EXPECT_EQ(summer.Hour(), 0);
  ZonedTime winter = InLocalZone(At(2026, 1, 4, 22, 0, 0));
  EXPECT_EQ(winter.offset, hours(1));
  EXPECT_EQ(FormatUnixDate(winter), "Sun Jan  4 23:00:00 CET 2026");

  setenv("TZ", "UTC0", 1);
  tzset();
  EXPECT_EQ(InLocalZone(At(2026, 1, 4, 22, 0, 0)).offset, seconds(0));
  ZonedTime now = LocalNow();
  // Allows for the time between the two clock reads.
  EXPECT_LT(abs(duration_cast<seconds>(system_clock::now() - now.time).count()), 60);
}

}  // namespace
}  // namespace timeutils
