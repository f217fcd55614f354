// Time stamps and wall-clock times: RFC 3339 stamps in UTC, and points in
// time together with the time zone they are read in. Thread-safe.
#pragma once

#include <chrono>
#include <string>

namespace timeutils {

// "2026-12-16T10:20:30.12Z": the fraction only when the milliseconds are
// not zero, trailing zeros removed, finer parts cut off.
std::string FormatISOTime(std::chrono::system_clock::time_point t);

// A point in time with the time zone it is read in: the zone's offset east
// of UTC at that moment and its abbreviation.
struct ZonedTime {
  std::chrono::system_clock::time_point time;
  std::chrono::seconds offset{0};
  std::string zone = "UTC";

  // The hour of the day (0 to 23) on the zone's wall clock.
  int Hour() const;
};

// t in the host's local time zone.
ZonedTime InLocalZone(std::chrono::system_clock::time_point t);

// The host's wall clock in its local time zone.
ZonedTime LocalNow();

// The classic date form, "Wed Dec  6 10:20:30 UTC 2026": weekday, month,
// day padded to two with a blank, 24-hour time, zone abbreviation, year.
std::string FormatUnixDate(const ZonedTime& t);

}  // namespace timeutils
