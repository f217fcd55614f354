#include "utils/timeutils/timeutils.h"

#include <fmt/format.h>

namespace timeutils {

std::string FormatISOTime(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto millis = floor<milliseconds>(t);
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

}  // namespace timeutils
