/*
 * Keeps the history of printer readings in an SQLite file through two connections. Add turns a
 * reading into an Item and queues it, dropping the oldest when the queue is full. One writer
 * thread commits the queue in bounded batches, one transaction each. While writing, it remembers
 * per target the last reading and each supply's open cartridge, so a replacement closes the old
 * cartridge row and opens a new one. It prunes hourly, and Store::Prune does the same under that
 * lock. Query, Levels and LastCartridges read through the second connection under their own lock.
 */
#include "connector/history/store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "qxlog/qxlog.h"

namespace history {

namespace {

using namespace std::chrono_literals;

// The most queued items one transaction takes; the rest wait for the next turn of the writer loop.
constexpr size_t kBatchLimit = 1000;

// Times are milliseconds since the epoch. Supplies are keyed by reading and index, so rewriting a
// supply of the same reading replaces its row. A cartridge row whose removed is NULL is the one
// still in.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS readings(id INTEGER PRIMARY KEY, target TEXT NOT NULL, time INTEGER NOT NULL, pages REAL);
CREATE INDEX IF NOT EXISTS readings_by_target ON readings(target, time);
CREATE TABLE IF NOT EXISTS supplies(reading INTEGER NOT NULL, idx INTEGER NOT NULL, type TEXT, colorant TEXT,
  description TEXT, part_no TEXT, serial TEXT, install_time TEXT, capacity INTEGER, level INTEGER, percent REAL,
  PRIMARY KEY(reading, idx)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS counters(reading INTEGER NOT NULL, grp TEXT, field TEXT, name TEXT, unit TEXT, value REAL,
  grounding TEXT, confirmed INTEGER);
CREATE INDEX IF NOT EXISTS counters_by_reading ON counters(reading);
CREATE TABLE IF NOT EXISTS cartridges(id INTEGER PRIMARY KEY, target TEXT NOT NULL, idx INTEGER NOT NULL,
  description TEXT, part_no TEXT, serial TEXT, install_time TEXT, started INTEGER NOT NULL, reason TEXT,
  start_pages REAL, removed INTEGER, pages_printed REAL, percent_at_removal REAL);
CREATE INDEX IF NOT EXISTS cartridges_by_target ON cartridges(target, idx, started);
)";

// duration_cast truncates toward zero, so sub-millisecond parts are lost; a reading stored and
// read back may differ from the original by less than a millisecond.
int64_t toMillis(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}
Clock::time_point fromMillis(int64_t ms) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(ms)));
}

// A prepared statement, finalized when it goes out of scope. Binds count
// from 1, columns from 0.
class Statement {
 public:
  // On a failed prepare the statement stays null: ok() reports it, and Step answers SQLITE_ERROR
  // without calling SQLite. sqlite3_finalize accepts null, so the destructor needs no check.
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  Statement& Bind(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); return *this; }
  Statement& Bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary string passed here may be gone
    // before Step.
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Bind(int i, const std::optional<double>& v) {
    // An absent value binds SQL NULL, which OptDouble turns back into absent.
    v ? sqlite3_bind_double(stmt_, i, *v) : sqlite3_bind_null(stmt_, i);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  // Resetting and clearing bindings before each reuse keeps a value from the previous row from
  // reaching the next one.
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  int64_t Int(int c) const { return sqlite3_column_int64(stmt_, c); }
  double Double(int c) const { return sqlite3_column_double(stmt_, c); }
  std::optional<double> OptDouble(int c) const {
    // Tells a NULL column from a stored 0, which sqlite3_column_double alone would not.
    if (sqlite3_column_type(stmt_, c) == SQLITE_NULL) return std::nullopt;
    return Double(c);
  }
  std::string Text(int c) const {
    const unsigned char* text = sqlite3_column_text(stmt_, c);
    // A NULL column gives an empty string; the length comes from column_bytes, not from a
    // terminator.
    return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt_, c)) : std::string();
  }
  std::string Error() const { return sqlite3_errmsg(db_); }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// sqlite3_exec runs every statement in sql, which is how kSchema creates all tables in one call.
