// The seconds of a measurement cut from a run's per-second counts, and
// their summary.
#include "testing/rate_spread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

namespace testing_support {
namespace {

TEST(RateSpread, SecondsWithinKeepsTheWholeSecondsOfTheWindow) {
  const std::vector<uint64_t> run = {10, 11, 12, 13, 14};  // seconds from 1000 ms on
  struct Case {
    int64_t from_ms, to_ms;
    std::vector<uint64_t> want;
  };
  const std::vector<Case> cases = {
      {1000, 6000, {10, 11, 12, 13, 14}},
      {1000, 3000, {10, 11}},
      // Seconds cut at either end are left out.
      {1001, 4999, {11, 12}},
      {1999, 2001, {}},
      // Before the start nothing was counted; past the counts, seconds are quiet.
      {0, 2000, {10}},
      {-5500, 2000, {10}},
      {5000, 8000, {14, 0, 0}},
      {4000, 4000, {}},
      {4000, 3000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("[{}, {})", c.from_ms, c.to_ms));
    EXPECT_EQ(SecondsWithin(run, 1000, c.from_ms, c.to_ms), c.want);
  }
  // Start times before the epoch's zero round the same way.
  EXPECT_EQ(SecondsWithin(run, -2500, -1600, 1000), (std::vector<uint64_t>{11, 12}));
}

TEST(RateSpread, Summary) {
  struct Case {
    std::vector<uint64_t> counts;
    std::string want;  // seconds total min median max mean variation peak
  };
  const std::vector<Case> cases = {
      {{}, "0 0 0 0 0 0 0.000 0.000"},
      {{0, 0, 0}, "3 0 0 0 0 0 0.000 0.000"},
      {{5, 5, 5, 5}, "4 20 5 5 5 5 0.000 1.000"},
      // Even count: the median is the mean of the middle two, of sorted counts.
      {{8, 2, 4, 6}, "4 20 2 5 8 5 0.447 1.600"},
      {{1, 100, 1}, "3 102 1 1 100 34 1.373 2.941"},
      {{0, 0, 0, 12}, "4 12 0 0 12 3 1.732 4.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.counts, " ")));
    const RateSpread s = SummarizeRate(c.counts);
    EXPECT_EQ(fmt::format("{} {} {:g} {:g} {:g} {:g} {:.3f} {:.3f}", s.seconds, s.total, s.min, s.median, s.max,
                          s.mean, s.variation, s.peak_to_mean),
              c.want);
  }
}

}  // namespace
}  // namespace testing_support
