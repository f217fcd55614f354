// Time stamps in RFC 3339 form, UTC, with at most millisecond precision.
#pragma once

#include <chrono>
#include <string>

namespace timeutils {

// "2026-12-16T10:20:30.12Z": the fraction only when the milliseconds are
// not zero, trailing zeros removed, finer parts cut off.
std::string FormatISOTime(std::chrono::system_clock::time_point t);

}  // namespace timeutils
