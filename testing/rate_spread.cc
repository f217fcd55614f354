/*
 * Cuts per-second counts to the whole seconds of a window and summarises them. Both functions are
 * pure.
 */
#include "testing/rate_spread.h"

#include <algorithm>
#include <cmath>

namespace testing_support {

std::vector<uint64_t> SecondsWithin(const std::vector<uint64_t>& per_second, int64_t start_ms, int64_t from_ms,
                                    int64_t to_ms) {
  std::vector<uint64_t> counts;
  // The first second that begins at or after from_ms, up to the last one that
  // ends by to_ms; none before start_ms was counted, so none is taken.
  const auto floor_div = [](int64_t a, int64_t b) { return a / b - (a % b != 0 && a < 0 ? 1 : 0); };
  // ceil((from−start)/1000), found as −floor((start−from)/1000), is the first whole second. With
  // start 1000 and from 1001: −floor_div(−1, 1000) = 1. Seconds before start clamp to 0.
  const int64_t first = std::max<int64_t>(0, -floor_div(start_ms - from_ms, 1000));
  // floor((to−start)/1000), exclusive. With start 1000 and to 4999 this is 3, so seconds 1 and 2
  // are kept. An end at or below `first` yields nothing.
  const int64_t end = floor_div(to_ms - start_ms, 1000);
  for (int64_t second = first; second < end; ++second) {
    const auto index = static_cast<size_t>(second);
    counts.push_back(index < per_second.size() ? per_second[index] : 0);
  }
  return counts;
}

RateSpread SummarizeRate(const std::vector<uint64_t>& counts) {
  RateSpread spread;
  if (counts.empty()) return spread;
  std::vector<uint64_t> sorted = counts;
  std::sort(sorted.begin(), sorted.end());
  const size_t n = sorted.size();
  spread.seconds = n;
  for (uint64_t count : sorted) spread.total += count;
  spread.min = static_cast<double>(sorted.front());
  spread.max = static_cast<double>(sorted.back());
  // For an even count the two middle values are averaged: sorted {2,4,6,8} gives (4+6)/2 = 5.
  spread.median = n % 2 ? static_cast<double>(sorted[n / 2])
                        : (static_cast<double>(sorted[n / 2 - 1]) + static_cast<double>(sorted[n / 2])) / 2;
  spread.mean = static_cast<double>(spread.total) / static_cast<double>(n);
  if (spread.mean > 0) {
    double squares = 0;
    for (uint64_t count : sorted) squares += std::pow(static_cast<double>(count) - spread.mean, 2);
    // Population deviation (divided by n) over the mean. For {2,4,6,8}: the mean is 5, the squares
    // sum to 20, and √(20/4)/5 ≈ 0.447.
    spread.variation = std::sqrt(squares / static_cast<double>(n)) / spread.mean;
    spread.peak_to_mean = spread.max / spread.mean;
  }
  return spread;
}

}  // namespace testing_support
