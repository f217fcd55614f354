/*
 * Builds a collector for one device and drives its background thread. newSupplyCollectorWithClock
 * does the blocking setup (session, definition match, table definitions) and then starts run,
 * which wraps loop. loop samples through checkSupply, publishes on EventChan, and waits one sample
 * period plus a random start offset between samples. Every SNMP request asks stopCheck whether to
 * give up, which ties the destructor and the terminate channel to the single stop_ source. A
 * failed sample replaces the session through resetSnmpClient and is retried at the next sample
 * time.
 */
#include "connector/snmpcollector/supply_collector.h"

#include <algorithm>
#include <any>
#include <exception>
#include <utility>

#include "connector/snmpcollector/device_def_hp.h"
#include "connector/snmpcollector/supply_sample.h"
#include "connector/snmpcollector/supply_tables.h"
#include "qxlog/qxlog.h"
#include "utils/timeutils/timeutils.h"

namespace snmpcollector {

namespace {

// The start offset spreads the samples of collectors started together.
constexpr int64_t kStartOffsetMillis = 2000;

class systemClock : public collectorClock {
 public:
  std::chrono::system_clock::time_point Now() override { return std::chrono::system_clock::now(); }
  bool Wait(std::chrono::nanoseconds period, channel::Channel<channel::Empty>& terminate,
            std::stop_token stop) override {
    // A received value, a closed channel or a stop ends the wait early; only a plain timeout with
    // no stop counts as the period having passed.
    auto got = terminate.ReceiveFor(period, stop);
    return got.status == channel::Channel<channel::Empty>::Status::kTimeout && !stop.stop_requested();
  }
};

// a + b, held at the ends of the range instead of overflowing.
std::chrono::nanoseconds saturatingAdd(std::chrono::nanoseconds a, std::chrono::nanoseconds b) {
  int64_t sum;
  // On overflow both operands share a sign, so the sign of b tells which end to hold: max() plus 1
  // ns stays max(), and min() plus -1 ns stays min().
  if (__builtin_add_overflow(a.count(), b.count(), &sum)) {
    return b.count() > 0 ? std::chrono::nanoseconds::max() : std::chrono::nanoseconds::min();
  }
  return std::chrono::nanoseconds(sum);
}

}  // namespace

std::shared_ptr<collectorClock> systemCollectorClock() { return std::make_shared<systemClock>(); }

SupplyCollector::SupplyCollector(SupplyCollectorConfig& config, terminateChan terminate,
                                 tables::TableDefs table_defs, snmp::SnmpClient client, EnhanceSuppliesFn enhance,
                                 std::string device_def_name, std::shared_ptr<crashLogger> crashlogger,
                                 DeviceConn conn, std::shared_ptr<collectorClock> clock)
    : config_(config),
      terminate_(std::move(terminate)),
      tableDefs_(std::move(table_defs)),
      snmp_(std::move(client)),
      enhanceSuppliesFunc_(enhance),
      deviceDefName_(std::move(device_def_name)),
      crashlogger_(std::move(crashlogger)),
      conn_(std::move(conn)),
      clock_(std::move(clock)) {}

SupplyCollector::~SupplyCollector() {
  // Requesting the jthread's stop fires the callback in run, which stops stop_; that ends a
  // request in flight, a wait or a blocked Send.
  if (task_.joinable()) {
    task_.request_stop();
    task_.join();
  }
}

result::Result<std::unique_ptr<SupplyCollector>> NewSupplyCollector(DeviceConn conn, SupplyCollectorConfig& config,
                                                                    std::shared_ptr<crashLogger> crashlogger,
                                                                    terminateChan terminate) {
  return newSupplyCollectorWithClock(std::move(conn), config, std::move(crashlogger), std::move(terminate),
                                     systemCollectorClock());
}

result::Result<std::unique_ptr<SupplyCollector>> newSupplyCollectorWithClock(
    DeviceConn conn, SupplyCollectorConfig& config, std::shared_ptr<crashLogger> crashlogger, terminateChan terminate,
    std::shared_ptr<collectorClock> clock) {
  // Set only when unset. The lambda holds its own shared_ptr to the clock, so the clock lives as
  // long as config keeps the lambda.
  if (!config.getTimeNow) config.getTimeNow = [clock] { return clock->ZonedNow(); };
  config.validate();
  result::Result<snmp::SnmpClient> client = newSnmpClient(conn);
  if (!client) return client.error();
  result::Result<std::optional<DeviceDef>> def = getBestMatchDevice(*client);
  if (!def) return def.error();
  if (!def->has_value()) return result::Error("There was no suitable definition");
  result::Result<tables::TableDefs> table_defs = tables::NewTableDefs(supplyTableDefs());
  if (!table_defs) return table_defs.error();

  if (!terminate) terminate = std::make_shared<channel::Channel<channel::Empty>>();  // never closed
  if (!crashlogger) crashlogger = std::make_shared<BaseCrashLogger>();
  const DeviceDef& found = **def;
  std::unique_ptr<SupplyCollector> collector(
      new SupplyCollector(config, std::move(terminate), std::move(*table_defs), std::move(*client),
                          found.EnhanceSuppliesFunc, found.Name, std::move(crashlogger), std::move(conn),
                          std::move(clock)));
  // The interrupt is set before the thread starts, so even the first sample's requests can be cut
  // short.
  collector->snmp_.session->SetInterrupt(collector->stopCheck());
  SupplyCollector* task = collector.get();
  // Started last, once the collector is fully built. The raw pointer stays valid because the
  // destructor joins the thread before any member is destroyed.
  collector->task_ = std::jthread([task](std::stop_token stop) { task->run(std::move(stop)); });
  return collector;
}

snmp::Interrupt SupplyCollector::stopCheck() const {
  return [stop = stop_, terminate = terminate_]() mutable {
    if (stop.stop_requested()) return true;
    // kTimeout from TryReceive means nothing was waiting; a value or a closed channel falls
    // through and counts as terminate.
    if (terminate->TryReceive().status == channel::Channel<channel::Empty>::Status::kTimeout) return false;
    stop.request_stop();  // the terminate signal, taken here, must still end the loop
    return true;
  };
}

void SupplyCollector::run(std::stop_token thread_stop) {
  std::any failure;  // absent after a normal end
  try {
    // Forwards the jthread's stop into stop_, the one source that stopCheck, Wait and Send all
    // watch.
    std::stop_callback forward(thread_stop, [this] { stop_.request_stop(); });
    loop(stop_.get_token());
  } catch (...) {
    failure = std::current_exception();
  }
  // A ready-made session may outlive the collector.
  snmp_.session->SetInterrupt({});
  // Called on every end, including a normal one; in that case the first value is an empty
  // std::any.
  crashlogger_->Panic({failure, "IP: " + snmp_.IP + ", deviceDefName: " + deviceDefName_});
}

void SupplyCollector::loop(std::stop_token stop) {
  // Computed as drawRandom() * 2000 ms, clamped to 0..1999 ms: a draw of 0.25 gives 500 ms, and a
  // draw of 1.0 gives 1999 ms. It is drawn once, so every wait of this collector carries the same
  // offset.
  const std::chrono::nanoseconds start_offset =
      std::chrono::milliseconds(std::clamp<int64_t>(
          static_cast<int64_t>(config_.drawRandom() * kStartOffsetMillis), 0, kStartOffsetMillis - 1));
  std::optional<SupplyEvent> last_event;
  std::optional<std::chrono::system_clock::time_point> last_published;  // none: earlier than any time

  while (true) {
    result::Result<SupplyEvent> event = checkSupply();
    // A sample cut short by a stop is neither published nor reported.
    if (stop.stop_requested()) break;
    if (!event) {
      qxlog::Errorf("Failed to check supply: device={}, {}", snmp_.IP, event.error());
      // The retry does not run at once; it waits the normal sample period below.
      resetSnmpClient();
      if (stop.stop_requested()) break;
    } else {
      std::chrono::nanoseconds report_after = reportPeriod();
      report_after = saturatingAdd(report_after, reportPeriodPerturbation());
      // The perturbation is asked for anew on each sample. With nothing published yet the report
      // is always due, so the first good sample is always published.
      bool report_due = !last_published.has_value() || clock_->Now() - *last_published > report_after;
      // equal compares only the supplies, so an unchanged sample with a newer time is held back
      // until the deadline.
      if (report_due || !event->equal(last_event)) {
        if (!EventChan.Send(*event, stop)) break;  // stopped while waiting for a receiver
        // Taken after Send returns, so time spent waiting for a receiver pushes the next deadline
        // later.
        last_published = clock_->Now();
        last_event = std::move(*event);
      }
    }
    // A false return means terminate or a stop ended the wait; either one ends the loop.
    if (!clock_->Wait(saturatingAdd(samplePeriod(), start_offset), *terminate_, stop)) break;
  }
  EventChan.Close();
}

result::Result<SupplyEvent> SupplyCollector::checkSupply() {
  // fetchState_ is passed by pointer, so what one sample learns of GetBulk answers carries into
  // the next.
  const tables::FetchOptions fetch{config_.fetchMode, config_.maxRepetitions, &fetchState_};
  const EnhanceSuppliesFn enhance =
      config_.batchVendorReads ? batchedEnhanceSupplies(enhanceSuppliesFunc_) : enhanceSuppliesFunc_;
  result::Result<std::vector<Supply>> supplies = SampleSupplies(snmp_, tableDefs_, enhance, fetch);
  if (!supplies) return supplies.error();
  return SupplyEvent{std::move(*supplies), timeutils::FormatISOTime(clock_->Now())};
}

void SupplyCollector::resetSnmpClient() {
  // The new session gets its own interrupt, so a stop also cuts the reconnection short.
  result::Result<snmp::SnmpClient> client = newSnmpClient(conn_, stopCheck());
  // A reconnection cut short by a stop is dropped without logging, and the loop checks the stop
  // right after.
  if (stop_.stop_requested()) return;
  if (!client) {
    qxlog::Devf("Failed to re-create SNMP session after supply failure: device={}, {}", snmp_.IP, client.error());
    return;
  }
  snmp_ = std::move(*client);
  snmp_.session->SetInterrupt(stopCheck());
  qxlog::Devf("Created new SNMP session after supply failure: device={}", snmp_.IP);
}

}  // namespace snmpcollector
