// Crash loggers receive the unexpected failures of a collector's background
// thread. Panic is called on that thread, once, when the thread ends.
#pragma once

#include <any>
#include <string>
#include <vector>

namespace snmpcollector {

// Values handed to Panic may be of any kind; an empty std::any is the absent
// value. The collector passes the failure that ended its thread (a
// std::exception_ptr, or absent after a normal end) and a context text.
class crashLogger {
 public:
  virtual ~crashLogger() = default;
  virtual void Panic(const std::vector<std::any>& values) = 0;
};

// Writes one line through the process's standard log on standard error,
// "2026/12/16 10:20:30 [<values separated by blanks>]" in local time, then
// ends the process with a failure status by raising that text as a failure
// nothing catches. Does nothing without values or when the first is absent.
class BaseCrashLogger : public crashLogger {
 public:
  void Panic(const std::vector<std::any>& values) override;
};

// The plain form of a value: texts as they are, integers in decimal, a
// failure (std::exception_ptr) as its message, an absent value as "<nil>".
std::string plainText(const std::any& value);

// "[" + the plain forms separated by blanks + "]".
std::string crashText(const std::vector<std::any>& values);

}  // namespace snmpcollector