// SQLite's message is copied before it is freed.
result::Result<void> exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return result::Error(text);
  }
  return {};
}

// The single text a pragma answers, or an error.
result::Result<std::string> pragma(sqlite3* db, const char* sql) {
  // The statement is finalized when it leaves scope, after its first row's text has been copied
  // out.
  Statement statement(db, sql);
  if (!statement.ok()) return result::Error(sqlite3_errmsg(db));
  const int rc = statement.Step();
  if (rc != SQLITE_ROW) return result::Error(sqlite3_errmsg(db));
  return statement.Text(0);
}

// Nulling the pointer makes a second call harmless; the failure paths of openHistory and ~Impl
// both call it.
void closeDb(sqlite3*& db) {
  if (db) sqlite3_close_v2(db);
  db = nullptr;
}

// Opens path as a history file: WAL journal, synchronous NORMAL, a quick
// check of its pages, the tables. On failure db is closed.
result::Result<void> openHistory(const std::string& path, sqlite3*& db) {
  // NOMUTEX leaves each connection unserialized by SQLite; Impl guards each with its own mutex
  // instead. CREATE makes a missing file into a new history.
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    std::string reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    closeDb(db);
    return result::Error(reason);
  }
  // Waits up to five seconds for a lock held by the other connection instead of failing at once.
  sqlite3_busy_timeout(db, 5000);
  result::Result<std::string> mode = pragma(db, "PRAGMA journal_mode=WAL");
  if (!mode || *mode != "wal") {
    std::string reason = mode ? "cannot use a write-ahead log" : mode.error().message();
    closeDb(db);
    return result::Error(reason);
  }
  // quick_check answers "ok", or otherwise the first problem found, which becomes the reason.
  result::Result<std::string> check = pragma(db, "PRAGMA quick_check");
  if (!check || *check != "ok") {
    std::string reason = check ? *check : check.error().message();
    closeDb(db);
    return result::Error(reason);
  }
  // The tables are created only after the file has passed its check.
  for (const char* sql : {"PRAGMA synchronous=NORMAL", kSchema}) {
    if (result::Result<void> done = exec(db, sql); !done) {
      closeDb(db);
      return done.error();
    }
  }
  return {};
}

// "20261216T102030Z".
std::string compactUtc(Clock::time_point t) {
  const auto day = std::chrono::floor<std::chrono::days>(t);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss time(std::chrono::floor<std::chrono::seconds>(t - day));
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count());
}

// Any successful stat counts, whatever kind of entry the path names.
bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// A reading reduced to what the writer stores, taken in Add so the writer needs nothing of the
// collector's types.
struct Item {
  std::string target;
  Clock::time_point time;
  std::optional<double> pages;
  std::vector<SupplySample> supplies;
  std::vector<snmpcollector::CounterReading> counters;
};

// What the writer remembers of one target between readings.
struct OpenCartridge {
  // Row id in cartridges that a replacement will close.
  int64_t id = 0;
  // Page total when it started, used for pages printed when it is closed.
  std::optional<double> startPages;
  // The supply as last written, compared with the next sample by ReplacementReason.
  SupplySample last;
};
// Rebuilt from the file the first time a target is written after a start, a failed batch or a
// prune. lastTime lets a second Item with the same time update that reading instead of adding one.
struct TargetState {
  bool loaded = false;
  Clock::time_point lastTime;
  int64_t lastReading = 0;
  bool lastPages = false;  // the last reading has its page total
  std::map<int64_t, OpenCartridge> cartridges;
  std::vector<snmpcollector::CounterReading> lastCounters;
};

}  // namespace

