/*
 * Lists the built-in definition factories in registration order; the vector is built once on first
 * use and is then shared read-only by every caller.
 */
#include "connector/snmpcollector/device_def_catalogue.h"

namespace snmpcollector {

const std::vector<DeviceDefFactory>& builtinDeviceDefs() {
  static const std::vector<DeviceDefFactory> factories = {
      deviceDefCanon,   deviceDefDefault, deviceDefHp,           deviceDefHpm277,
      deviceDefKonica,  deviceDefKyocera, deviceDefLexmarkBasic, deviceDefLexmarkStandard,
      deviceDefRicoh,   deviceDefRiso,    deviceDefSamsung,      deviceDefSharp,
      deviceDefToshiba, deviceDefXerox,
  };
  return factories;
}

}  // namespace snmpcollector
