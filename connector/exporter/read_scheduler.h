// ReadScheduler: a timetable of jobs run by a fixed pool of worker threads.
// The fleet gives it one job per printer; a job runs when it comes due, on
// whichever worker is free, never on two workers at once, and says when it
// comes due next. Thousands of printers thus cost a few threads, and the
// pool's size bounds how many readings (and so SNMP requests) are under way
// at once.
//
// All methods may be called from any thread except from inside a job.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "connector/snmpcollector/supply_collector.h"

namespace exporter {

class ReadScheduler {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  // Runs once; returns when the job comes due next, or nothing to leave the
  // timetable.
  using Job = std::function<std::optional<TimePoint>()>;
  using JobId = uint64_t;

  // Times jobs by clock's Now(), looking at it again at least every recheck
  // (a clock that jumps, or one that tests step, is followed that closely).
  ReadScheduler(std::shared_ptr<snmpcollector::collectorClock> clock, int workers,
                std::chrono::nanoseconds recheck = std::chrono::seconds(1));
  // Waits for the jobs under way, then ends the workers.
  ~ReadScheduler();

  ReadScheduler(const ReadScheduler&) = delete;
  ReadScheduler& operator=(const ReadScheduler&) = delete;

  // Puts job on the timetable, due at due.
  JobId Add(TimePoint due, Job job);
  // Takes a job off the timetable and waits until it is not running.
  void Remove(JobId id);
  // Sets the number of workers; extra workers end when they are free.
  void SetWorkers(int workers);

  // The jobs running now and the most that ever ran at once.
  struct Load {
    int running = 0;
    int peak = 0;
    int workers = 0;
  };
  Load CurrentLoad() const;
  // Whether no job is running and none is due by the clock.
  bool Idle() const;

 private:
  struct Entry {
    Job job;
    TimePoint due;
    bool running = false;
    bool removed = false;
  };

  void work(int number);
  // The earliest due entry not running; null when there is none.
  std::map<JobId, Entry>::iterator nextDue();

  std::shared_ptr<snmpcollector::collectorClock> clock_;
  const std::chrono::nanoseconds recheck_;

  mutable std::mutex mu_;  // guards what follows
  // One free worker keeps time, waiting for the next due job; the other free
  // workers sleep until the timekeeper hands over, so that a due time wakes
  // one thread rather than the whole pool.
  std::condition_variable timekeeperWake_;
  std::condition_variable idleWake_;
  std::condition_variable jobEnded_;  // for Remove
  bool timekeeping_ = false;
  std::map<JobId, Entry> entries_;
  std::set<std::pair<TimePoint, JobId>> timetable_;  // entries not running, by due time
  JobId nextId_ = 1;
  int wanted_ = 0;   // workers wanted
  int running_ = 0;  // jobs running
  int peak_ = 0;
  bool ending_ = false;
  std::vector<std::thread> workers_;  // by number; a worker numbered wanted_ or above ends
  std::vector<bool> alive_;           // by number: whether the worker has not ended
};

}  // namespace exporter
