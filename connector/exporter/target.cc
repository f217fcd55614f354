#include "connector/exporter/target.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

#include "connector/exporter/supply_changes.h"
#include "connector/snmpcollector/supply_state.h"
#include "connector/snmpcollector/take_reading.h"
#include "qxlog/qxlog.h"
#include "utils/timeutils/timeutils.h"

namespace exporter {

namespace {

using std::chrono::nanoseconds;
using Clock = std::chrono::system_clock;

// Every sample of the collector is published: the target, not the collector,
// decides what changed, and a silent collector means a printer that stopped
// answering.
constexpr nanoseconds kReportEverySample = std::chrono::milliseconds(1);

}  // namespace

// The collector's clock seen through a stopwatch: a sample runs from the end
// of one wait to the collector's next reading of the time, which stamps the
// sample.
class Target::TimingClock : public snmpcollector::collectorClock {
 public:
  explicit TimingClock(std::shared_ptr<snmpcollector::collectorClock> inner) : inner_(std::move(inner)) {}

  Clock::time_point Now() override {
    const Clock::time_point now = inner_->Now();
    const auto steady = std::chrono::steady_clock::now();
    std::lock_guard lock(mu_);
    if (sampling_) {
      duration_ = steady - start_;
      stamp_ = now;
      sampling_ = false;
    }
    return now;
  }

  // Work hours by the inner clock, without touching the stopwatch.
  timeutils::ZonedTime ZonedNow() override { return inner_->ZonedNow(); }

  bool Wait(nanoseconds period, channel::Channel<channel::Empty>& terminate, std::stop_token stop) override {
    const bool passed = inner_->Wait(period, terminate, stop);
    Begin();
    return passed;
  }

  // A sample starts now.
  void Begin() {
    std::lock_guard lock(mu_);
    start_ = std::chrono::steady_clock::now();
    sampling_ = true;
  }

  // The duration and time stamp of the last finished sample.
  std::pair<std::chrono::duration<double>, Clock::time_point> Last() {
    std::lock_guard lock(mu_);
    return {duration_, stamp_};
  }

 private:
  std::shared_ptr<snmpcollector::collectorClock> inner_;
  std::mutex mu_;
  bool sampling_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::duration<double> duration_{0};
  Clock::time_point stamp_;
};

TargetEnv SystemTargetEnv() {
  TargetEnv env;
  env.clock = snmpcollector::systemCollectorClock();
  env.startCollector = [](snmpcollector::DeviceConn conn, snmpcollector::SupplyCollectorConfig& config,
                          std::shared_ptr<snmpcollector::collectorClock> clock) {
    return snmpcollector::newSupplyCollectorWithClock(std::move(conn), config, nullptr, nullptr, std::move(clock));
  };
  env.readDevice = [](const snmpcollector::DeviceConn& conn, const snmpcollector::SupplyThresholds& thresholds) {
    return snmpcollector::ReadDevice(conn, thresholds, snmpcollector::ReadOptions{});
  };
  return env;
}

snmpcollector::DeviceConn ConnFor(const TargetConfig& config) {
  snmpcollector::DeviceConn conn;
  conn.DeviceIP = config.host;
  conn.Community = config.community;
  conn.Timeout = config.timeout;
  if (config.snmpv3) {
    const SnmpV3Credentials& v3 = *config.snmpv3;
    snmp::V3Credentials credentials;
    credentials.user = v3.user;
    if (v3.auth == "MD5") credentials.auth_protocol = snmp::V3Credentials::Auth::kMD5;
    if (v3.auth == "SHA-256") credentials.auth_protocol = snmp::V3Credentials::Auth::kSHA256;
    credentials.auth_passphrase = v3.auth.empty() ? "" : v3.authPassphrase;
    if (v3.privacy == "DES") credentials.priv_protocol = snmp::V3Credentials::Priv::kDES;
    credentials.priv_passphrase = v3.privacy.empty() ? "" : v3.privPassphrase;
    credentials.context = v3.context;
    conn.V3 = std::move(credentials);
  }
  return conn;
}

Target::Target(TargetConfig config, TargetEnv env, Publish publish)
    : config_(std::move(config)),
      env_(std::move(env)),
      publish_(std::move(publish)),
      clock_(std::make_shared<TimingClock>(env_.clock)),
      terminate_(std::make_shared<channel::Channel<channel::Empty>>()) {
  publish_([&](TargetStatus& status) {
    status.target = config_.host;
    status.labels = config_.labels;
  });
  task_ = std::jthread([this](std::stop_token stop) {
    run(stop);
    stopped_ = true;
  });
}

Target::~Target() {
  RequestStop();
  if (task_.joinable()) task_.join();
}

void Target::RequestStop() {
  task_.request_stop();
  terminate_->Close();
}

nanoseconds Target::samplePeriod() const {
  snmpcollector::SupplyCollectorConfig periods;
  periods.SamplePeriodActive = config_.workHoursPeriod;
  periods.SamplePeriodInactive = config_.offHoursPeriod;
  periods.getTimeNow = [clock = env_.clock] { return clock->ZonedNow(); };
  return snmpcollector::samplePeriod(periods);
}

bool Target::wait(nanoseconds period, std::stop_token stop) {
  env_.clock->Wait(period, *terminate_, stop);
  return !stop.stop_requested() && !terminate_->Closed();
}

void Target::markDown(const std::string& error) {
  if (error != lastError_) {
    qxlog::Errorf("Printer unreachable: device={}, {}", config_.host, error);
    lastError_ = error;
  }
  publish_([&](TargetStatus& status) {
    status.up = false;
    status.error = error;
  });
}

void Target::run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    if (collect(stop)) continue;  // the collector ended: start another at once
    // Not reachable: try again after one sample period.
    if (!wait(samplePeriod(), stop)) return;
  }
}

