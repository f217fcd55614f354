// How evenly requests spread over time: a count per second, cut to the
// seconds of a measurement and summarised (min, median, max, coefficient of
// variation, the largest second against the mean). Pure functions, callable
// from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

struct RateSpread {
  size_t seconds = 0;
  uint64_t total = 0;
  double min = 0, median = 0, max = 0, mean = 0;
  double variation = 0;     // standard deviation over mean; 0 when the mean is 0
  double peak_to_mean = 0;  // max over mean; 0 when the mean is 0
};

// The counts of the whole seconds within [from_ms, to_ms), where
// per_second[i] counts the second that begins at start_ms + 1000 i (all
// times in milliseconds of one clock). Seconds past the end of per_second
// count 0; a second cut by from_ms or to_ms is left out.
std::vector<uint64_t> SecondsWithin(const std::vector<uint64_t>& per_second, int64_t start_ms, int64_t from_ms,
                                    int64_t to_ms);

// The summary of per-second counts; all zero for none.
RateSpread SummarizeRate(const std::vector<uint64_t>& counts);

}  // namespace testing_support
