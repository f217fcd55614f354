#include "connector/exporter/outlooks.h"

#include <stdlib.h>

#include <filesystem>

#include <gtest/gtest.h>

namespace exporter {
namespace {

using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

snmpcollector::Reading readingAt(Clock::time_point t, int64_t level, double pages) {
  snmpcollector::Reading reading;
  reading.time = t;
  snmpcollector::SupplyReading supply;
  supply.supply.oidSupplyIndex = 1;
  supply.supply.Description = "Black";
  supply.supply.Capacity = 100;
  supply.supply.Level = level;
  supply.percent = static_cast<double>(level);
  reading.supplies.push_back(supply);
  reading.counters.push_back({"TotalOutput", "Total", "", "pages", pages, 'G', true});
  return reading;
}

// The history of a printer through the store to its outlook: a cartridge
// taken out at 5% after 500 pages, the new one used at 2% a day; worked out again only
// once the kept one is old.
TEST(Outlooks, FromTheStoreAndKeptForAWhile) {
  std::string pattern = (std::filesystem::temp_directory_path() / "outlooks-test-XXXXXX").string();
  const std::filesystem::path dir = mkdtemp(pattern.data());
  const Clock::time_point t0 = Clock::time_point(std::chrono::seconds(1797416430)) - std::chrono::days(20);
  Clock::time_point now = t0;
  {
    history::StoreOptions options;
    options.path = (dir / "history.db").string();
    auto store = history::Store::Open(options);
    ASSERT_TRUE(store) << store.error().message();
    for (int day = 0; day < 5; ++day) (*store)->Add("p", readingAt(t0 + std::chrono::days(day), 13 - 2 * day, 1000 + 100 * day));
    for (int day = 5; day <= 15; ++day) (*store)->Add("p", readingAt(t0 + std::chrono::days(day), 100 - 2 * (day - 5), 1000 + 100 * day));
    (*store)->Flush();
    now = t0 + std::chrono::days(15);
    Outlooks outlooks(**store, [&now] { return now; }, 15min);
    TargetStatus status;
    status.target = "p";
    status.reading = readingAt(now, 80, 2500);
    outlooks.Fill(status);
    ASSERT_EQ(status.outlook.count(1), 1u);
    const SupplyOutlook first = status.outlook.at(1);
    ASSERT_TRUE(first.forecast.available) << first.forecast.reason;
    EXPECT_NEAR(first.forecast.days, 40, 2);
    ASSERT_TRUE(first.current && first.previous);
    EXPECT_EQ(first.current->started, t0 + std::chrono::days(5));
    EXPECT_EQ(first.previous->percentAtRemoval, 5);
    EXPECT_EQ(first.previous->pagesPrinted, 500);

    // Two more days of use: not seen until the kept outlook is 15 minutes old.
    (*store)->Add("p", readingAt(t0 + std::chrono::days(16), 70, 2600));
    (*store)->Add("p", readingAt(t0 + std::chrono::days(17), 60, 2700));
    (*store)->Flush();
    now += 14min;
    outlooks.Fill(status);
    EXPECT_EQ(status.outlook.at(1).forecast.days, first.forecast.days);
    now += 1min;
    // Without time to spare, the old outlook stays until a later call.
    std::vector<TargetStatus> fleet{status};
    outlooks.Fill(fleet, std::chrono::steady_clock::duration::zero());
    EXPECT_EQ(fleet[0].outlook.at(1).forecast.days, first.forecast.days);
    outlooks.Fill(fleet);
    EXPECT_NE(fleet[0].outlook.at(1).forecast.days, first.forecast.days);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace exporter
