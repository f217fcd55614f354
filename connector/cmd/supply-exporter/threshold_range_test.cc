/*
 * Checks ParseThresholdRange against a table of ranges, each with the text it should report and
 * values on both sides of its bounds. A list of strings that must all be refused follows.
 */
#include "connector/cmd/supply-exporter/threshold_range.h"

#include <gtest/gtest.h>

namespace supply_exporter {
namespace {

TEST(ThresholdRange, AlertsAsTheSyntaxSays) {
  const struct {
    std::string text;
    std::string perf;               // the form performance data gives
    // Bounds appear in these lists to pin down inclusiveness: with "@~:20", -5 and 20 alert while
    // 20.5 stays quiet.
    std::vector<double> alert, quiet;
  } cases[] = {
      {"10", "10:", {9.9, 0, -1}, {10, 50, 100}},
      {"10:", "10:", {9.9, -5}, {10, 1000}},
      {"~:10", "~:10", {10.1, 100}, {10, -1000}},
      {"10:20", "10:20", {9.9, 20.1}, {10, 15, 20}},
      {"@10:20", "@10:20", {10, 15, 20}, {9.9, 20.1}},
      {"@~:20", "@~:20", {-5, 20}, {20.5}},
      {":20", ":20", {-1, 21}, {0, 20}},
      {"7.5", "7.5:", {7.4}, {7.5}},
  };
  for (const auto& c : cases) {
    std::optional<ThresholdRange> range = ParseThresholdRange(c.text);
    ASSERT_TRUE(range) << c.text;
    EXPECT_EQ(range->text, c.perf) << c.text;
    for (double v : c.alert) EXPECT_TRUE(range->Alerts(v)) << c.text << " " << v;
    for (double v : c.quiet) EXPECT_FALSE(range->Alerts(v)) << c.text << " " << v;
  }
}

TEST(ThresholdRange, RefusesWhatIsNoRange) {
  // "10%", "1e2" and " 10" fail on the plain-decimal rule, "20:10" on order, and "@" and "~"
  // because nothing numeric is left.
  for (const char* text : {"", "x", "20:10", "@", "@10", "1:2:3", "~", "10%", "ten:", "1e2", " 10"}) {
    EXPECT_FALSE(ParseThresholdRange(text)) << text;
  }
}

}  // namespace
}  // namespace supply_exporter
