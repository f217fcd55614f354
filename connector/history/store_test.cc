/*
 * Tests the history store against real files in a temporary directory: readings and cartridges
 * written, reopened and read back; pruning against a fixed clock; a damaged file moved aside; a
 * missing directory reported; and a writer killed mid-run losing at most about a second. Small
 * helpers build readings with a few supplies and an optional page total, and render a whole
 * history as text so that one string comparison checks every stored field. Each test calls Flush,
 * or closes the store, before it queries, because readings are written by the store's own thread.
 */
#include "connector/history/store.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "utils/timeutils/timeutils.h"

namespace history {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A fixed midnight in UTC that every test counts from, so stored times and the ISO strings in the
// expected text are known in advance.
const Clock::time_point kT0 = std::chrono::sys_days(std::chrono::year_month_day(
    std::chrono::year(2026), std::chrono::December, std::chrono::day(1)));

// A directory of its own under the temporary directory, removed at the end.
class TempDir {
 public:
  // mkdtemp replaces the six X's of the pattern in place and creates the directory, which is why
  // it is handed the string's own buffer.
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "history-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  // Removes the whole directory, so the store file and any moved-aside copy of it go too.
  ~TempDir() { fs::remove_all(path_); }
  std::string File(const std::string& name) const { return (fs::path(path_) / name).string(); }
  std::string path() const { return path_; }

