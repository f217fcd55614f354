// Reading: what one sampling of one printer gives, whoever asks for it (the
// -once command, the fleet service, a /probe). A plain value, copied freely.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "connector/snmpcollector/supply.h"

namespace snmpcollector {

// The state of one supply, from its level against its capacity.
enum class SupplyState {
  kOk,             // more than the low threshold left
  kLow,            // at or below the low threshold
  kCritical,       // at or below the critical threshold
  kEmpty,          // nothing left; for a container that fills up, no space left
  kSomeRemaining,  // the printer only says that some is left (level -3)
  kUnknown,        // no usable capacity or level
  kUnlimited,      // the printer says the supply is unrestricted (-1)
};

// "ok", "low", "critical", "empty", "someRemaining", "unknown", "unlimited".
const char* SupplyStateName(SupplyState state);

// Percentages at or below which a supply is low or critical.
struct SupplyThresholds {
  double low = 20;
  double critical = 10;
};

// One supply with its share left and its state.
struct SupplyReading {
  Supply supply;
  // The report's percentage (for a container that fills up, the share still
  // free); absent when the report prints the raw numbers instead.
  std::optional<double> percent;
  SupplyState state = SupplyState::kUnknown;
};

// Descriptive information of the device; each member absent when the device
// definition does not say where it is or the device did not give it.
struct DeviceInfo {
  std::optional<std::string> model;
  std::optional<std::string> firmware;
  std::optional<int64_t> memoryKiB;
  std::optional<std::string> serial;
};

// One evaluated page counter of the device definition.
struct CounterReading {
  std::string group;  // "TotalOutput", "Print", "Copy", "Scan", "FaxSent", or "Device" for device-level vendor counters
  std::string field;  // the group field ("Total", "Color", ...); empty for a vendor counter
  std::string name;   // the vendor counter's name; empty for a group field
  std::string unit;   // "pages", "sheets", "jobs" or "times"
  double value = 0;   // a whole number for every unit the catalogue uses
  char grounding = 'N';  // how the expression is known to be right: G, C, M, K or T
  bool confirmed = false;

  bool operator==(const CounterReading&) const = default;
};

struct Reading {
  std::string address;     // the device's address as configured
  std::string definition;  // the Name of the matched device definition
  std::string sysDescr;
  std::string hrDeviceDescr;
  std::chrono::system_clock::time_point time;  // when the supplies were read
  DeviceInfo info;
  std::optional<int64_t> markerLifeCount;  // prtMarkerLifeCount of the first marker
  std::vector<SupplyReading> supplies;
  std::vector<CounterReading> counters;
};

}  // namespace snmpcollector
