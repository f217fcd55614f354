// The JSON of the printers' statuses for /api/v1/printers: for each printer
// its target, labels, whether it is up, its error, and its latest good
// reading in the JSON form of a Reading (null before the first). Bytes that
// are not UTF-8 become U+FFFD. Pure; any thread.
#pragma once

#include <string>
#include <vector>

#include "connector/exporter/target_status.h"

namespace exporter {

std::string RenderPrinterJson(const TargetStatus& printer);
std::string RenderPrintersJson(const std::vector<TargetStatus>& printers);

}  // namespace exporter
