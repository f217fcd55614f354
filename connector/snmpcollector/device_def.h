// Device definitions: the registry, filled once at start-up in a fixed order
// and read-only afterwards, and the identification of a device against it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "connector/snmpcollector/counters.h"
#include "connector/snmpcollector/info.h"
#include "connector/snmpcollector/supply.h"
#include "utils/result/result.h"
#include "utils/snmp/snmp.h"

namespace snmpcollector {

// Answers whether the device really belongs to a definition, by a vendor probe.
using VerifyFn = result::Result<bool> (*)(const snmp::SnmpClient& client);
// Fills vendor extras into the decoded supplies and returns the same list.
using EnhanceSuppliesFn = std::vector<Supply> (*)(const snmp::SnmpClient& client, std::vector<Supply> supplies);

struct DeviceDef {
  std::string Name;
  std::string Make;   // pattern tested against "sysDescr hrDeviceDescr"
  std::string Model;  // optional second pattern
  CounterDef Counters;
  InfoDef Info;
  VerifyFn VerifyFunc = nullptr;
  EnhanceSuppliesFn EnhanceSuppliesFunc = nullptr;
  std::string sysDescr;       // set on the copy identification returns
  std::string hrDeviceDescr;  // likewise
};

}  // namespace snmpcollector

namespace snmpcollector {

// Appends a definition to the registry; a definition without a name or with
// a name already registered stops the program. Start-up only.
void setDeviceDef(DeviceDef def);

// The registry in registration order, filled with the built-in catalogue.
const std::vector<DeviceDef>& deviceDefs();

// Reads sysDescr.0 and hrDeviceDescr.1, trimmed.
struct DeviceDescription {
  std::string sysDescr;
  std::string hrDeviceDescr;
};
result::Result<DeviceDescription> getDeviceDescription(const snmp::SnmpClient& client);

// Whether the device answers under the Printer MIB.
result::Result<bool> havePrinterMIB(const snmp::SnmpClient& client);

// The vendor probe that verify functions share: one Get of oid, judged by the
// type of the first variable answered. True unless it is noSuchObject, or
// noSuchInstance when no_such_instance_counts is false; an SNMPv1
// noSuchName answer is false. A failed request comes back as its error, and
// so does an answer without any variable.
result::Result<bool> verifyByProbe(const snmp::SnmpClient& client, const std::string& oid,
                                   bool no_such_instance_counts);

// A copy of the best definition for the device; an empty optional for a
// device without the Printer MIB; or an error.
// Log lines at DEV tell why definitions were passed over; a pattern that does
// not compile is logged at ERROR and its definition skipped. The device's
// descriptions appear in those lines and in the errors escaped
// (utf8::Escape), without control bytes or line ends of their own. Patterns are
// compiled anew on each call. Runs on the caller's thread.
result::Result<std::optional<DeviceDef>> getBestMatchDevice(const snmp::SnmpClient& client);

// The same over the given definitions, in their order, instead of the registry.
result::Result<std::optional<DeviceDef>> getBestMatchDeviceIn(const std::vector<DeviceDef>& defs,
                                                              const snmp::SnmpClient& client);

}  // namespace snmpcollector
