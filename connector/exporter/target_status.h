// TargetStatus: what the service knows of one configured printer at one
// moment — its latest good Reading, whether the last attempt succeeded, and
// the supply changes seen so far. A plain value that renderers take; the
// fleet hands out copies.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "connector/exporter/config.h"
#include "connector/exporter/supply_outlook.h"
#include "connector/snmpcollector/reading.h"

namespace exporter {

// The supply changes of one supply (by its row index) since the service started.
struct SupplyHistory {
  int64_t changes = 0;       // samples whose supply differed from the one before
  int64_t replacements = 0;  // changes where the level rose by more than a third of the capacity
  std::optional<std::chrono::system_clock::time_point> lastReplaced;

  bool operator==(const SupplyHistory&) const = default;
};

struct TargetStatus {
  std::string target;  // the configured host
  Labels labels;       // the configured extra labels
  bool up = false;     // the last attempt to read the printer succeeded
  std::string error;   // why it did not; empty when up
  std::optional<snmpcollector::Reading> reading;  // the latest good one
  std::chrono::duration<double> sampleDuration{0};  // of the latest good reading
  int64_t readings = 0;        // good readings since the target started
  int64_t failedReadings = 0;  // readings that failed
  std::map<int64_t, SupplyHistory> history;         // by oidSupplyIndex
  // Forecasts and cartridges by oidSupplyIndex, where the service keeps a
  // history; filled in by the service before rendering.
  std::map<int64_t, SupplyOutlook> outlook;
};

}  // namespace exporter
