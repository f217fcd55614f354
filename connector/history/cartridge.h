// Cartridges: how the history tells one cartridge of a supply from the next.
// A supply was replaced when its share left rose by more than a third of the
// capacity, or when its serial number or install date changed. Pure; any
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "connector/snmpcollector/reading.h"

namespace history {

using Clock = std::chrono::system_clock;

// What the history keeps of one supply in one reading.
struct SupplySample {
  int64_t index = 0;  // oidSupplyIndex
  std::string type, colorant, description, partNo, serial, installTime;
  int64_t capacity = 0;
  int64_t level = 0;
  std::optional<double> percent;  // the share left (or free), when the reading had one

  bool operator==(const SupplySample&) const = default;
};

// One cartridge of one supply, from when it was first seen to when it was
// taken out (absent while it is in).
struct Cartridge {
  int64_t supplyIndex = 0;
  std::string description, partNo, serial, installTime;
  Clock::time_point started;
  // Why the one before it ended: "first seen", "level rose", "serial
  // changed" or "install date changed".
  std::string reason;
  std::optional<double> startPages;  // the page total when it was first seen
  std::optional<Clock::time_point> removed;
  std::optional<double> pagesPrinted;      // pages printed while it was in, where the printer counts pages
  std::optional<double> percentAtRemoval;  // its share left when taken out

  bool operator==(const Cartridge&) const = default;
};

// The supply of a reading as the history keeps it.
SupplySample SampleOf(const snmpcollector::SupplyReading& supply);

// The reason after replaced before, or absent when it is the same cartridge:
// "level rose", "serial changed" or "install date changed". A serial or
// install date that appears where there was none, or goes, is no change.
std::optional<std::string> ReplacementReason(const SupplySample& before, const SupplySample& after);

// The printer's total of printed pages in a reading: the TotalOutput total,
// else the Print total, else the marker's life count; absent without any.
std::optional<double> PageTotal(const snmpcollector::Reading& reading);

// Compact text for test messages.
std::string Describe(const Cartridge& cartridge);

}  // namespace history
