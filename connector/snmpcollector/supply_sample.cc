#include "connector/snmpcollector/supply_sample.h"

#include <utility>

#include "connector/snmpcollector/supply_decode.h"
#include "connector/snmpcollector/supply_tables.h"

namespace snmpcollector {

result::Result<std::vector<Supply>> SampleSupplies(const snmp::SnmpClient& client, const tables::TableDefs& table_defs,
                                                   EnhanceSuppliesFn enhance) {
  result::Result<tables::TableValues> values = table_defs.Fetch(*client.session, client.IP);
  if (!values) return values.error();
  result::Result<supplyAndColorantData> data = extractSupplyAndColorantData(*values);
  if (!data) return data.error();
  std::vector<Supply> supplies = decodeSupplyInfo(*data);
  if (enhance != nullptr) supplies = enhance(client, std::move(supplies));
  return supplies;
}

}  // namespace snmpcollector
