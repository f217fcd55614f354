/*
 * Formats supply events as text for the test-supply tool. summaryLine lays out one supply's row,
 * and printSupplyReport pads every row to the longest description, builds the whole report in a
 * string and writes it once. printSupplyEvent gives loop mode's single line.
 */
#include "connector/cmd/test-supply/report.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "connector/snmpcollector/pretty_records.h"
#include "connector/snmpcollector/supply_state.h"
#include "utils/pretty/pretty.h"

namespace command {

std::string summaryLine(const snmpcollector::Supply& supply, size_t width) {
  const std::string& description = supply.Description;
  // min keeps the unsigned subtraction from wrapping when a description is longer than width; with
  // width 15 and an 11-byte description it gives 15 - 11 + 3 = 7 dots.
  std::string dots(width - std::min(width, description.size()) + 3, '.');
  const std::optional<double> percent = snmpcollector::SupplyPercent(supply);
  if (!percent) {
    return fmt::format("    {} {}  Capacity:{} Level:{} Class:{}\n", description, dots, supply.Capacity, supply.Level,
                       supply.Class);
  }
  return fmt::format("    {} {} {:5.1f}%\n", description, dots, *percent);
}

void printSupplyReport(std::ostream& out, const snmpcollector::SupplyEvent& event, const timeutils::ZonedTime& now) {
  size_t width = 0;
  // Width is counted in bytes, and stays zero when there are no supplies, leaving both sections as
  // bare headings.
  for (const snmpcollector::Supply& supply : event.Supplies) width = std::max(width, supply.Description.size());

  std::string text = "\nTime: " + timeutils::FormatUnixDate(now) + "\n\nSummary: \n";
  for (const snmpcollector::Supply& supply : event.Supplies) text += summaryLine(supply, width);
  text += "\nDetail:\n\n";
  for (size_t i = 0; i < event.Supplies.size(); ++i) {
    text += fmt::format("[{}]{}\n", i, pretty::Pretty(snmpcollector::PrettyValue(event.Supplies[i])));
  }
  out << text;
}

void printSupplyEvent(std::ostream& out, const snmpcollector::SupplyEvent& event) {
  out << fmt::format("supply: {}, {} \n\n", event.Time, pretty::OneLine(snmpcollector::PrettyValue(event.Supplies)));
}

}  // namespace command