 private:
  std::string path_;
};

// Capacity is fixed at 100, so a level is also its percent; a negative level leaves percent empty,
// which text shows as "-".
snmpcollector::SupplyReading supply(int64_t index, const std::string& description, int64_t level,
                                    const std::string& serial = "") {
  snmpcollector::SupplyReading reading;
  reading.supply.oidSupplyIndex = index;
  reading.supply.Description = description;
  reading.supply.Capacity = 100;
  reading.supply.Level = level;
  reading.supply.Serial = serial;
  if (level >= 0) reading.percent = static_cast<double>(level);
  return reading;
}

// A page total, when given, becomes the reading's one counter, TotalOutput; without it the reading
// has no counters at all.
snmpcollector::Reading reading(Clock::time_point time, std::vector<snmpcollector::SupplyReading> supplies,
                               std::optional<double> pages = std::nullopt) {
  snmpcollector::Reading r;
  r.time = time;
  r.supplies = std::move(supplies);
  if (pages) r.counters.push_back({"TotalOutput", "Total", "", "pages", *pages, 'G', true});
  return r;
}

// One line per reading (time, page total or "-", each supply as index, description, level, percent
// or "-", serial, then the number of counters kept), followed by Describe of each cartridge.
std::string text(const PrinterHistory& history) {
  std::ostringstream out;
  for (const StoredReading& r : history.readings) {
    out << timeutils::FormatISOTime(r.time) << " pages=" << (r.pages ? fmt::format("{}", *r.pages) : "-");
    for (const SupplySample& s : r.supplies) {
      out << " [" << s.index << " " << s.description << " " << s.level << " "
          << (s.percent ? fmt::format("{}", *s.percent) : "-") << " " << s.serial << "]";
    }
    out << " counters=" << r.counters.size() << "\n";
  }
  for (const Cartridge& c : history.cartridges) out << Describe(c) << "\n";
  return out.str();
}

// EXPECT rather than ASSERT, so a failed open is recorded and the caller gets nullptr, which its
// own ASSERT_TRUE stops on.
std::unique_ptr<Store> open(const StoreOptions& options, std::string* notice = nullptr) {
  result::Result<std::unique_ptr<Store>> store = Store::Open(options, notice);
  EXPECT_TRUE(store) << store.error().message();
  return store ? std::move(*store) : nullptr;
}

TEST(Store, ReadingsAndCartridgesRoundTrip) {
  TempDir dir;
  StoreOptions options;
  options.path = dir.File("history.db");
  {
    auto store = open(options);
    ASSERT_TRUE(store);
    store->Add("p1", reading(kT0, {supply(1, "Black", 40, "A1"), supply(2, "Waste", -3)}, 1000));
    store->Add("p1", reading(kT0 + 1h, {supply(1, "Black", 12, "A1"), supply(2, "Waste", -3)}, 1500));
    // The counters unchanged: kept once only.
    store->Add("p1", reading(kT0 + 2h, {supply(1, "Black", 10, "A1"), supply(2, "Waste", -3)}, 1500));
    // Replaced: the level rose by more than a third.
    store->Add("p1", reading(kT0 + 3h, {supply(1, "Black", 100, "A1"), supply(2, "Waste", -3)}, 1600));
    // The counters of a reading come after its supplies.
    store->Add("p2", reading(kT0 + 3h, {supply(1, "Cyan", 50)}));
    // The expected text below shows one p2 reading at this time, with pages 77 and one counter:
    // the two hand-overs with equal times end up as one stored reading.
    store->Add("p2", reading(kT0 + 3h, {supply(1, "Cyan", 50)}, 77));
    store->Flush();
  }
  {
    // Reopened: the open cartridges carry on; a new serial is a new one.
    auto store = open(options);
    ASSERT_TRUE(store);
    // Serial B2 replaces A1, so the Black cartridge opened at 3h is closed at 4h with reason
    // "serial changed".
    store->Add("p1", reading(kT0 + 4h, {supply(1, "Black", 95, "B2"), supply(2, "Waste", -3)}, 1700));
    store->Add("p1", reading(kT0 + 5h, {supply(1, "Black", 94, "B2"), supply(2, "Waste", -3)}, 1710));
    store->Flush();
    result::Result<PrinterHistory> all = store->Query("p1", kT0, kT0 + 5h);
    ASSERT_TRUE(all) << all.error().message();
    // Worked through: the first Black cartridge starts at 1000 pages and is removed at 3h, when
    // the level jumps from 10 to 100, after 1600 - 1000 = 600 pages and with 10 left; the next
    // runs 1700 - 1600 = 100 pages. The 2h line keeps its page total but no counters, because 1500
    // did not change.
    EXPECT_EQ(text(*all),
              "2026-12-01T00:00:00Z pages=1000 [1 Black 40 40 A1] [2 Waste -3 - ] counters=1\n"
              "2026-12-01T01:00:00Z pages=1500 [1 Black 12 12 A1] [2 Waste -3 - ] counters=1\n"
              "2026-12-01T02:00:00Z pages=1500 [1 Black 10 10 A1] [2 Waste -3 - ] counters=0\n"
              "2026-12-01T03:00:00Z pages=1600 [1 Black 100 100 A1] [2 Waste -3 - ] counters=1\n"
              "2026-12-01T04:00:00Z pages=1700 [1 Black 95 95 B2] [2 Waste -3 - ] counters=1\n"
              "2026-12-01T05:00:00Z pages=1710 [1 Black 94 94 B2] [2 Waste -3 - ] counters=1\n"
              "1 Black since 2026-12-01T00:00:00Z (first seen) start pages 1000 removed 2026-12-01T03:00:00Z pages 600 left 10\n"
              "2 Waste since 2026-12-01T00:00:00Z (first seen) start pages 1000 removed - pages - left -\n"
              "1 Black since 2026-12-01T03:00:00Z (level rose) start pages 1600 removed 2026-12-01T04:00:00Z pages 100 left 100\n"
              "1 Black since 2026-12-01T04:00:00Z (serial changed) start pages 1700 removed - pages - left -\n");
    // Readings at 2h and 3h lie in the range, both ends included; with a limit of 1 only the older
    // is returned and truncated is set. The cartridges in at some time of the range are the first
    // Black (out at 3h), Waste and the Black from 3h: three.
    result::Result<PrinterHistory> some = store->Query("p1", kT0 + 90min, kT0 + 3h, 1);
    ASSERT_TRUE(some);
    EXPECT_TRUE(some->truncated);
    ASSERT_EQ(some->readings.size(), 1u);
    EXPECT_EQ(some->readings[0].time, kT0 + 2h);
    EXPECT_EQ(some->cartridges.size(), 3u) << text(*some);

    // Since 4h supply 1 has hourly samples at 4h and 5h; the second carries 94 percent and the
    // page total 1710. Waste's level is negative, so its point has no percent.
    auto levels = store->Levels("p1", kT0 + 4h);
    ASSERT_TRUE(levels);
    ASSERT_EQ(levels->at(1).size(), 2u);
    EXPECT_EQ(levels->at(1)[1].percent, 94);
    EXPECT_EQ(levels->at(1)[1].pages, 1710);
    EXPECT_FALSE(levels->at(2)[0].percent);

    auto other = store->Query("p2", kT0, kT0 + 5h);
    ASSERT_TRUE(other);
    EXPECT_EQ(text(*other),
              "2026-12-01T03:00:00Z pages=77 [1 Cyan 50 50 ] counters=1\n"
              "1 Cyan since 2026-12-01T03:00:00Z (first seen) start pages 77 removed - pages - left -\n");
    // Stats belong to this Store object: only the two readings added since the reopen count.
    EXPECT_EQ(store->Stats().written, 2);
  }
}

TEST(Store, RetentionPrunesOldReadingsAndCartridges) {
  TempDir dir;
  Clock::time_point now = kT0 + std::chrono::days(30);
  StoreOptions options;
  options.path = dir.File("history.db");
  options.retention = std::chrono::days(10);
  // The clock is read through a reference, so the store's now is whatever the test holds in now.
  options.now = [&now] { return now; };
  auto store = open(options);
  ASSERT_TRUE(store);
  for (int day = 0; day <= 30; ++day) {
    // A replacement on day 5 and on day 25.
    const int64_t level = day < 5 ? 20 - day : day < 25 ? 65 - day : 100;
    store->Add("p", reading(kT0 + std::chrono::days(day), {supply(1, "Black", level)}));
  }
  store->Flush();
  result::Result<int64_t> pruned = store->Prune();
  ASSERT_TRUE(pruned) << pruned.error().message();
  // The cut is now minus 10 days, day 20; days 0 to 19 lie before it, 20 readings, and day 20
  // itself stays.
  EXPECT_EQ(*pruned, 20);
  auto left = store->Query("p", kT0, now);
  ASSERT_TRUE(left);
  ASSERT_EQ(left->readings.size(), 11u);
  EXPECT_EQ(left->readings.front().time, kT0 + std::chrono::days(20));
  // The first cartridge went out on day 5, before the cut: gone. The one
  // taken out on day 25 stays with its record.
  ASSERT_EQ(left->cartridges.size(), 2u) << text(*left);
  EXPECT_EQ(left->cartridges[0].started, kT0 + std::chrono::days(5));
  // 41 is the level of day 24, the last one before the day-25 replacement.
  EXPECT_EQ(left->cartridges[0].percentAtRemoval, 41);
  EXPECT_FALSE(left->cartridges[1].removed);
}

TEST(Store, DamagedFileIsMovedAsideAndANewOneStarted) {
  struct Case {
    std::string name;
    std::function<void(const std::string& path)> damage;
  };
  // Two kinds of damage: a file of plain text, and a real history whose bytes from offset 4096 on
  // are overwritten after it was filled.
  const std::vector<Case> cases = {
      {"not a database", [](const std::string& path) { std::ofstream(path) << std::string(8192, 'x'); }},
      {"pages overwritten",
       [](const std::string& path) {
         {
           StoreOptions options;
           options.path = path;
           auto store = open(options);
           for (int i = 0; i < 200; ++i) store->Add("p", reading(kT0 + std::chrono::minutes(i), {supply(1, "Black", 50)}));
           store->Flush();
         }
         std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
         // The first 4096 bytes, which hold SQLite's header, are left as they were, so the file
         // still opens as a database and the damage lies deeper in.
         file.seekp(4096);
         const std::string junk(3 * 4096, '\x5a');
         file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    StoreOptions options;
    options.path = dir.File("history.db");
    // A fixed now makes the timestamp in the moved-aside name known, as checked by the name built
    // just below.
    options.now = [] { return kT0 + 1s; };
    c.damage(options.path);
    std::string notice;
    auto store = open(options, &notice);
    ASSERT_TRUE(store);
    const std::string aside = options.path + ".damaged-20261201T000001Z";
    // rfind at position 0 is a starts-with test; the REASON part differs between the kinds of
    // damage, so only the prefix and the tail are compared.
    EXPECT_EQ(notice.rfind("history file " + options.path + " is damaged (", 0), 0u) << notice;
    EXPECT_NE(notice.find("moved to " + aside + ", starting a new one"), std::string::npos) << notice;
    EXPECT_TRUE(fs::exists(aside));
    store->Add("p", reading(kT0, {supply(1, "Black", 50)}));
    store->Flush();
    // Both ends are included, so a query from kT0 to kT0 finds the one reading written at kT0 into
    // the new file.
    auto readings = store->Query("p", kT0, kT0);
    ASSERT_TRUE(readings);
    EXPECT_EQ(readings->readings.size(), 1u);
  }
}

TEST(Store, NoPlaceForTheFileIsAnError) {
  StoreOptions options;
  options.path = "/nonexistent-directory/history.db";
  // With no directory there is nothing to move aside: Open fails outright and the message starts
  // with the path.
  result::Result<std::unique_ptr<Store>> store = Store::Open(options);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().message().rfind("history file /nonexistent-directory/history.db: ", 0), 0u)
      << store.error().message();
}

// A child writes readings as fast as it can hand them over, saying after
// each how many it has handed over and how many the store committed; it is
// killed with SIGKILL. Reopened, the file holds everything the child saw
// committed, and at most about one second of what it handed over after.
TEST(Store, KilledWriterLosesAtMostTheLastSecond) {
  TempDir dir;
  const std::string path = dir.File("history.db");
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // The child runs the store and never leaves its loop; it ends only by SIGKILL or by _exit, which
  // skips the exit handlers and destructors inherited from the test process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_fds[0]);
    StoreOptions options;
    options.path = path;
    auto opened = Store::Open(options);
    if (!opened) _exit(3);
    Store& store = **opened;
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0;; ++i) {
      // Reading i is stamped kT0 + i seconds with page total i, so the survivors can be checked to
      // be exactly the first readings in order.
      store.Add("p", reading(kT0 + std::chrono::seconds(i), {supply(1, "Black", 50), supply(2, "Cyan", 60)}, i));
      // Read right after each Add: written is what the child had seen committed at that moment.
      const StoreStats stats = store.Stats();
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
      const std::string line = fmt::format("{} {} {}\n", stats.handed, stats.written, ms.count());
      if (write(pipe_fds[1], line.data(), line.size()) < 0) _exit(4);
      usleep(200);
    }
  }
  close(pipe_fds[1]);
  FILE* from_child = fdopen(pipe_fds[0], "r");
  struct Said {
    int64_t handed, written, ms;
  };
  std::vector<Said> said;
  Said line{};
  while (fscanf(from_child, "%ld %ld %ld", &line.handed, &line.written, &line.ms) == 3) {
    said.push_back(line);
    // Well into the run: several commits behind it.
    if ((line.written >= 2000 && line.ms >= 1500) || line.ms >= 60000) break;
  }
  // SIGKILL runs no destructor, so nothing beyond what the writer had already committed reaches
  // the file.
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  fclose(from_child);
  ASSERT_FALSE(said.empty());
  ASSERT_TRUE(WIFSIGNALED(status));

