// The JSON of a printer's history for /api/v1/printers/TARGET/history, and
// the reading of its from and to parameters. Pure; any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "connector/history/store.h"
#include "utils/result/result.h"

namespace exporter {

// A time given as RFC 3339 ("2026-12-16T10:20:30Z", "...30.5+01:00") or as
// unix seconds ("1797416430", "1797416430.25"), from 1970 to the end of
// 2200; absent on anything else.
std::optional<std::chrono::system_clock::time_point> ParseTimeParameter(std::string_view text);

struct HistoryRange {
  std::chrono::system_clock::time_point from, to;
};

// The range of the query's from and to: to defaults to now, from to a day
// before to. Fails with "from: not a time such as 2026-12-16T10:20:30Z or
// 1797416430: \"X\"", "to: ...", "from is after to" or "unknown parameter \"X\"".
result::Result<HistoryRange> ParseHistoryQuery(const std::vector<std::pair<std::string, std::string>>& query,
                                               std::chrono::system_clock::time_point now);

// {"target", "from", "to", "truncated", "readings": [{"time", "pages",
// "supplies": [{"index", "description", "type", "colorant", "capacity",
// "level", "percent"}], "counters": [{"group", "field", "name", "unit",
// "value"}]}], "cartridges": [{"index", "description", "partNo", "serial",
// "since", "reason", "removed", "pagesPrinted", "leftPercent"}]}.
std::string RenderHistoryJson(const std::string& target, const HistoryRange& range,
                              const history::PrinterHistory& history);

}  // namespace exporter