// writeDb, targets and the writer's transactions are used under writeMu, readDb under readMu. The
// queue, stop and stats are guarded by mu, which is held only briefly, so Add never waits for the
// disk.
struct Store::Impl {
  StoreOptions options;
  sqlite3* writeDb = nullptr;  // guarded by writeMu
  sqlite3* readDb = nullptr;   // guarded by readMu
  std::mutex writeMu;
  mutable std::mutex readMu;

  std::mutex mu;  // guards what follows
  std::condition_variable wake, done;
  std::deque<Item> queue;
  bool stop = false;
  StoreStats stats;

  std::map<std::string, TargetState> targets;  // the writer's only
  std::thread writer;

  // ~Store joins the writer first, so neither connection is still in use here.
  ~Impl() {
    closeDb(writeDb);
    closeDb(readDb);
  }

  void run();
  result::Result<void> write(const Item& item);
  result::Result<void> load(const std::string& target, TargetState& state);
  result::Result<int64_t> prune();
};

Store::Store(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// A file that fails to open or check is renamed aside with the current UTC time, and a new one is
// opened once more. On a missing file there is no retry. The reader connection does not create the
// file, since the writer already has. The writer thread starts last, so every error return leaves
// no thread behind. raw stays valid because the Store that owns Impl joins the thread before Impl
// is destroyed.
result::Result<std::unique_ptr<Store>> Store::Open(const StoreOptions& options, std::string* notice) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  result::Result<void> opened = openHistory(options.path, impl->writeDb);
  if (!opened && exists(options.path)) {
    const std::string aside = options.path + ".damaged-" + compactUtc(options.now());
    // When the rename fails the damaged file is left in place, notice is not set, and Open fails.
    if (std::rename(options.path.c_str(), aside.c_str()) != 0) {
      return result::Error(fmt::format("history file {}: {}; cannot move it aside", options.path,
                                       opened.error().message()));
    }
    // Moving the journals along keeps the new file from starting beside the damaged file's log; a
    // failed move is ignored.
    for (const char* journal : {"-wal", "-shm"}) {
      const std::string from = options.path + journal;
      if (exists(from)) std::rename(from.c_str(), (aside + journal).c_str());
    }
    const std::string text = fmt::format("history file {} is damaged ({}); moved to {}, starting a new one",
                                         options.path, opened.error().message(), aside);
    if (notice) *notice = text;
    opened = openHistory(options.path, impl->writeDb);
  }
  if (!opened) return result::Error(fmt::format("history file {}: {}", options.path, opened.error().message()));
  if (sqlite3_open_v2(options.path.c_str(), &impl->readDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    std::string reason = impl->readDb ? sqlite3_errmsg(impl->readDb) : "cannot open";
    return result::Error(fmt::format("history file {}: {}", options.path, reason));
  }
  sqlite3_busy_timeout(impl->readDb, 5000);
  Impl* raw = impl.get();
  impl->writer = std::thread([raw] { raw->run(); });
  return std::unique_ptr<Store>(new Store(std::move(impl)));
}

Store::~Store() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->stop = true;
  }
  impl_->wake.notify_all();
  impl_->writer.join();
}

// The conversion happens before taking mu, so the lock is held only for the queue. When the queue
// is full the oldest item gives way, and both it and the new one count as handed.
void Store::Add(const std::string& target, const snmpcollector::Reading& reading) {
  Item item;
  item.target = target;
  item.time = reading.time;
  item.pages = PageTotal(reading);
  for (const snmpcollector::SupplyReading& supply : reading.supplies) item.supplies.push_back(SampleOf(supply));
  item.counters = reading.counters;
  {
    std::lock_guard lock(impl_->mu);
    ++impl_->stats.handed;
    if (impl_->queue.size() >= impl_->options.queueLimit) {
      impl_->queue.pop_front();
      ++impl_->stats.dropped;
    }
    impl_->queue.push_back(std::move(item));
  }
  impl_->wake.notify_one();
}

