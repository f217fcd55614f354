// ThresholdRange: a monitoring plugin's threshold in the usual range syntax.
//   "10:20"  alert outside 10 to 20        "@10:20" alert inside 10 to 20
//   "10:"    alert below 10                "~:10"   alert above 10
//   "10"     alert below 10: a supply's share left (or days to empty) only
//            falls, so a bare number is its floor, as "10:".
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace supply_exporter {

struct ThresholdRange {
  double start = 0;
  double end = 0;
  bool startInfinite = false;  // "~"
  bool endInfinite = false;    // nothing after ":"
  bool inside = false;         // "@": alert inside the range
  std::string text;            // in the syntax's own form, as performance data gives it

  // Whether value calls for the alert.
  bool Alerts(double value) const;
};

// Absent on anything that is not a range in the syntax above, and when the
// start lies above the end.
std::optional<ThresholdRange> ParseThresholdRange(std::string_view text);

}  // namespace supply_exporter
