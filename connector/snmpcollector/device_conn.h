// The connection parameters of one device, and the opening of an SNMP
// session to it with the SNMPv2c probe and the SNMPv1 fallback.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "utils/result/result.h"
#include "utils/snmp/session.h"
#include "utils/snmp/snmp.h"

namespace snmpcollector {

struct DeviceConn {
  std::string DeviceIP;             // the SNMP target, and the address named in messages
  std::string Community;            // empty means "public"
  std::chrono::nanoseconds Timeout{0};  // one request with all its retries; zero means 30 s
  std::optional<snmp::SnmpClient> mockSnmp;  // a ready-made session, used unchanged
  // SNMPv3 credentials; when given, Community is not used and the device is
  // spoken to only with SNMPv3. Never printed or logged.
  std::optional<snmp::V3Credentials> V3{};
};

// Opens a session to conn.DeviceIP and probes sysDescr.0, first with
// SNMPv2c, then with SNMPv1 on the same session; with SNMPv3 credentials,
// once with SNMPv3 only (a wrong pass phrase or an unknown user then fails
// with the device's refusal, which names no pass phrase). The session's requests, the
// probes included, ask interrupt whether to give up (see snmp::Interrupt);
// an interrupted probe fails with snmp::kInterrupted in its error and is not
// followed by another. Returns the ready-made session unchanged when there is
// one. Call it on the thread that will use the session next.
// The settings of a session to conn: port 161, the community ("public" when
// empty), SNMPv2c, the time limit (30 s when zero) with 3 retries.
snmp::SessionSettings SessionSettingsFor(const DeviceConn& conn);

result::Result<snmp::SnmpClient> newSnmpClient(const DeviceConn& conn, snmp::Interrupt interrupt = {});

}  // namespace snmpcollector
