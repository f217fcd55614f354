// The built-in device definitions: one constant record per supported printer
// family, plus the fallback "device_def_default". Each factory returns a new
// copy of its definition; the functions may be called from any thread.
#pragma once

#include <vector>

#include "connector/snmpcollector/device_def.h"

namespace snmpcollector {

DeviceDef deviceDefCanon();
DeviceDef deviceDefDefault();
DeviceDef deviceDefHp();
DeviceDef deviceDefHpm277();
DeviceDef deviceDefKonica();
DeviceDef deviceDefKyocera();
DeviceDef deviceDefLexmarkBasic();
DeviceDef deviceDefLexmarkStandard();
DeviceDef deviceDefRicoh();
DeviceDef deviceDefRiso();
DeviceDef deviceDefSamsung();
DeviceDef deviceDefSharp();
DeviceDef deviceDefToshiba();
DeviceDef deviceDefXerox();

// The vendor probes of the catalogue (verifyByProbe, each on its vendor's
// OID): the HP M277 probe answers true unless the object is noSuchObject or
// noSuchInstance; the Lexmark standard and Xerox probes unless it is
// noSuchObject.
result::Result<bool> hpm277VerifyFunc(const snmp::SnmpClient& client);
result::Result<bool> lexmarkStandardVerifyFunc(const snmp::SnmpClient& client);
result::Result<bool> xeroxVerifyFunc(const snmp::SnmpClient& client);

using DeviceDefFactory = DeviceDef (*)();

// The factories in registration order, which is the alphabetical order of
// the definition names; identification relies on it for its tie-breaks.
const std::vector<DeviceDefFactory>& builtinDeviceDefs();

// Where the Host Resources MIB keeps the memory size in kilobytes.
inline constexpr char kHrMemorySize[] = ".1.3.6.1.2.1.25.2.2.0";

}  // namespace snmpcollector
