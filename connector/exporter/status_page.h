// The status page: one self-contained HTML document (inline CSS, no script,
// no outside assets) with one row per printer, the printer with the worst
// supply first, and in each row the supplies worst first, each a bar in its
// colour with its percentage or state, part number and last replacement.
// Unreachable printers show their error and the time of their last good
// reading. The page reloads itself. Every text from a device or the
// configuration is escaped. A pure function; any thread.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "connector/exporter/target_status.h"

namespace exporter {

struct StatusPageOptions {
  std::chrono::system_clock::time_point now;  // shown as the page's time
  int refreshSeconds = 60;
  std::string version;
};

std::string RenderStatusPage(const std::vector<TargetStatus>& printers, const StatusPageOptions& options);

// text with &, <, >, " and ' as character references and bytes that are not
// UTF-8 as U+FFFD.
std::string EscapeHtml(std::string_view text);

// Where a printer sorts on the page: lower is worse. Unreachable printers
// first, then by their worst supply's state, then by its percentage.
double PrinterUrgency(const TargetStatus& printer);

}  // namespace exporter
