/*
 * Keeps one running Target per configured host, each registered as one ReadScheduler job, plus a
 * map of their latest statuses. Apply compares a new configuration with the running targets under
 * applyMu_. It removes the jobs of retired targets before dropping their statuses under mu_, and
 * only then starts the new targets. Targets report through publish(), which updates statuses_ and
 * passes new readings on to env_.onReading. The read-only queries take only mu_.
 */
#include "connector/exporter/fleet.h"

#include <set>
#include <thread>
#include <utility>

namespace exporter {

namespace {

// The workers before the first configuration says how many.
constexpr int kInitialWorkers = 1;

}  // namespace

// env_ is declared before scheduler_, so env_.clock here is already the moved-in value.
Fleet::Fleet(TargetEnv env) : env_(std::move(env)), scheduler_(env_.clock, kInitialWorkers, env_.recheck) {}

Fleet::~Fleet() {
  std::lock_guard apply(applyMu_);
  // Every target is asked to stop before any job is removed, so targets still reading can wind
  // down while earlier jobs are being removed.
  for (auto& [host, watched] : targets_) watched.target->RequestStop();
  // The readings under way publish into members that go before the scheduler.
  for (auto& [host, watched] : targets_) scheduler_.Remove(watched.job);
  targets_.clear();
}

// Without an onReading callback, the update is simply applied. Otherwise the reading's time and
// counters are copied before the update and compared after it. The callback then fires only when a
// new reading arrived or its counters changed, not for updates that touch other fields. The
// callback runs under mu_, which is not recursive, so it must not call Statuses, StatusOf or
// ReadingTotals.
void Fleet::publish(const std::string& host, const std::function<void(TargetStatus&)>& update) {
  std::lock_guard lock(mu_);
  TargetStatus& status = statuses_[host];
  if (!env_.onReading) {
    update(status);
    return;
  }
  const auto time = status.reading ? status.reading->time : std::chrono::system_clock::time_point{};
  const auto counters = status.reading ? status.reading->counters : std::vector<snmpcollector::CounterReading>{};
  update(status);
  if (status.reading && (status.reading->time != time || status.reading->counters != counters)) {
    env_.onReading(host, *status.reading);
  }
}

Fleet::Changes Fleet::Apply(const Config& config) {
  std::lock_guard apply(applyMu_);
  scheduler_.SetWorkers(config.maxRequestsInFlight);
  Changes changes;
  std::set<std::string> wanted;
  std::vector<Watched> retired;
  for (const TargetConfig& target : config.targets) wanted.insert(target.host);
  // Hosts no longer configured are asked to stop and counted as stopped. Their jobs are removed
  // further down.
  for (auto it = targets_.begin(); it != targets_.end();) {
    if (wanted.count(it->first)) {
      ++it;
      continue;
    }
    it->second.target->RequestStop();
    retired.push_back(std::move(it->second));
    it = targets_.erase(it);
    ++changes.stopped;
  }
  std::vector<std::string> order;
  for (const TargetConfig& target : config.targets) {
    order.push_back(target.host);
    auto found = targets_.find(target.host);
    // A host whose config compares equal keeps its Target and its state. A changed host is retired
    // and started again below, and counted as restarted.
    if (found != targets_.end() && found->second.target->config() == target) {
      ++changes.kept;
      continue;
    }
    if (found != targets_.end()) {
      found->second.target->RequestStop();
      retired.push_back(std::move(found->second));
      targets_.erase(found);
      ++changes.restarted;
    } else {
      ++changes.started;
    }
  }
  // Retired targets end before their replacements start, so that a printer
  // is never read twice at once, and before their statuses go.
  for (const Watched& watched : retired) scheduler_.Remove(watched.job);
  retired.clear();
  {
    // Drops the status of every host that is not both configured and running. A restarted host
    // loses its status here and gets a fresh one from its new Target. The readings of each dropped
    // status are added to the retired totals, so ReadingTotals keeps counting them.
    std::lock_guard lock(mu_);
    order_ = order;
    for (auto it = statuses_.begin(); it != statuses_.end();) {
      if (wanted.count(it->first) && targets_.count(it->first)) {
        ++it;
      } else {
        retiredReadings_ += it->second.readings;
        retiredFailures_ += it->second.failedReadings;
        it = statuses_.erase(it);
      }
    }
  }
  for (const TargetConfig& target : config.targets) {
    if (targets_.count(target.host)) continue;
    const std::string host = target.host;
    // started_ grows on every start, restarts included, so each new Target gets the next
    // SpreadPhase place. The callback captures this, so the Fleet relies on every job being
    // removed before its members go, as the destructor does.
    auto started = std::make_shared<Target>(
        target, env_, SpreadPhase(started_++),
        [this, host](const std::function<void(TargetStatus&)>& update) { publish(host, update); });
    // The job lambda holds a shared_ptr to the target, so the Target lives as long as the
    // scheduler keeps the job.
    const ReadScheduler::JobId job = scheduler_.Add(started->FirstReadingTime(), [started] { return started->Read(); });
    targets_[host] = Watched{started, job};
  }
  return changes;
}

std::vector<TargetStatus> Fleet::Statuses() const {
  std::lock_guard lock(mu_);
  std::vector<TargetStatus> out;
  out.reserve(order_.size());
  // Follows the configuration's order. A configured host that has not published a status yet is
  // skipped.
  for (const std::string& host : order_) {
    auto found = statuses_.find(host);
    if (found != statuses_.end()) out.push_back(found->second);
  }
  return out;
}

// The first value counts successful readings and the second failed ones. Both include the totals
// of statuses already removed.
std::pair<int64_t, int64_t> Fleet::ReadingTotals() const {
  std::lock_guard lock(mu_);
  std::pair<int64_t, int64_t> totals{retiredReadings_, retiredFailures_};
  for (const auto& [host, status] : statuses_) {
    totals.first += status.readings;
    totals.second += status.failedReadings;
  }
  return totals;
}

bool Fleet::StatusOf(const std::string& host, TargetStatus* out) const {
  std::lock_guard lock(mu_);
  auto found = statuses_.find(host);
  if (found == statuses_.end()) return false;
  *out = found->second;
  return true;
}

// Unlike the destructor, this leaves the jobs registered. It only polls every 10 ms until no
// reading runs, and returns false once limit passes first.
bool Fleet::StopAll(std::chrono::nanoseconds limit) {
  std::lock_guard apply(applyMu_);
  for (auto& [host, watched] : targets_) watched.target->RequestStop();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (scheduler_.CurrentLoad().running > 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace exporter