  StoreOptions options;
  options.path = path;
  std::string notice;
  auto store = open(options, &notice);
  ASSERT_TRUE(store);
  // An empty notice shows that the file of a killed writer opened without being treated as
  // damaged.
  EXPECT_EQ(notice, "");
  // A year's range and a limit of a million keep the query from truncating.
  auto kept = store->Query("p", kT0, kT0 + std::chrono::days(365), 1000000);
  ASSERT_TRUE(kept);
  const int64_t found = static_cast<int64_t>(kept->readings.size());
  // Every reading it had seen committed survived, and nothing in between is missing.
  EXPECT_GE(found, said.back().written);
  // Checking every index proves the survivors form an unbroken run from reading 0 with no gaps.
  for (int64_t i = 0; i < found; ++i) {
    ASSERT_EQ(kept->readings[i].time, kT0 + std::chrono::seconds(i)) << i;
    ASSERT_EQ(kept->readings[i].supplies.size(), 2u) << i;
  }
  // What it had handed over a second before its last word was kept.
  int64_t a_second_before = 0;
  // The handed count of the last line at least 1000 ms older than the final one: if the final line
  // says ms 1600, the latest line with ms at most 600 sets it.
  for (const Said& s : said) {
    if (s.ms <= said.back().ms - 1000) a_second_before = s.handed;
  }
  EXPECT_GE(found, a_second_before);
  // Printed for the log, to show how far the committed count trailed.
  std::printf("handed over %ld, committed as last seen %ld, kept %ld\n", said.back().handed, said.back().written,
              found);
}

}  // namespace
}  // namespace history
