/*
 * Maps collector readings onto what the history keeps and decides where one cartridge ends. A
 * supply sample copies the supply's identity, raw level and percent. A replacement is judged from
 * two consecutive samples of one supply. The page total is picked from a reading's counters, with
 * the marker life count as the last resort.
 */
#include "connector/history/cartridge.h"

#include <fmt/format.h>

#include "connector/forecast/forecast.h"
#include "utils/timeutils/timeutils.h"

namespace history {

SupplySample SampleOf(const snmpcollector::SupplyReading& supply) {
  SupplySample sample;
  sample.index = supply.supply.oidSupplyIndex;
  sample.type = supply.supply.Type;
  sample.colorant = supply.supply.Colorant;
  sample.description = supply.supply.Description;
  sample.partNo = supply.supply.PartNo;
  sample.serial = supply.supply.Serial;
  sample.installTime = supply.supply.InstallTime;
  sample.capacity = supply.supply.Capacity;
  sample.level = supply.supply.Level;
  sample.percent = supply.percent;
  return sample;
}

std::optional<std::string> ReplacementReason(const SupplySample& before, const SupplySample& after) {
  // The level test comes first, so a cartridge whose level rose and whose serial changed reports
  // "level rose".
  if (before.percent && after.percent && forecast::IsReplacement(*before.percent, *after.percent)) {
    return "level rose";
  }
  // An empty serial on either side is taken as no evidence either way.
  if (!before.serial.empty() && !after.serial.empty() && before.serial != after.serial) return "serial changed";
  if (!before.installTime.empty() && !after.installTime.empty() && before.installTime != after.installTime) {
    return "install date changed";
  }
  return std::nullopt;
}

std::optional<double> PageTotal(const snmpcollector::Reading& reading) {
  // The group loop is outside the counter loop, so a TotalOutput total wins even when a Print
  // total comes earlier in the counters.
  for (const char* group : {"TotalOutput", "Print"}) {
    for (const snmpcollector::CounterReading& counter : reading.counters) {
      if (counter.group == group && counter.field == "Total" && counter.unit == "pages") return counter.value;
    }
  }
  // A negative life count is treated as having none.
  if (reading.markerLifeCount && *reading.markerLifeCount >= 0) return static_cast<double>(*reading.markerLifeCount);
  return std::nullopt;
}

std::string Describe(const Cartridge& c) {
  // Absent numbers print as "-" so that each field keeps its place in the text.
  const auto number = [](const std::optional<double>& v) { return v ? fmt::format("{}", *v) : std::string("-"); };
  return fmt::format("{} {} since {} ({}) start pages {} removed {} pages {} left {}", c.supplyIndex, c.description,
                     timeutils::FormatISOTime(c.started), c.reason, number(c.startPages),
                     c.removed ? timeutils::FormatISOTime(*c.removed) : "-", number(c.pagesPrinted),
                     number(c.percentAtRemoval));
}

}  // namespace history
