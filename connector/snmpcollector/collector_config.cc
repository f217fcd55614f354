/*
 * Applies a supply collector's timing settings: validate raises inactive periods that are shorter
 * than the active ones, installs a missing clock and random source, and draws the initial report
 * perturbations. The other functions judge work hours from the clock at every call and pick the
 * matching period or perturbation; the first perturbation request answers with the initial value
 * and replaces both stored values with steady ones.
 */
#include "connector/snmpcollector/collector_config.h"

#include <cstdint>

#include "qxlog/qxlog.h"
#include "utils/perturbation/perturbation.h"

namespace snmpcollector {

namespace {

// The percent of the report period spanned by the perturbation window: 100 gives up to half the
// period either way, 10 up to a twentieth.
constexpr double kInitialPercent = 100;
constexpr double kSteadyPercent = 10;

}  // namespace

result::Result<void> SupplyCollectorConfig::validate() {
  if (SamplePeriodInactive < SamplePeriodActive) {
    SamplePeriodInactive = SamplePeriodActive;
    qxlog::Supportf(
        "Expected samplePeriodInactive to be greater than samplePeriodActive so that it is set to active one "
        "to reduce sampling frequency out of work hours");
  }
  if (ReportPeriodInactive < ReportPeriodActive) {
    ReportPeriodInactive = ReportPeriodActive;
    qxlog::Supportf(
        "Expected reportPeriodInactive to be greater than reportPeriodActive so that it is set to active one "
        "to reduce sampling frequency out of work hours");
  }
  // Installed before the draws that follow, which call drawRandom.
  if (!getTimeNow) getTimeNow = timeutils::LocalNow;
  if (!drawRandom) drawRandom = perturbation::Float64;
  // Active is drawn before inactive; seeded tests depend on this order.
  reportPeriodActivePerturbation =
      perturbation::CalcPercentPerturbation(ReportPeriodActive, kInitialPercent, drawRandom());
  reportPeriodInactivePerturbation =
      perturbation::CalcPercentPerturbation(ReportPeriodInactive, kInitialPercent, drawRandom());
  return {};
}

bool isActive(const SupplyCollectorConfig& config) {
  int hour = config.getTimeNow().Hour();
  // Hours 8 through 18 inclusive, so 18:59:59 is still work time and 19:00:00 is not.
  return hour >= kWorkHoursFirst && hour <= kWorkHoursLast;
}

std::chrono::nanoseconds samplePeriod(const SupplyCollectorConfig& config) {
  return isActive(config) ? config.SamplePeriodActive : config.SamplePeriodInactive;
}

std::chrono::nanoseconds reportPeriod(const SupplyCollectorConfig& config) {
  return isActive(config) ? config.ReportPeriodActive : config.ReportPeriodInactive;
}

std::chrono::nanoseconds reportPeriodPerturbation(SupplyCollectorConfig& config) {
  std::chrono::nanoseconds result =
      isActive(config) ? config.reportPeriodActivePerturbation : config.reportPeriodInactivePerturbation;
  // After the first call no more draws are made: every later call returns the stored steady
  // values.
  if (config.reportPeriodDoneInitial) return result;
  config.reportPeriodDoneInitial = true;
  // Falls back to the shared source for a record that never went through validate.
  const std::function<double()> draw = config.drawRandom ? config.drawRandom : perturbation::Float64;
  config.reportPeriodActivePerturbation =
      perturbation::CalcPercentPerturbation(config.ReportPeriodActive, kSteadyPercent, draw());
  config.reportPeriodInactivePerturbation =
      perturbation::CalcPercentPerturbation(config.ReportPeriodInactive, kSteadyPercent, draw());
  return result;
}

}  // namespace snmpcollector
