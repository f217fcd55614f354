// One sample of a device's supplies, the path every reader of supplies takes:
// walk the marker-supplies and colorant tables, extract their columns, decode
// each row into a Supply and let the device definition add its vendor values.
#pragma once

#include <vector>

#include "connector/snmpcollector/device_def.h"
#include "connector/snmpcollector/supply.h"
#include "connector/snmpcollector/tables/tables.h"
#include "utils/result/result.h"
#include "utils/snmp/snmp.h"

namespace snmpcollector {

// The supplies of the device behind client, decoded and enhanced (enhance
// may be null). table_defs are the definitions of supplyTableDefs(). Fails
// with the error of the fetch or of the supplies table's extraction. Makes
// its SNMP requests on the caller's thread.
result::Result<std::vector<Supply>> SampleSupplies(const snmp::SnmpClient& client, const tables::TableDefs& table_defs,
                                                   EnhanceSuppliesFn enhance);
// The same, the tables fetched as fetch says.
result::Result<std::vector<Supply>> SampleSupplies(const snmp::SnmpClient& client, const tables::TableDefs& table_defs,
                                                   EnhanceSuppliesFn enhance, const tables::FetchOptions& fetch);

}  // namespace snmpcollector
