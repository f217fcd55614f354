// Where a device's descriptive information is found. Empty fields are unknown.
#pragma once

#include <string>

namespace snmpcollector {

struct InfoDef {
  std::string ModelName;     // a scalar-reference expression
  std::string FirmwareMib;   // bare OIDs from here on
  std::string MemorySizeKb;
  std::string SerialNumber;
};

}  // namespace snmpcollector
