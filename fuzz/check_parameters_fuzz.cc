// The parsing of the -check thresholds and of the history's time
// parameters on arbitrary bytes: a range that parses reads back the same from
// the text performance data gives, and a time that parses is written and read
// back to the same millisecond.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "connector/cmd/supply-exporter/threshold_range.h"
#include "connector/exporter/history_json.h"
#include "utils/timeutils/timeutils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto range = supply_exporter::ParseThresholdRange(text)) {
    auto again = supply_exporter::ParseThresholdRange(range->text);
    if (!again || again->text != range->text) std::abort();
    for (double v : {-1e9, -1.0, 0.0, 0.5, 10.0, 20.0, 100.0, 1e9}) {
      if (again->Alerts(v) != range->Alerts(v)) std::abort();
    }
  }
  if (auto t = exporter::ParseTimeParameter(text)) {
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(*t);
    auto again = exporter::ParseTimeParameter(timeutils::FormatISOTime(*t));
    if (!again || std::chrono::floor<std::chrono::milliseconds>(*again) != ms) std::abort();
  }
  return 0;
}
