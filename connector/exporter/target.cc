/*
 * Schedules and takes the readings of one printer. ConnFor builds the SNMP connection from the
 * configuration, and SpreadPhase and NextReadingTime place each target on its own time grid.
 * Target::Read asks the DeviceReader for a reading, then publishes either it or the failure
 * through the owner's publish function. Counters are fetched only once per countersPeriod; between
 * those fetches, publishReading carries the previous counters and information forward. Supply
 * changes are found against the last good reading, counted in the status history and logged after
 * the update.
 */
#include "connector/exporter/target.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "connector/exporter/supply_changes.h"
#include "connector/snmpcollector/supply_state.h"
#include "qxlog/qxlog.h"

namespace exporter {

namespace {

using std::chrono::nanoseconds;
using Clock = std::chrono::system_clock;

// New targets are first read within this much time (or one period, when
// shorter), spread by their phases: soon enough to see them on the status
// page, late enough not to read a whole fleet at once on start.
constexpr nanoseconds kFirstReadingsSpread = std::chrono::seconds(30);

}  // namespace

TargetEnv SystemTargetEnv() {
  TargetEnv env;
  env.clock = snmpcollector::systemCollectorClock();
  return env;
}

snmpcollector::DeviceConn ConnFor(const TargetConfig& config) {
  snmpcollector::DeviceConn conn;
  conn.DeviceIP = config.host;
  conn.Community = config.community;
  conn.Timeout = config.timeout;
  // Only "MD5" and "SHA-256" set an auth protocol, and only "DES" sets privacy. Each passphrase is
  // passed only when its protocol name is non-empty.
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

// Takes the fractional part of n times the constant. n = 0 gives 0, and n = 2 gives about 0.236.
double SpreadPhase(int64_t n) {
  double whole;
  return std::modf(static_cast<double>(n) * 0.6180339887498949, &whole);
}

Clock::time_point NextReadingTime(Clock::time_point now, nanoseconds period, double phase) {
  // Clamps the period to at least 1 ns so the modulo and the division below never see zero.
  period = std::max<nanoseconds>(period, nanoseconds(1));
  // Clamps the phase into [0, 1]. The modulo maps phase 1 onto offset 0, so phases 1 and 0 fall on
  // the same grid.
  const auto offset = nanoseconds(static_cast<int64_t>(std::clamp(phase, 0.0, 1.0) * period.count()) %
                                  period.count());
  const auto since_epoch = std::chrono::duration_cast<nanoseconds>(now.time_since_epoch());
  // The grid point after now: epoch + offset + k * period.
  int64_t k = (since_epoch - offset).count() / period.count();
  Clock::time_point next(std::chrono::duration_cast<Clock::duration>(offset + k * period));
  while (next <= now) next += std::chrono::duration_cast<Clock::duration>(period);
  return next;
}

Target::Target(TargetConfig config, TargetEnv env, double phase, Publish publish)
    : config_(std::move(config)),
      env_(std::move(env)),
      phase_(phase),
      publish_(std::move(publish)),
      reader_(env_.connFor(config_), [&] {
        snmpcollector::ReadOptions options;
        options.fetch.max_repetitions = config_.maxRepetitions;
        return options;
      }()) {
  // Publishes host and labels at once, so the status names the target before any reading.
  publish_([&](TargetStatus& status) {
    status.target = config_.host;
    status.labels = config_.labels;
  });
}

nanoseconds Target::samplePeriod() const {
  snmpcollector::SupplyCollectorConfig periods;
  periods.SamplePeriodActive = config_.workHoursPeriod;
  periods.SamplePeriodInactive = config_.offHoursPeriod;
  periods.getTimeNow = [clock = env_.clock] { return clock->ZonedNow(); };
  return snmpcollector::samplePeriod(periods);
}

Target::TimePoint Target::FirstReadingTime() const {
  // The phase places the first read within the smaller of the period and 30 s. With a 10-minute
  // period and phase 0.5, it comes 15 s after now.
  const nanoseconds spread = std::min(samplePeriod(), kFirstReadingsSpread);
  return env_.clock->Now() +
         std::chrono::duration_cast<Clock::duration>(nanoseconds(static_cast<int64_t>(phase_ * spread.count())));
}

std::optional<Target::TimePoint> Target::Read() {
  if (stop_.stop_requested()) return std::nullopt;
  const Clock::time_point start = env_.clock->Now();
  // Counters are fetched on the first read and again once countersDue_ has passed. countersDue_
  // moves only after a success, so a failed read tries for counters again next time.
  const bool with_counters = !countersDue_ || start >= *countersDue_;
  // The duration is measured on the steady clock, apart from the environment's clock.
  const auto began = std::chrono::steady_clock::now();
  result::Result<snmpcollector::Reading> reading =
      reader_.Read(snmpcollector::SupplyThresholds{config_.low, config_.critical}, with_counters,
                   [stop = stop_.get_token()] { return stop.stop_requested(); },
                   [clock = env_.clock] { return clock->Now(); });
  // A reading cut short by a stop is neither published nor logged.
  if (stop_.stop_requested()) return std::nullopt;
  if (!reading) {
    markDown(reading.error().message());
  } else {
    if (with_counters) countersDue_ = start + config_.countersPeriod;
    publishReading(std::move(*reading), with_counters, std::chrono::steady_clock::now() - began);
  }
  // The next time is taken from the clock after the read, on both success and failure, so a slow
  // read still yields a time after now.
  return NextReadingTime(env_.clock->Now(), samplePeriod(), phase_);
}

void Target::markDown(const std::string& error) {
  // Logs only when the error text differs from the last one logged, while failedReadings still
  // counts every failure.
  if (error != lastError_) {
    qxlog::Errorf("Printer unreachable: device={}, {}", config_.host, error);
    lastError_ = error;
  }
  publish_([&](TargetStatus& status) {
    status.up = false;
    status.error = error;
    ++status.failedReadings;
  });
}

void Target::publishReading(snmpcollector::Reading reading, bool with_counters, std::chrono::duration<double> took) {
  if (reading.definition != definition_) {
    qxlog::Supportf("Collecting supplies: device={}, definition={}", config_.host, reading.definition);
    definition_ = reading.definition;
  }
  // A non-empty lastError_ means the printer was logged as unreachable. Clearing it makes the next
  // failure log again.
  if (!lastError_.empty()) qxlog::Supportf("Printer answers again: device={}", config_.host);
  lastError_.clear();

  // The changes are gathered inside the update, which runs under the owner's lock, and logged only
  // after publish_ returns.
  std::vector<SupplyChange> changes;
  publish_([&](TargetStatus& status) {
    // Supplies are compared with the last good reading, even one from
    // before the printer went away: a cartridge changed meanwhile counts.
    if (status.reading) {
      // On the first good reading there is nothing to compare with, so no change is counted.
      std::vector<snmpcollector::Supply> before, after;
      for (const auto& supply : status.reading->supplies) before.push_back(supply.supply);
      for (const auto& supply : reading.supplies) after.push_back(supply.supply);
      changes = CompareSupplies(before, after);
    }
    status.up = true;
    status.error.clear();
    status.sampleDuration = took;
    ++status.readings;
    for (const SupplyChange& change : changes) {
      // A supply's history entry is created on its first change, keyed by the row index.
      SupplyHistory& history = status.history[change.index];
      ++history.changes;
      if (change.replaced) {
        ++history.replacements;
        history.lastReplaced = reading.time;
      }
    }
    if (!with_counters && status.reading) {
      // Counters and information stay those of the last reading that had them.
      reading.info = std::move(status.reading->info);
      reading.markerLifeCount = status.reading->markerLifeCount;
      reading.counters = std::move(status.reading->counters);
    }
    // The new reading replaces the old one only after the changes have been compared and the
    // counters carried over.
    status.reading = std::move(reading);
  });
  for (const SupplyChange& change : changes) {
    qxlog::Supportf("Supply {}: device={}, {}", change.replaced ? "replaced" : "changed", config_.host, change.text);
  }
}

}  // namespace exporter
