// Store: the history of every printer's supply and counter readings in one
// SQLite file, with one record per cartridge of each supply. Readings are
// handed over to a queue and written by the store's own writer thread, so a
// slow disk never delays a reading; what was handed over is committed within
// about a second, and a crash loses at most that. Rows older than the
// retention are pruned.
//
// All methods may be called from any thread. This is the only code that sees
// SQLite.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connector/forecast/forecast.h"
#include "connector/history/cartridge.h"
#include "connector/snmpcollector/reading.h"
#include "utils/result/result.h"

namespace history {

struct StoreOptions {
  std::string path;
  std::chrono::seconds retention = std::chrono::days(400);
  // The time against which the retention is measured.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  // Readings waiting beyond this many are dropped, the oldest first, and
  // counted.
  size_t queueLimit = 100000;
};

// One stored reading of one printer.
struct StoredReading {
  Clock::time_point time;
  std::optional<double> pages;  // the page total, where the printer counts pages
  std::vector<SupplySample> supplies;
  // Only in the readings where the counters differed from the ones before.
  std::vector<snmpcollector::CounterReading> counters;
};

struct PrinterHistory {
  std::vector<StoredReading> readings;  // oldest first
  bool truncated = false;               // more readings lay in the range than were returned
  std::vector<Cartridge> cartridges;    // those in at some time of the range, oldest first
};

struct StoreStats {
  int64_t handed = 0;    // readings handed over
  int64_t written = 0;   // readings committed
  int64_t dropped = 0;   // readings dropped from a full queue or by a failed write
  int64_t commits = 0;
  std::chrono::duration<double> slowestCommit{0};
};

class Store {
 public:
  // Opens or creates the file at options.path and starts the writer. A file
  // that cannot be read as a history (damaged, not a database) is renamed
  // to PATH.damaged-YYYYMMDDTHHMMSSZ and a new one started; *notice then
  // says so: "history file PATH is damaged (REASON); moved to NEW, starting
  // a new one". Fails with "history file PATH: REASON" when no file can be
  // opened there at all.
  static result::Result<std::unique_ptr<Store>> Open(const StoreOptions& options, std::string* notice = nullptr);

  // Writes what was handed over, then stops the writer.
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Hands a reading of target over to the writer; never waits for the disk.
  void Add(const std::string& target, const snmpcollector::Reading& reading);

  // Waits until everything handed over so far is committed or dropped.
  void Flush();

  // The readings of target from from to to, both included, at most
  // maxReadings of them (the oldest first), and its cartridges in that time.
  result::Result<PrinterHistory> Query(const std::string& target, Clock::time_point from, Clock::time_point to,
                                       size_t maxReadings = 20000) const;

  // The level series of every supply of target since since, by supply
  // index, for the forecast: the last sample of each hour, oldest first.
  result::Result<std::map<int64_t, std::vector<forecast::LevelPoint>>> Levels(const std::string& target,
                                                                              Clock::time_point since) const;

  // The latest cartridge of every supply of target, by supply index, and
  // the one before it where there was one.
  result::Result<std::map<int64_t, std::vector<Cartridge>>> LastCartridges(const std::string& target) const;

  // Deletes the readings older than the retention as of the store's now,
  // and the cartridges taken out before that. The writer does so once an
  // hour; returns the number of readings deleted.
  result::Result<int64_t> Prune();

  StoreStats Stats() const;

 private:
  struct Impl;
  explicit Store(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace history
