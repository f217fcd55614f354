/*
 * Implements DeviceReader: each reading opens a new session, probes sysDescr.0 and falls back to
 * SNMPv1 when that is allowed. The cached definition is reused only while sysDescr.0 matches the
 * text it was identified for. TakeReading then does the work with the reader's persistent fetch
 * state. Any failure drops the definition, so the next Read identifies the device again.
 */
#include "connector/snmpcollector/device_reader.h"

#include <utility>

#include <fmt/format.h>


namespace snmpcollector {

namespace {

constexpr char kSysDescr[] = ".1.3.6.1.2.1.1.1.0";

// The text of the first variable when it is sysDescr.0's; empty otherwise.
std::string SysDescrOf(const snmp::SnmpResponse& response) {
  // An empty answer, a non-octet-string type or a non-string value all give an empty string, which
  // Read then compares against identifiedAs_.
  if (response.variables.empty()) return {};
  const snmp::SnmpVariable& variable = response.variables.front();
  const auto* bytes = std::get_if<std::string>(&variable.value);
  if (variable.type != snmp::kOctetString || bytes == nullptr) return {};
  return *bytes;
}

}  // namespace

DeviceReader::DeviceReader(DeviceConn conn, ReadOptions options) : conn_(std::move(conn)), options_(options) {
  // Points the stored options at the member FetchState so GetBulk history carries over between
  // readings; the per-call copy in Read keeps this pointer.
  options_.fetch.state = &fetchState_;
}

result::Result<DeviceReader::Opened> DeviceReader::open(const snmp::Interrupt& interrupt) {
  std::shared_ptr<snmp::SnmpOperations> operations;
  std::shared_ptr<snmp::Session> session;
  // The mock path has no Session, so the v1 fallback below is skipped and version_ is never
  // recorded.
  if (conn_.mockSnmp) {
    operations = conn_.mockSnmp->session;
  } else {
    snmp::SessionSettings settings = SessionSettingsFor(conn_);
    // Reuses the version the device last answered with instead of the default.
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
  // Records v1 if the fallback succeeded, so later readings skip the failing first attempt.
  if (session) version_ = session->version();
  return Opened{snmp::SnmpClient{std::move(operations), conn_.DeviceIP}, SysDescrOf(*probe)};
}

result::Result<Reading> DeviceReader::Read(const SupplyThresholds& thresholds, bool with_counters,
                                           snmp::Interrupt interrupt, const readingClock& now) {
  result::Result<Opened> opened = open(interrupt);
  if (!opened) {
    // Whatever answers at this address next may be another device.
    def_.reset();
    return opened.error();
  }
  const snmp::SnmpClient& client = opened->client;
  // Re-identifies when there is no definition or the device now reports a different sysDescr.0.
  if (!def_ || opened->sysDescr != identifiedAs_) {
    result::Result<DeviceDef> def = IdentifyDevice(client);
    if (!def) {
      def_.reset();
      return def.error();
    }
    def_ = std::make_shared<const DeviceDef>(std::move(*def));
    identifiedAs_ = opened->sysDescr;
  }
  // Works on a copy so with_counters does not persist into later readings.
  ReadOptions options = options_;
  options.counters = with_counters;
  result::Result<Reading> reading = TakeReading(client, *def_, thresholds, options, now);
  if (!reading) def_.reset();
  return reading;
}

}  // namespace snmpcollector
