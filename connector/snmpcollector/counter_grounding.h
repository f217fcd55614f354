// How well each counter of the built-in catalogue is known to be right, kept
// as data beside the definitions. A counter is named by its definition, its
// group ("TotalOutput", "Print", "Copy", "Scan", "FaxSent", or "Device" for
// the device-level vendor counters) and its field ("Total", "Color", ...) or,
// for a vendor counter, its name.
//
// The codes:
//   G  the expression as first written for the catalogue, kept as it is
//   C  confirmed by the vendor's MIB and by a real device
//   M  the vendor's MIB only
//   K  a real device only (the objects exist and the arithmetic fits)
//   T  third-party sources only
//   N  nothing grounds it: the counter is not reported
//
// The table is constant; both functions may be called from any thread.
#pragma once

#include <string>

namespace snmpcollector {

// The code of one counter; 'N' for a counter the table does not know.
char counterGrounding(const std::string& definition, const std::string& group, const std::string& fieldOrName);

// Whether a real device shows the counter's value: codes C and K.
bool counterConfirmed(const std::string& definition, const std::string& group, const std::string& fieldOrName);

}  // namespace snmpcollector
