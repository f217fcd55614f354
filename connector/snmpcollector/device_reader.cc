#include "connector/snmpcollector/device_reader.h"

#include <utility>

#include <fmt/format.h>

#include "connector/snmpcollector/counter_reading.h"
#include "connector/snmpcollector/device_def_hp.h"
#include "connector/snmpcollector/supply_sample.h"
#include "connector/snmpcollector/supply_state.h"
#include "connector/snmpcollector/supply_tables.h"

namespace snmpcollector {

namespace {

constexpr char kSysDescr[] = ".1.3.6.1.2.1.1.1.0";

// The text of the first variable when it is sysDescr.0's; empty otherwise.
std::string SysDescrOf(const snmp::SnmpResponse& response) {
  if (response.variables.empty()) return {};
  const snmp::SnmpVariable& variable = response.variables.front();
  const auto* bytes = std::get_if<std::string>(&variable.value);
  if (variable.type != snmp::kOctetString || bytes == nullptr) return {};
  return *bytes;
}

}  // namespace

DeviceReader::DeviceReader(DeviceConn conn, ReadOptions options) : conn_(std::move(conn)), options_(options) {
  options_.fetch.state = &fetchState_;
}

result::Result<DeviceReader::Opened> DeviceReader::open(const snmp::Interrupt& interrupt) {
  std::shared_ptr<snmp::SnmpOperations> operations;
  std::shared_ptr<snmp::Session> session;
  if (conn_.mockSnmp) {
    operations = conn_.mockSnmp->session;
  } else {
    snmp::SessionSettings settings = SessionSettingsFor(conn_);
    if (version_) settings.version = *version_;
    auto opened = snmp::OpenSession(settings);
    if (!opened) return opened.error();
    session = *opened;
    operations = session;
  }
  operations->SetInterrupt(interrupt);
  auto probe = operations->Get({kSysDescr});
  // A device not yet heard from may speak SNMPv1 only, which ignores
  // SNMPv2c requests altogether.
  if (!probe && session && !version_ && !conn_.V3 && probe.error().message() != snmp::kInterrupted) {
    session->SetVersion(snmp::Version::kV1);
    probe = operations->Get({kSysDescr});
  }
  if (!probe) {
    return result::Error(fmt::format("unable to perform SNMP request on {}: {}", conn_.DeviceIP, probe.error()));
  }
  if (session) version_ = session->version();
  return Opened{snmp::SnmpClient{std::move(operations), conn_.DeviceIP}, SysDescrOf(*probe)};
}

result::Result<Reading> DeviceReader::Read(const SupplyThresholds& thresholds, bool with_counters,
                                           snmp::Interrupt interrupt, const readingClock& now) {
  // Built once: the definitions are constant text.
  static const result::Result<tables::TableDefs> supply_tables = tables::NewTableDefs(supplyTableDefs());
  if (!supply_tables) return supply_tables.error();

  result::Result<Opened> opened = open(interrupt);
  if (!opened) {
    // Whatever answers at this address next may be another device.
    def_.reset();
    return opened.error();
  }
  const snmp::SnmpClient& client = opened->client;
  if (!def_ || opened->sysDescr != identifiedAs_) {
    result::Result<DeviceDef> def = IdentifyDevice(client);
    if (!def) {
      def_.reset();
      return def.error();
    }
    def_ = std::make_shared<const DeviceDef>(std::move(*def));
    identifiedAs_ = opened->sysDescr;
  }
  const DeviceDef& def = *def_;

  Reading reading;
  reading.address = conn_.DeviceIP;
  reading.definition = def.Name;
  reading.sysDescr = def.sysDescr;
  reading.hrDeviceDescr = def.hrDeviceDescr;
  result::Result<std::vector<Supply>> supplies = SampleSupplies(
      client, *supply_tables,
      options_.batch_vendor_reads ? batchedEnhanceSupplies(def.EnhanceSuppliesFunc) : def.EnhanceSuppliesFunc,
      options_.fetch);
  if (!supplies) {
    def_.reset();
    return supplies.error();
  }
  reading.time = now();
  reading.supplies.reserve(supplies->size());
  for (Supply& supply : *supplies) reading.supplies.push_back(MakeSupplyReading(std::move(supply), thresholds));
  if (!with_counters) return reading;

  result::Result<CounterSample> counters = ReadCounters(client, def, options_.fetch);
  if (!counters) {
    def_.reset();
    return counters.error();
  }
  reading.info = std::move(counters->info);
  reading.markerLifeCount = counters->markerLifeCount;
  reading.counters = std::move(counters->counters);
  return reading;
}

}  // namespace snmpcollector
