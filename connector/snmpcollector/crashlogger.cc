/*
 * Turns values of any kind into text and reports the failure that ended a collector's background
 * thread. plainText picks a value's form by testing the held type against a fixed list, and
 * crashText joins those forms in brackets. BaseCrashLogger::Panic skips an empty list or an absent
 * first value, prefixes the local time in the standard log's format, writes and flushes the line
 * on standard error, and then throws the same bracketed text as a std::runtime_error.
 */
#include "connector/snmpcollector/crashlogger.h"

#include <cstdint>
#include <exception>
#include <iostream>
#include <stdexcept>

#include <fmt/format.h>

#include "utils/timeutils/timeutils.h"

namespace snmpcollector {

namespace {

template <typename T>
bool plainNumber(const std::any& value, std::string& out) {
  // The pointer form of any_cast yields null unless the held type is exactly T, so an int never
  // matches long and each width needs its own try.
  if (const T* number = std::any_cast<T>(&value)) {
    out = fmt::format("{}", *number);
    return true;
  }
  return false;
}

// "2026/12/16 10:20:30 " in local time, as the standard log starts its lines.
std::string standardLogPrefix() {
  timeutils::ZonedTime now = timeutils::LocalNow();
  using namespace std::chrono;
  // Adding the offset to the UTC instant and treating the sum as sys_seconds makes the calendar
  // fields come out in local time; 09:20:30 UTC with a +1 h offset gives 10:20:30.
  sys_seconds wall = floor<seconds>(now.time) + now.offset;
  sys_days day = floor<days>(wall);
  year_month_day date{day};
  hh_mm_ss<seconds> clock{wall - day};
  return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} ", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                     clock.minutes().count(), clock.seconds().count());
}

}  // namespace

std::string plainText(const std::any& value) {
  if (!value.has_value()) return "<nil>";
  if (const auto* text = std::any_cast<std::string>(&value)) return *text;
  // A null const char* becomes "<nil>", because building a std::string from a null pointer is
  // undefined.
  if (const auto* text = std::any_cast<const char*>(&value)) return *text == nullptr ? "<nil>" : *text;
  if (const auto* failure = std::any_cast<std::exception_ptr>(&value)) {
    if (!*failure) return "<nil>";
    try {
      // Rethrowing is the only way to reach the message held by an exception_ptr.
      std::rethrow_exception(*failure);
    } catch (const std::exception& e) {
      return e.what();
    } catch (...) {
      return "unknown failure";
    }
  }
  std::string out;
  // A held type outside this list, such as short or float, matches none of these tries and falls
  // through to the type name.
  if (plainNumber<int>(value, out) || plainNumber<long>(value, out) || plainNumber<long long>(value, out) ||
      plainNumber<unsigned>(value, out) || plainNumber<unsigned long>(value, out) ||
      plainNumber<unsigned long long>(value, out) || plainNumber<double>(value, out) ||
      plainNumber<bool>(value, out)) {
    return out;
  }
  // type().name() is implementation-defined and usually a mangled name.
  return fmt::format("<{}>", value.type().name());
}

std::string crashText(const std::vector<std::any>& values) {
  std::string text = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += " ";
    text += plainText(values[i]);
  }
  return text + "]";
}

void BaseCrashLogger::Panic(const std::vector<std::any>& values) {
  if (values.empty() || !values.front().has_value()) return;
  // A null exception_ptr in first place marks a normal end of the thread, so nothing is logged.
  if (const auto* failure = std::any_cast<std::exception_ptr>(&values.front()); failure && !*failure) return;
  std::string text = crashText(values);
  std::string line = standardLogPrefix() + text + "\n";
  // The line goes out in one write and is flushed before the throw, so it reaches standard error
  // even if the throw ends the process.
  std::cerr.write(line.data(), static_cast<std::streamsize>(line.size()));
  std::cerr.flush();
  throw std::runtime_error(text);
}

}  // namespace snmpcollector
