#include "connector/exporter/read_scheduler.h"

#include <algorithm>
#include <utility>

namespace exporter {

ReadScheduler::ReadScheduler(std::shared_ptr<snmpcollector::collectorClock> clock, int workers,
                             std::chrono::nanoseconds recheck)
    : clock_(std::move(clock)), recheck_(recheck) {
  SetWorkers(workers);
}

ReadScheduler::~ReadScheduler() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    ending_ = true;
    workers = std::move(workers_);
  }
  timekeeperWake_.notify_all();
  idleWake_.notify_all();
  for (std::thread& worker : workers) {
    if (worker.joinable()) worker.join();
  }
}

ReadScheduler::JobId ReadScheduler::Add(TimePoint due, Job job) {
  std::lock_guard lock(mu_);
  const JobId id = nextId_++;
  entries_[id] = Entry{std::move(job), due};
  timetable_.insert({due, id});
  timekeeperWake_.notify_all();
  if (!timekeeping_) idleWake_.notify_one();
  return id;
}

void ReadScheduler::Remove(JobId id) {
  std::unique_lock lock(mu_);
  auto found = entries_.find(id);
  if (found == entries_.end()) return;
  if (!found->second.running) {
    timetable_.erase({found->second.due, id});
    entries_.erase(found);
    return;
  }
  found->second.removed = true;  // its worker lets it go when it ends
  jobEnded_.wait(lock, [&] { return entries_.count(id) == 0; });
}

void ReadScheduler::SetWorkers(int workers) {
  workers = std::max(workers, 1);
  std::lock_guard lock(mu_);
  wanted_ = workers;
  // Workers numbered beyond the count end when free; their threads are
  // joined here when a later call needs their numbers again, or at the end.
  if (static_cast<int>(workers_.size()) < workers) {
    workers_.resize(workers);
    alive_.resize(workers, false);
  }
  for (int number = 0; number < workers; ++number) {
    if (alive_[number]) continue;
    // A worker that ended set alive_ under this lock and only returns now.
    if (workers_[number].joinable()) workers_[number].join();
    alive_[number] = true;
    workers_[number] = std::thread([this, number] { work(number); });
  }
  timekeeperWake_.notify_all();
  idleWake_.notify_all();
}

ReadScheduler::Load ReadScheduler::CurrentLoad() const {
  std::lock_guard lock(mu_);
  return Load{running_, peak_, wanted_};
}

bool ReadScheduler::Idle() const {
  std::lock_guard lock(mu_);
  return running_ == 0 && (timetable_.empty() || timetable_.begin()->first > clock_->Now());
}

void ReadScheduler::work(int number) {
  std::unique_lock lock(mu_);
  while (!ending_ && number < wanted_) {
    const TimePoint now = clock_->Now();
    if (!timetable_.empty() && timetable_.begin()->first <= now) {
      const JobId id = timetable_.begin()->second;
      timetable_.erase(timetable_.begin());
      Entry& entry = entries_.at(id);
      entry.running = true;
      ++running_;
      peak_ = std::max(peak_, running_);
      // Another free worker takes over the timetable while this one works.
      if (!timekeeping_) idleWake_.notify_one();
      Job job = entry.job;  // a copy: the entry may go while the job runs
      lock.unlock();
      std::optional<TimePoint> next = job();
      lock.lock();
      --running_;
      Entry& ended = entries_.at(id);
      ended.running = false;
      if (ended.removed || !next) {
        entries_.erase(id);
        jobEnded_.notify_all();
      } else {
        ended.due = *next;
        timetable_.insert({*next, id});
        timekeeperWake_.notify_all();
      }
      continue;
    }
    if (timekeeping_) {
      idleWake_.wait(lock);
      continue;
    }
    timekeeping_ = true;
    std::chrono::nanoseconds wait = recheck_;
    if (!timetable_.empty()) wait = std::min<std::chrono::nanoseconds>(wait, timetable_.begin()->first - now);
    timekeeperWake_.wait_for(lock, wait);
    timekeeping_ = false;
  }
  alive_[number] = false;
  // A worker that leaves may have been the timekeeper.
  idleWake_.notify_one();
}

}  // namespace exporter
