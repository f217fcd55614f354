// The timing configuration of a supply collector: how long it waits between
// two samples of a device, how long it may go without publishing an event
// when nothing changed, both for work hours and for the rest of the day, and
// the random perturbation of the report periods.
//
// The record belongs to its user, who fills in the settings and hands it to
// NewSupplyCollector; from then on it must not be changed or shared with
// another collector, since the collector's background thread writes the
// perturbation fields without a lock.
#pragma once

#include <chrono>
#include <functional>

#include "connector/snmpcollector/tables/tables.h"
#include "utils/result/result.h"
#include "utils/timeutils/timeutils.h"

namespace snmpcollector {

// Work hours are from 08:00:00 up to but not including 19:00:00 on the
// clock's own wall clock, every day of the week.
inline constexpr int kWorkHoursFirst = 8;
inline constexpr int kWorkHoursLast = 18;

struct SupplyCollectorConfig {
  // Settings, filled in by the user.
  std::chrono::nanoseconds SamplePeriodActive{0};
  std::chrono::nanoseconds SamplePeriodInactive{0};
  std::chrono::nanoseconds ReportPeriodActive{0};
  // Filled in by the collector: the offset added to ReportPeriodActive.
  std::chrono::nanoseconds reportPeriodActivePerturbation{0};
  std::chrono::nanoseconds ReportPeriodInactive{0};
  // Filled in by the collector: the offset added to ReportPeriodInactive.
  std::chrono::nanoseconds reportPeriodInactivePerturbation{0};
  // Set by the collector once the steady perturbations are drawn.
  bool reportPeriodDoneInitial = false;
  // The clock by which work hours are judged. When it is unset, a collector
  // installs its own clock's wall clock, and validate the host's local one.
  std::function<timeutils::ZonedTime()> getTimeNow;
  // The random source of the perturbations and of a collector's start
  // offset: each call draws uniformly from [0, 1). validate installs the
  // process's shared source when it is unset.
  std::function<double()> drawRandom;
  // How each sample asks the device: by default one walk per column and one
  // Get per vendor value; kBulk reads the columns of a table side by side
  // and batchVendorReads the vendor values of all supplies in one Get. What
  // a collector learns about the device's GetBulk answers it keeps.
  tables::FetchMode fetchMode = tables::FetchMode::kWalk;
  bool batchVendorReads = false;
  // GetBulk's repetition count in kBulk mode (see tables::FetchOptions).
  int maxRepetitions = tables::kDefaultMaxRepetitions;

  // Corrects the record in place: inactive periods shorter than the active
  // ones are raised to them (with a SUPPORT message each), a missing clock
  // and random source are installed, and the initial perturbations (up to half of each report
  // period either way) are drawn.
  void validate();
};

// The timing rules the collector applies on each pass of its loop, judged
// from the configuration's clock at every call. Background thread only.

// Whether the clock's present hour lies within work hours.
bool isActive(const SupplyCollectorConfig& config);
// SamplePeriodActive during work hours, else SamplePeriodInactive.
std::chrono::nanoseconds samplePeriod(const SupplyCollectorConfig& config);
// ReportPeriodActive during work hours, else ReportPeriodInactive.
std::chrono::nanoseconds reportPeriod(const SupplyCollectorConfig& config);
// The stored perturbation for the present state. The first call answers with
// the initial perturbation drawn by validate and draws the steady ones (up to
// a twentieth of each report period either way), which every later call
// answers with.
std::chrono::nanoseconds reportPeriodPerturbation(SupplyCollectorConfig& config);

}  // namespace snmpcollector
