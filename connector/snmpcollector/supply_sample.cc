/*
 * Runs one supply sample as a straight pipeline: fetch the defined tables over the client's
 * session, extract the supplies and colorant columns, decode the rows into Supply values, then
 * pass them through the optional enhance hook. The first step that fails ends the sample with its
 * error unchanged. A failing colorant table is not one of these errors, because extraction logs it
 * and goes on.
 */
#include "connector/snmpcollector/supply_sample.h"

#include <utility>

#include "connector/snmpcollector/supply_decode.h"
#include "connector/snmpcollector/supply_tables.h"

namespace snmpcollector {

result::Result<std::vector<Supply>> SampleSupplies(const snmp::SnmpClient& client, const tables::TableDefs& table_defs,
                                                   EnhanceSuppliesFn enhance) {
  // Default-constructed FetchOptions, so the fetch runs with whatever defaults Fetch gives them.
  return SampleSupplies(client, table_defs, enhance, tables::FetchOptions{});
}

result::Result<std::vector<Supply>> SampleSupplies(const snmp::SnmpClient& client, const tables::TableDefs& table_defs,
                                                   EnhanceSuppliesFn enhance, const tables::FetchOptions& fetch) {
  result::Result<tables::TableValues> values = table_defs.Fetch(*client.session, client.IP, fetch);
  if (!values) return values.error();
  result::Result<supplyAndColorantData> data = extractSupplyAndColorantData(*values);
  if (!data) return data.error();
  std::vector<Supply> supplies = decodeSupplyInfo(*data);
  // enhance takes the vector by value and its result replaces it, so it may change, add or drop
  // supplies.
  if (enhance != nullptr) supplies = enhance(client, std::move(supplies));
  return supplies;
}

}  // namespace snmpcollector
