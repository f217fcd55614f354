/*
 * Formats points in time as RFC 3339 stamps in UTC and as the classic date line, and reads the
 * host's zone for a point in time. WallClock shifts whole seconds by the zone's offset, giving a
 * sys_seconds whose calendar fields are the zone's wall clock. Hour and FormatUnixDate both read
 * through it. InLocalZone takes the offset and abbreviation from localtime_r and falls back to UTC
 * with no offset when that call fails.
 */
#include "utils/timeutils/timeutils.h"

#include <ctime>

#include <fmt/format.h>

namespace timeutils {

namespace {

std::chrono::sys_seconds WallClock(const ZonedTime& t) {
  // Sub-seconds are dropped before the shift. For example, 22:00 UTC with a two-hour offset reads
  // 00:00 of the next day.
  return std::chrono::floor<std::chrono::seconds>(t.time) + t.offset;
}

}  // namespace

std::string FormatISOTime(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // Truncated, not rounded: 999999 ns gives 0 ms and no fraction.
  auto millis = floor<milliseconds>(t);
  // floor, not a cast, keeps the time of day non-negative for instants before 1970.
  auto day = floor<days>(millis);
  year_month_day date{day};
  hh_mm_ss<milliseconds> clock{millis - day};
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                 static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                 clock.hours().count(), clock.minutes().count(), clock.seconds().count());
  int64_t ms = clock.subseconds().count();
  if (ms != 0) {
    std::string fraction = fmt::format("{:03}", ms);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + "Z";
}

int ZonedTime::Hour() const {
  using namespace std::chrono;
  sys_seconds wall = WallClock(*this);
  return static_cast<int>(hh_mm_ss<seconds>(wall - floor<days>(wall)).hours().count());
}

ZonedTime InLocalZone(std::chrono::system_clock::time_point t) {
  // Whole seconds are enough, because localtime_r works in seconds.
  std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm local{};
  // The default used when localtime_r fails.
  ZonedTime zoned{t, std::chrono::seconds(0), "UTC"};
  if (localtime_r(&seconds, &local) != nullptr) {
    // tm_gmtoff is seconds east of UTC, the same sign convention as offset.
    zoned.offset = std::chrono::seconds(local.tm_gmtoff);
    if (local.tm_zone != nullptr) zoned.zone = local.tm_zone;
  }
  return zoned;
}

ZonedTime LocalNow() { return InLocalZone(std::chrono::system_clock::now()); }

std::string FormatUnixDate(const ZonedTime& t) {
  using namespace std::chrono;
  static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  sys_seconds wall = WallClock(t);
  sys_days day = floor<days>(wall);
  year_month_day date{day};
  hh_mm_ss<seconds> clock{wall - day};
  // c_encoding counts from Sunday as 0, matching kWeekdays, and months are numbered from 1. {:>2}
  // pads a one-digit day with a blank.
  return fmt::format("{} {} {:>2} {:02}:{:02}:{:02} {} {:04}", kWeekdays[weekday(day).c_encoding()],
                     kMonths[static_cast<unsigned>(date.month()) - 1], static_cast<unsigned>(date.day()),
                     clock.hours().count(), clock.minutes().count(), clock.seconds().count(), t.zone,
                     static_cast<int>(date.year()));
}

}  // namespace timeutils