// Waits only for what was handed before the call: every such item ends as written or dropped,
// while later Adds raise handed but not the target taken here.
void Store::Flush() {
  std::unique_lock lock(impl_->mu);
  const int64_t handed = impl_->stats.handed;
  impl_->done.wait(lock, [&] { return impl_->stats.written + impl_->stats.dropped >= handed; });
}

StoreStats Store::Stats() const {
  std::lock_guard lock(impl_->mu);
  return impl_->stats;
}

// writeMu keeps the pruning out of the middle of a writer batch.
result::Result<int64_t> Store::Prune() {
  std::lock_guard lock(impl_->writeMu);
  return impl_->prune();
}

// next_prune starts at now, so the first turn prunes before anything is written. The wait ends at
// the deadline, on new work or on stop; the loop returns only once stop is set and the queue is
// empty, so ~Store still writes what was queued. writeMu is held from the prune through the stats
// update of each turn.
void Store::Impl::run() {
  auto next_prune = std::chrono::steady_clock::now();
  while (true) {
    std::deque<Item> batch;
    {
      std::unique_lock lock(mu);
      wake.wait_until(lock, next_prune, [&] { return stop || !queue.empty(); });
      if (queue.empty() && stop) return;
      // A bounded batch keeps each transaction short, so that what was
      // handed over is committed within about a second even with a backlog.
      const size_t take = std::min(queue.size(), kBatchLimit);
      batch.assign(std::make_move_iterator(queue.begin()), std::make_move_iterator(queue.begin() + take));
      queue.erase(queue.begin(), queue.begin() + take);
    }
    std::lock_guard write_lock(writeMu);
    if (std::chrono::steady_clock::now() >= next_prune) {
      if (result::Result<int64_t> pruned = prune(); !pruned) {
        qxlog::Errorf("History not pruned: {}", pruned.error());
      }
      next_prune = std::chrono::steady_clock::now() + 1h;
    }
    // A turn woken only by the prune deadline has nothing to write.
    if (batch.empty()) continue;
    // What was taken from the queue goes in one transaction: a slow disk
    // makes the batches larger, not the readings later.
    const auto began = std::chrono::steady_clock::now();
    // Each write is skipped once one fails, and a failed batch is rolled back whole. Its items all
    // count as dropped, and targets is cleared so that the next write reloads what the file really
    // holds.
    result::Result<void> written = exec(writeDb, "BEGIN");
    for (const Item& item : batch) {
      if (!written) break;
      written = write(item);
    }
    if (written) written = exec(writeDb, "COMMIT");
    if (!written) {
      qxlog::Errorf("History not written, {} readings lost: {}", batch.size(), written.error());
      (void)exec(writeDb, "ROLLBACK");
      targets.clear();  // what they remember may not have been written
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    {
      std::lock_guard lock(mu);
      (written ? stats.written : stats.dropped) += static_cast<int64_t>(batch.size());
      if (written) ++stats.commits;
      if (took > stats.slowestCommit) stats.slowestCommit = took;
    }
    done.notify_all();
  }
}

// Restores what the writer remembers from the newest reading of the target, ties broken by the
// higher id. With no readings lastReading stays 0. The join then finds no supply row, and each
// open cartridge's last sample comes back empty, so ReplacementReason sees no change against the
// next sample.
result::Result<void> Store::Impl::load(const std::string& target, TargetState& state) {
  state = TargetState();
  state.loaded = true;
  Statement last(writeDb, "SELECT id, time, pages IS NOT NULL FROM readings WHERE target = ? "
                          "ORDER BY time DESC, id DESC LIMIT 1");
  last.Bind(1, target);
  if (last.Step() == SQLITE_ROW) {
    state.lastReading = last.Int(0);
    state.lastTime = fromMillis(last.Int(1));
    state.lastPages = last.Int(2) != 0;
  }
  Statement open(writeDb,
                 "SELECT c.id, c.idx, c.start_pages, s.type, s.colorant, s.description, s.part_no, s.serial, "
                 "s.install_time, s.capacity, s.level, s.percent FROM cartridges c LEFT JOIN supplies s "
                 "ON s.reading = ? AND s.idx = c.idx WHERE c.target = ? AND c.removed IS NULL");
  open.Bind(1, state.lastReading).Bind(2, target);
  int rc;
  while ((rc = open.Step()) == SQLITE_ROW) {
    // The map is keyed by supply index, matching item.supplies' index in write.
    OpenCartridge& cartridge = state.cartridges[open.Int(1)];
    cartridge.id = open.Int(0);
    cartridge.startPages = open.OptDouble(2);
    cartridge.last = {open.Int(1), open.Text(3), open.Text(4), open.Text(5), open.Text(6), open.Text(7),
                      open.Text(8), open.Int(9), open.Int(10), open.OptDouble(11)};
  }
  if (rc != SQLITE_DONE) return result::Error(open.Error());
  // The counters of the newest reading that has any, so write can skip storing a set that did not
  // change.
  Statement counters(writeDb,
                     "SELECT grp, field, name, unit, value, grounding, confirmed FROM counters WHERE reading = "
                     "(SELECT MAX(c.reading) FROM counters c JOIN readings r ON r.id = c.reading WHERE r.target = ?)");
  counters.Bind(1, target);
  while (counters.Step() == SQLITE_ROW) {
    const std::string grounding = counters.Text(5);
    state.lastCounters.push_back({counters.Text(0), counters.Text(1), counters.Text(2), counters.Text(3),
                                  counters.Double(4), grounding.empty() ? 'N' : grounding[0], counters.Int(6) != 0});
  }
  return {};
}

// A new reading time adds a reading row with its supplies and follows cartridges supply by supply.
// An Item with the time already written adds no supplies; it only fills a page total the reading
// lacked. Counters are stored in either case when they changed.
result::Result<void> Store::Impl::write(const Item& item) {
  TargetState& state = targets[item.target];
  if (!state.loaded) {
    if (result::Result<void> loaded = load(item.target, state); !loaded) return loaded;
  }
  const auto failed = [&](const Statement& statement) { return result::Error(statement.Error()); };
  if (item.time != state.lastTime) {
    Statement reading(writeDb, "INSERT INTO readings(target, time, pages) VALUES (?, ?, ?)");
    reading.Bind(1, item.target).Bind(2, toMillis(item.time)).Bind(3, item.pages);
    if (reading.Step() != SQLITE_DONE) return failed(reading);
    state.lastReading = sqlite3_last_insert_rowid(writeDb);
    state.lastTime = item.time;
    state.lastPages = false;

    Statement supply(writeDb,
                     "INSERT OR REPLACE INTO supplies(reading, idx, type, colorant, description, part_no, serial, "
                     "install_time, capacity, level, percent) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    Statement close(writeDb,
                    "UPDATE cartridges SET removed = ?, pages_printed = ?, percent_at_removal = ? WHERE id = ?");
    Statement start(writeDb,
                    "INSERT INTO cartridges(target, idx, description, part_no, serial, install_time, started, reason, "
                    "start_pages) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const SupplySample& s : item.supplies) {
      supply.Reset();
      supply.Bind(1, state.lastReading).Bind(2, s.index).Bind(3, s.type).Bind(4, s.colorant).Bind(5, s.description);
      supply.Bind(6, s.partNo).Bind(7, s.serial).Bind(8, s.installTime).Bind(9, s.capacity).Bind(10, s.level);
      supply.Bind(11, s.percent);
      if (supply.Step() != SQLITE_DONE) return failed(supply);

      auto found = state.cartridges.find(s.index);
      std::optional<std::string> reason;
      // A supply without an open cartridge starts one as "first seen", with nothing to close.
      if (found == state.cartridges.end()) {
        reason = "first seen";
      } else {
        reason = ReplacementReason(found->second.last, s);
      }
      if (reason && found != state.cartridges.end()) {
        const OpenCartridge& old = found->second;
        std::optional<double> printed;
        // Pages printed are set only when both totals are known and the counter did not go back.
        // For example, a start of 2000 and a reading of 2475 give 475, while a reading of 1800
        // gives none.
        if (old.startPages && item.pages && *item.pages >= *old.startPages) printed = *item.pages - *old.startPages;
        close.Reset();
        close.Bind(1, toMillis(item.time)).Bind(2, printed).Bind(3, old.last.percent).Bind(4, old.id);
        if (close.Step() != SQLITE_DONE) return failed(close);
      }
      // Creates the entry for a first-seen supply; a replacement overwrites the old id and start
      // pages.
      OpenCartridge& current = state.cartridges[s.index];
      if (reason) {
        start.Reset();
        start.Bind(1, item.target).Bind(2, s.index).Bind(3, s.description).Bind(4, s.partNo).Bind(5, s.serial);
        start.Bind(6, s.installTime).Bind(7, toMillis(item.time)).Bind(8, *reason).Bind(9, item.pages);
        if (start.Step() != SQLITE_DONE) return failed(start);
        current.id = sqlite3_last_insert_rowid(writeDb);
        current.startPages = item.pages;
      } else if (!current.startPages && item.pages) {
        // The page counter came after the cartridge was first seen.
        current.startPages = item.pages;
        Statement pages(writeDb, "UPDATE cartridges SET start_pages = ? WHERE id = ?");
        pages.Bind(1, item.pages).Bind(2, current.id);
        if (pages.Step() != SQLITE_DONE) return failed(pages);
      }
      current.last = s;
    }
  } else if (item.pages && !state.lastPages && state.lastReading != 0) {
    // The counters of a reading came after its supplies.
    Statement pages(writeDb, "UPDATE readings SET pages = ? WHERE id = ?");
    pages.Bind(1, item.pages).Bind(2, state.lastReading);
    if (pages.Step() != SQLITE_DONE) return failed(pages);
    Statement start(writeDb, "UPDATE cartridges SET start_pages = ? WHERE id = ?");
    for (auto& [index, cartridge] : state.cartridges) {
      if (cartridge.startPages) continue;
      cartridge.startPages = item.pages;
      start.Reset();
      start.Bind(1, item.pages).Bind(2, cartridge.id);
      if (start.Step() != SQLITE_DONE) return failed(start);
    }
  }
  // Once a reading has its total, a later same-time Item does not overwrite it.
  state.lastPages = state.lastPages || item.pages.has_value();
  // A reading whose counters equal the last stored ones gets no counter rows, so Query returns
  // empty counters for it. Without any reading row there is nothing to attach them to.
  if (!item.counters.empty() && item.counters != state.lastCounters && state.lastReading != 0) {
    Statement counter(writeDb,
                      "INSERT INTO counters(reading, grp, field, name, unit, value, grounding, confirmed) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    for (const snmpcollector::CounterReading& c : item.counters) {
      counter.Reset();
      counter.Bind(1, state.lastReading).Bind(2, c.group).Bind(3, c.field).Bind(4, c.name).Bind(5, c.unit);
      counter.Bind(6, std::optional<double>(c.value)).Bind(7, std::string(1, c.grounding));
      counter.Bind(8, static_cast<int64_t>(c.confirmed));
      if (counter.Step() != SQLITE_DONE) return failed(counter);
    }
    state.lastCounters = item.counters;
  }
  return {};
}

// Children go before their readings so none is left pointing at a deleted reading. Only cartridges
// removed before the cutoff go, so an open cartridge stays however old it is. The count returned
// is that of the deleted readings.
result::Result<int64_t> Store::Impl::prune() {
  const int64_t cutoff = toMillis(options.now() - options.retention);
  int64_t deleted = 0;
  const char* statements[] = {
      "DELETE FROM supplies WHERE reading IN (SELECT id FROM readings WHERE time < ?1)",
      "DELETE FROM counters WHERE reading IN (SELECT id FROM readings WHERE time < ?1)",
      "DELETE FROM readings WHERE time < ?1",
      "DELETE FROM cartridges WHERE removed IS NOT NULL AND removed < ?1",
  };
  if (result::Result<void> begun = exec(writeDb, "BEGIN"); !begun) return begun.error();
  for (const char* sql : statements) {
    Statement statement(writeDb, sql);
    // Every statement names its parameter ?1, so one bind serves all four.
    statement.Bind(1, cutoff);
    if (statement.Step() != SQLITE_DONE) {
      std::string reason = statement.Error();
      (void)exec(writeDb, "ROLLBACK");
      return result::Error(reason);
    }
    if (std::string_view(sql).starts_with("DELETE FROM readings")) deleted = sqlite3_changes(writeDb);
  }
  if (result::Result<void> committed = exec(writeDb, "COMMIT"); !committed) return committed.error();
  targets.clear();  // the last readings they remember may be gone
  return deleted;
}

// All selects run in one read transaction, so with the write-ahead log they see one snapshot even
// while the writer commits. EndRead ends it on every return path.
result::Result<PrinterHistory> Store::Query(const std::string& target, Clock::time_point from, Clock::time_point to,
                                            size_t maxReadings) const {
  std::lock_guard lock(impl_->readMu);
  sqlite3* db = impl_->readDb;
  if (result::Result<void> begun = exec(db, "BEGIN"); !begun) return begun.error();
  struct EndRead {
    sqlite3* db;
    ~EndRead() { (void)exec(db, "COMMIT"); }
  } end_read{db};
  PrinterHistory history;
  Statement readings(db, "SELECT id, time, pages FROM readings WHERE target = ? AND time BETWEEN ? AND ? "
                         "ORDER BY time, id LIMIT ?");
  // One row more than asked for tells whether there are more. With maxReadings 100, a 101st row
  // sets truncated and stops the loop. With 0, any reading sets truncated at once and none is
  // returned.
  readings.Bind(1, target).Bind(2, toMillis(from)).Bind(3, toMillis(to)).Bind(4, static_cast<int64_t>(maxReadings) + 1);
  std::vector<int64_t> ids;
  int rc;
  while ((rc = readings.Step()) == SQLITE_ROW) {
    if (ids.size() == maxReadings) {
      history.truncated = true;
      break;
    }
    ids.push_back(readings.Int(0));
    history.readings.push_back({fromMillis(readings.Int(1)), readings.OptDouble(2), {}, {}});
  }
  // After the break rc is still SQLITE_ROW, which is no error.
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) return result::Error(readings.Error());
  Statement supplies(db, "SELECT idx, type, colorant, description, part_no, serial, install_time, capacity, level, "
                         "percent FROM supplies WHERE reading = ? ORDER BY idx");
  Statement counters(db, "SELECT grp, field, name, unit, value, grounding, confirmed FROM counters WHERE reading = ?");
  for (size_t i = 0; i < ids.size(); ++i) {
    supplies.Reset();
    supplies.Bind(1, ids[i]);
    while (supplies.Step() == SQLITE_ROW) {
      history.readings[i].supplies.push_back({supplies.Int(0), supplies.Text(1), supplies.Text(2), supplies.Text(3),
                                              supplies.Text(4), supplies.Text(5), supplies.Text(6), supplies.Int(7),
                                              supplies.Int(8), supplies.OptDouble(9)});
    }
    counters.Reset();
    counters.Bind(1, ids[i]);
    while (counters.Step() == SQLITE_ROW) {
      const std::string grounding = counters.Text(5);
      history.readings[i].counters.push_back({counters.Text(0), counters.Text(1), counters.Text(2), counters.Text(3),
                                              counters.Double(4), grounding.empty() ? 'N' : grounding[0],
                                              counters.Int(6) != 0});
    }
  }
  // Cartridges in the window are those started by its end and not removed before its start, so one
  // spanning the whole window is included.
  Statement cartridges(db, "SELECT idx, description, part_no, serial, install_time, started, reason, start_pages, "
                           "removed, pages_printed, percent_at_removal FROM cartridges WHERE target = ? AND "
                           "started <= ? AND (removed IS NULL OR removed >= ?) ORDER BY started, id");
  cartridges.Bind(1, target).Bind(2, toMillis(to)).Bind(3, toMillis(from));
  while ((rc = cartridges.Step()) == SQLITE_ROW) {
    Cartridge c;
    c.supplyIndex = cartridges.Int(0);
    c.description = cartridges.Text(1);
    c.partNo = cartridges.Text(2);
    c.serial = cartridges.Text(3);
    c.installTime = cartridges.Text(4);
    c.started = fromMillis(cartridges.Int(5));
    c.reason = cartridges.Text(6);
    c.startPages = cartridges.OptDouble(7);
    // OptDouble only tests for NULL; the value itself is read as an integer to keep the
    // milliseconds exact.
    if (cartridges.OptDouble(8)) c.removed = fromMillis(cartridges.Int(8));
    c.pagesPrinted = cartridges.OptDouble(9);
    c.percentAtRemoval = cartridges.OptDouble(10);
    history.cartridges.push_back(c);
  }
  if (rc != SQLITE_DONE) return result::Error(cartridges.Error());
  return history;
}

