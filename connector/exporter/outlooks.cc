/*
 * Keeps per-target supply outlooks worked out from the history store, each stamped with the clock
 * time it was made, and copies them into printers' statuses. Fill checks each printer that has a
 * reading against cache_ under mu_, recomputes stale entries while its time budget lasts, and
 * copies the cached outlook, old or new, into the status. Forget empties the cache. compute reads
 * the level series of the forecast window and the last cartridges of each supply index from the
 * store.
 */
#include "connector/exporter/outlooks.h"

#include "qxlog/qxlog.h"
#include "utils/timeutils/timeutils.h"

namespace exporter {

Outlooks::Outlooks(const history::Store& store, std::function<Clock::time_point()> now, std::chrono::seconds keep)
    : store_(store), now_(std::move(now)), keep_(keep) {}

void Outlooks::Fill(std::vector<TargetStatus>& printers, std::chrono::steady_clock::duration budget) {
  // A large fleet's history takes seconds to go through: a scrape does a
  // share of it and the next ones the rest.
  const auto stop_at = std::chrono::steady_clock::now() + budget;
  // now_ stamps and ages entries, while the budget is measured on the steady clock, so a jump of
  // the system clock does not change the budget.
  const Clock::time_point now = now_();
  // The lock is held through every compute, so concurrent Fill calls run one after another.
  std::lock_guard lock(mu_);
  for (TargetStatus& printer : printers) {
    if (!printer.reading) continue;
    auto found = cache_.find(printer.target);
    // An entry is stale once keep_ has passed or when the clock went back before its stamp. With
    // keep at 15 minutes, an entry stamped at 10:00 is reused until 10:14:59 and recomputed from
    // 10:15.
    const bool stale = found == cache_.end() || now - found->second.at >= keep_ || now < found->second.at;
    // The deadline is checked before each compute, not during it, so one slow computation can
    // overrun the budget. Past it, stale entries stay as they are and a printer with no entry gets
    // no outlook.
    if (stale && std::chrono::steady_clock::now() < stop_at) {
      found = cache_.insert_or_assign(printer.target, Entry{now, compute(printer.target, now)}).first;
    }
    if (found != cache_.end()) printer.outlook = found->second.outlook;
  }
}

void Outlooks::Fill(TargetStatus& printer) {
  std::vector<TargetStatus> one{std::move(printer)};
  // Half of max keeps now() plus the budget from overflowing inside Fill, so in effect a stale
  // single printer is always recomputed.
  Fill(one, std::chrono::steady_clock::duration::max() / 2);
  printer = std::move(one.front());
}

void Outlooks::Forget() {
  std::lock_guard lock(mu_);
  cache_.clear();
}

std::map<int64_t, SupplyOutlook> Outlooks::compute(const std::string& target, Clock::time_point now) {
  std::map<int64_t, SupplyOutlook> outlook;
  // Days start at midnight where the service runs, as the printers' work
  // hours do.
  forecast::Options options;
  // The local UTC offset at now, in minutes, so the forecast splits its days at local midnight.
  options.utcOffset = std::chrono::duration_cast<std::chrono::minutes>(timeutils::InLocalZone(now).offset);
  auto levels = store_.Levels(target, now - options.window);
  // A failed read still returns the empty outlook, which Fill then caches for keep_ like any
  // other.
  if (!levels) {
    qxlog::Errorf("No forecast for {}: {}", target, levels.error());
    return outlook;
  }
  for (const auto& [index, series] : *levels) outlook[index].forecast = forecast::Predict(series, now, options);
  auto cartridges = store_.LastCartridges(target);
  if (!cartridges) {
    qxlog::Errorf("No cartridges for {}: {}", target, cartridges.error());
    return outlook;
  }
  for (const auto& [index, last] : *cartridges) {
    SupplyOutlook& of = outlook[index];
    // A supply with cartridges but no forecast and no reason gets one, so its output says why.
    if (!of.forecast.available && of.forecast.reason.empty()) of.forecast.reason = "no history yet";
    // The last cartridge counts as current only while it has not been removed, and previous is the
    // latest removed one, found by walking back from the end.
    if (!last.empty() && !last.back().removed) of.current = last.back();
    for (auto it = last.rbegin(); it != last.rend(); ++it) {
      if (it->removed) {
        of.previous = *it;
        break;
      }
    }
  }
  return outlook;
}

}  // namespace exporter
