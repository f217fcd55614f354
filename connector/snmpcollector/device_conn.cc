#include "connector/snmpcollector/device_conn.h"

#include <memory>

#include <fmt/format.h>

#include "utils/snmp/session.h"

namespace snmpcollector {

namespace {

constexpr char kDefaultCommunity[] = "public";
constexpr std::chrono::nanoseconds kDefaultTimeout = std::chrono::seconds(30);
constexpr int kRetries = 3;
constexpr char oidSysDescr[] = ".1.3.6.1.2.1.1.1.0";

}  // namespace

snmp::SessionSettings SessionSettingsFor(const DeviceConn& conn) {
  snmp::SessionSettings settings;
  settings.target = conn.DeviceIP;
  settings.port = 161;
  settings.community = conn.Community.empty() ? kDefaultCommunity : conn.Community;
  settings.version = snmp::Version::kV2c;
  settings.timeout = conn.Timeout.count() == 0 ? kDefaultTimeout : conn.Timeout;
  settings.retries = kRetries;
  settings.v3 = conn.V3;
  return settings;
}

result::Result<snmp::SnmpClient> newSnmpClient(const DeviceConn& conn, snmp::Interrupt interrupt) {
  if (conn.mockSnmp) return *conn.mockSnmp;

  auto session = snmp::OpenSession(SessionSettingsFor(conn));
  if (!session) return session.error();
  (*session)->SetInterrupt(std::move(interrupt));

  // Only a request that gets no usable answer fails the probe; an answer
  // with an SNMP error status shows that the device speaks this version.
  auto probe = (*session)->Get({oidSysDescr});
  if (!probe && !conn.V3 && probe.error().message() != snmp::kInterrupted) {
    // An SNMPv1-only device ignores SNMPv2c requests altogether.
    (*session)->SetVersion(snmp::Version::kV1);
    probe = (*session)->Get({oidSysDescr});
  }
  if (!probe) {
    return result::Error(fmt::format("unable to perform SNMP request on {}: {}", conn.DeviceIP, probe.error()));
  }
  return snmp::SnmpClient{std::move(*session), conn.DeviceIP};
}

}  // namespace snmpcollector
