// The source-like form of the collector's records, for the report's detail
// dump and for diagnostics: each record as a pretty::Value with its qualified
// type name and every field in declaration order, hidden fields included.
// Function fields show as "func(...)" when set and "nil" when absent.
#pragma once

#include <vector>

#include "connector/snmpcollector/device_def.h"
#include "connector/snmpcollector/supply.h"
#include "utils/pretty/pretty.h"

namespace snmpcollector {

pretty::Value PrettyValue(const Supply& supply);
// Type "[]snmpcollector.Supply".
pretty::Value PrettyValue(const std::vector<Supply>& supplies);
pretty::Value PrettyValue(const DeviceDef& def);
pretty::Value PrettyValue(const CounterDef& counters);
pretty::Value PrettyValue(const InfoDef& info);

}  // namespace snmpcollector
