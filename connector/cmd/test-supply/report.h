// The printing of supply reports: the one-shot report (time, summary with one
// percentage per supply, detail dump of every record) and the line of one
// event in loop mode. Printers write to the stream they are given.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "connector/snmpcollector/supply.h"
#include "connector/snmpcollector/supply_event.h"
#include "utils/timeutils/timeutils.h"

namespace command {

// The summary line of one supply, its description followed by dots up to
// width + 3 columns, then its percentage, or its raw numbers when the
// capacity is below 1 or the level negative.
std::string summaryLine(const snmpcollector::Supply& supply, size_t width);

// The one-shot report of event, with now as the time of printing.
void printSupplyReport(std::ostream& out, const snmpcollector::SupplyEvent& event, const timeutils::ZonedTime& now);

// The loop mode's line for one event, followed by an empty line.
void printSupplyEvent(std::ostream& out, const snmpcollector::SupplyEvent& event);

}  // namespace command