result::Result<std::map<int64_t, std::vector<forecast::LevelPoint>>> Store::Levels(const std::string& target,
                                                                                   Clock::time_point since) const {
  std::lock_guard lock(impl_->readMu);
  // Readings are grouped per supply and per hour, since integer division of milliseconds by
  // 3600000 gives the hour. With MAX, SQLite takes the bare columns from the row holding the
  // maximum, so percent and pages are the latest in that hour. For example, readings at 10:05 and
  // 10:40 give one point, with the 10:40 values. Ordering by time puts each series oldest first,
  // as Predict wants.
  Statement levels(impl_->readDb,
                   "SELECT s.idx, MAX(r.time), s.percent, r.pages FROM readings r JOIN supplies s ON s.reading = r.id "
                   "WHERE r.target = ? AND r.time >= ? GROUP BY s.idx, r.time / 3600000 ORDER BY 2");
  levels.Bind(1, target).Bind(2, toMillis(since));
  std::map<int64_t, std::vector<forecast::LevelPoint>> series;
  int rc;
  while ((rc = levels.Step()) == SQLITE_ROW) {
    series[levels.Int(0)].push_back({fromMillis(levels.Int(1)), levels.OptDouble(2), levels.OptDouble(3)});
  }
  if (rc != SQLITE_DONE) return result::Error(levels.Error());
  return series;
}

result::Result<std::map<int64_t, std::vector<Cartridge>>> Store::LastCartridges(const std::string& target) const {
  // About two hundred years after the epoch, a bound no stored reading time reaches.
  const Clock::time_point always = Clock::time_point{} + std::chrono::days(365 * 200);
  // maxReadings 0 returns no readings, only the cartridges, which are ordered by start time.
  result::Result<PrinterHistory> all = Query(target, Clock::time_point{}, always, 0);
  if (!all) return all.error();
  std::map<int64_t, std::vector<Cartridge>> last;
  for (Cartridge& c : all->cartridges) {
    std::vector<Cartridge>& of = last[c.supplyIndex];
    of.push_back(std::move(c));
    // Keeps the two latest of each supply: the current cartridge and the one before it, or just
    // one when only one was seen.
    if (of.size() > 2) of.erase(of.begin());
  }
  return last;
}

}  // namespace history