bool Target::collect(std::stop_token stop) {
  snmpcollector::SupplyCollectorConfig timing;
  timing.SamplePeriodActive = config_.workHoursPeriod;
  timing.SamplePeriodInactive = config_.offHoursPeriod;
  timing.ReportPeriodActive = kReportEverySample;
  timing.ReportPeriodInactive = kReportEverySample;
  timing.fetchMode = tables::FetchMode::kBulk;
  timing.batchVendorReads = true;
  clock_->Begin();
  result::Result<std::unique_ptr<snmpcollector::SupplyCollector>> started =
      env_.startCollector(ConnFor(config_), timing, clock_);
  if (!started) {
    markDown(started.error().message());
    return false;
  }
  std::unique_ptr<snmpcollector::SupplyCollector> collector = std::move(*started);
  const std::string definition = collector->GetDeviceDefinitionFileName();
  qxlog::Supportf("Collecting supplies: device={}, definition={}", config_.host, definition);

  const snmpcollector::SupplyThresholds thresholds{config_.low, config_.critical};
  std::optional<std::vector<snmpcollector::Supply>> last_supplies;
  Clock::time_point last_event = env_.clock->Now();
  Clock::time_point counters_due = last_event;  // right after the first sample
  while (!stop.stop_requested()) {
    const Clock::time_point now = env_.clock->Now();
    // A printer that stopped answering: the collector keeps trying, each try
    // costing up to a few time limits, and publishes nothing meanwhile.
    const nanoseconds stale_after = 2 * samplePeriod() + 4 * config_.timeout;
    // Counters wait for the first sample, then come due on their own period.
    nanoseconds limit = stale_after;
    if (last_supplies && env_.readDevice) {
      limit = std::clamp<nanoseconds>(counters_due - now, std::chrono::milliseconds(1), stale_after);
    }
    auto got = collector->EventChan.ReceiveFor(limit, stop);
    if (got.status == channel::Channel<snmpcollector::SupplyEvent>::Status::kClosed) break;
    if (got.status == channel::Channel<snmpcollector::SupplyEvent>::Status::kValue) {
      std::vector<snmpcollector::Supply>& supplies = got.value->Supplies;
      std::vector<SupplyChange> changes;
      if (last_supplies) changes = CompareSupplies(*last_supplies, supplies);
      for (const SupplyChange& change : changes) {
        qxlog::Supportf("Supply {}: device={}, {}", change.replaced ? "replaced" : "changed", config_.host,
                        change.text);
      }
      const auto [duration, stamp] = clock_->Last();
      last_event = env_.clock->Now();
      if (!lastError_.empty()) qxlog::Supportf("Printer answers again: device={}", config_.host);
      lastError_.clear();
      std::vector<snmpcollector::SupplyReading> readings;
      for (const snmpcollector::Supply& supply : supplies) {
        readings.push_back(snmpcollector::MakeSupplyReading(supply, thresholds));
      }
      publish_([&](TargetStatus& status) {
        status.up = true;
        status.error.clear();
        if (!status.reading) status.reading.emplace();
        status.reading->address = config_.host;
        status.reading->definition = definition;
        status.reading->time = stamp;
        status.reading->supplies = std::move(readings);
        status.sampleDuration = duration;
        for (const SupplyChange& change : changes) {
          SupplyHistory& history = status.history[change.index];
          ++history.changes;
          if (change.replaced) {
            ++history.replacements;
            history.lastReplaced = stamp;
          }
        }
      });
      last_supplies = std::move(supplies);
    }
    const Clock::time_point after = env_.clock->Now();
    if (last_supplies && after >= counters_due && env_.readDevice) {
      readCounters();
      counters_due = env_.clock->Now() + config_.countersPeriod;
    }
    if (after - last_event > stale_after) {
      markDown("no supply reading since " + timeutils::FormatISOTime(last_event));
    }
  }
  return true;
}

void Target::readCounters() {
  result::Result<snmpcollector::Reading> reading =
      env_.readDevice(ConnFor(config_), snmpcollector::SupplyThresholds{config_.low, config_.critical});
  if (!reading) {
    qxlog::Errorf("Failed to read counters: device={}, {}", config_.host, reading.error());
    return;
  }
  publish_([&](TargetStatus& status) {
    if (!status.reading) status.reading.emplace();
    status.reading->sysDescr = reading->sysDescr;
    status.reading->hrDeviceDescr = reading->hrDeviceDescr;
    status.reading->info = reading->info;
    status.reading->markerLifeCount = reading->markerLifeCount;
    status.reading->counters = reading->counters;
  });
}

}  // namespace exporter
