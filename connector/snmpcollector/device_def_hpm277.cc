#include "connector/snmpcollector/device_def_catalogue.h"
#include "connector/snmpcollector/device_def_hp.h"
#include "qxlog/qxlog.h"

namespace snmpcollector {

namespace {

// The engine's page count, which only the M277 family has at this place.
constexpr char kHpm277VerifyOid[] = ".1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.5.0";

}  // namespace

result::Result<bool> hpm277VerifyFunc(const snmp::SnmpClient& client) {
  return verifyByProbe(client, kHpm277VerifyOid, false);
}

// The M277 family answers HP's make pattern like every HP device; its own
// verify probe tells it apart.
DeviceDef deviceDefHpm277() {
  DeviceDef def;
  def.Name = "device_def_hpm277";
  def.Make = "(?i)HP";
  def.VerifyFunc = hpm277VerifyFunc;
  def.EnhanceSuppliesFunc = hpm277EnhanceSuppliesFunc;
  def.Info.FirmwareMib = ".1.3.6.1.4.1.11.2.3.9.4.2.1.1.3.5.0";
  def.Info.MemorySizeKb = kHrMemorySize;

  // The engine counts pages (2.5) and two-sided sheets (2.22); scans are
  // flatbed and feeder images less the images scanned for copies (5.1.19
  // from the feeder, 5.1.44 from the flatbed).
  CounterDef& counters = def.Counters;
  counters.TotalOutput.Total = "{.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.5.0}";
  counters.TotalOutput.Color = "{.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.7.0 | 0}";
  counters.TotalOutput.Grayscale = "{.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.6.0}";
  counters.TotalOutput.Duplex = "{.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.22.0} * 2";
  counters.TotalOutput.Sheets =
      "{.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.5.0} - ({.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.22.0} * 2)"
      " +{.1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.2.22.0}";

  counters.Copy.Vendor = {
      {"Copy Flatbed Images Scanned", "pages", "{.1.3.6.1.4.1.11.2.3.9.4.2.1.5.1.44.0}"},
      {"Copy ADF Images Scanned", "pages", "{.1.3.6.1.4.1.11.2.3.9.4.2.1.5.1.19.0}"},
  };

  counters.Scan.Total =
      "{.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.44.0} + {.1.3.6.1.4.1.11.2.3.9.4.2.1.2.2.1.74.0}"
      " - {.1.3.6.1.4.1.11.2.3.9.4.2.1.5.1.19.0} - {.1.3.6.1.4.1.11.2.3.9.4.2.1.5.1.44.0}";

  return def;
}

std::string hpm277ExtractPartNo(const std::string& description) { return hpExtractPartNo(description); }

vendorRead<int64_t> hpm277GetPagesRemaining(const snmp::SnmpClient& client, const std::string& oid) {
  return hpGetInteger(client, oid, "unexpected PUD type {}: OID={}");
}

std::vector<Supply> hpm277EnhanceSuppliesFunc(const snmp::SnmpClient& client, std::vector<Supply> supplies) {
  vendorReadBudget budget;
  for (Supply& supply : supplies) {
    supply.PartNo = hpm277ExtractPartNo(supply.Description);

    // The M277 keys its vendor table on the colorant index only; supplies
    // without a colorant keep what decoding gave them.
    if (supply.oidColorantIndex == 0) continue;

    auto pages = budget.make(
        [&] {
          return hpm277GetPagesRemaining(client, hpIndexedOid(kHpPagesRemainingPrefix, supply.oidColorantIndex));
        },
        kVendorReadFailed);
    if (pages.error) qxlog::Errorf("Fail to get the pages remaining: {}", *pages.error);
    supply.PagesRemaining = pages.value;

    auto serial = budget.make(
        [&] { return hpGetMIBAsString(client, hpIndexedOid(kHpSerialNumberPrefix, supply.oidColorantIndex)); }, "");
    if (serial.error) qxlog::Errorf("Fail to get the serial number: {}", *serial.error);
    supply.Serial = serial.value;
  }
  budget.logSkipped(client);
  return supplies;
}

std::vector<Supply> hpm277EnhanceSuppliesBatched(const snmp::SnmpClient& client, std::vector<Supply> supplies) {
  std::vector<std::string> oids = hpm277VendorOids(supplies);
  return enhanceBatched(client, std::move(supplies), oids, hpm277EnhanceSuppliesFunc);
}

EnhanceSuppliesFn batchedEnhanceSupplies(EnhanceSuppliesFn enhance) {
  if (enhance == hpEnhanceSuppliesFunc) return hpEnhanceSuppliesBatched;
  if (enhance == hpm277EnhanceSuppliesFunc) return hpm277EnhanceSuppliesBatched;
  return enhance;
}

}  // namespace snmpcollector
