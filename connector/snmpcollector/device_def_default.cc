#include "connector/snmpcollector/device_def_catalogue.h"

namespace snmpcollector {

// The fallback for any Printer-MIB device no other definition places. It has
// no patterns: identification picks it by name.
DeviceDef deviceDefDefault() {
  DeviceDef def;
  def.Name = "device_def_default";

  // prtMarkerLifeCount of the first marker of the first device.
  def.Counters.TotalOutput.Total = "{.1.3.6.1.2.1.43.10.2.1.4.1.1}";

  return def;
}

}  // namespace snmpcollector
