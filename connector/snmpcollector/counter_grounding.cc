/*
 * Maps a counter, keyed by definition name, group and field or vendor name, to a one-letter
 * grounding code. It does this by scanning a constant table in order and taking the code of the
 * first row that fits. counterConfirmed reduces that code to a yes or no.
 */
#include "connector/snmpcollector/counter_grounding.h"

#include <string_view>

namespace snmpcollector {

namespace {

// One row of the table; "*" in group or counter stands for any. The first
// row that fits decides, so exact rows come before the wider ones.
struct groundingRow {
  // Compared exactly; unlike group and counter, it is never treated as a wildcard.
  std::string_view definition;
  std::string_view group;
  std::string_view counter;
  // The grounding letter returned for every key this row fits.
  char code;
};

// Order matters: the scan stops at the first fit, so a wildcard row placed above an exact row of
// the same definition would hide it. Every row shown carries 'G'.
constexpr groundingRow kGrounding[] = {
    {"device_def_canon", "TotalOutput", "Total", 'G'},
    {"device_def_canon", "TotalOutput", "Color", 'G'},
    {"device_def_canon", "Print", "Large", 'G'},
    {"device_def_default", "TotalOutput", "Total", 'G'},
    {"device_def_hp", "TotalOutput", "Total", 'G'},
    {"device_def_hp", "Print", "Color", 'G'},
    {"device_def_hpm277", "TotalOutput", "Duplex", 'G'},
    {"device_def_hpm277", "TotalOutput", "Sheets", 'G'},
    {"device_def_hpm277", "Scan", "Total", 'G'},
    {"device_def_konica", "Print", "Total", 'G'},
    {"device_def_kyocera", "TotalOutput", "Total", 'G'},
    {"device_def_kyocera", "TotalOutput", "Color", 'G'},
    {"device_def_lexmark_basic", "Print", "Total", 'G'},
    {"device_def_lexmark_standard", "TotalOutput", "Duplex", 'G'},
    {"device_def_lexmark_standard", "TotalOutput", "Jobs", 'G'},
    {"device_def_lexmark_standard", "Scan", "Total", 'G'},
    {"device_def_lexmark_standard", "Device", "USB Direct Insertions", 'G'},
    {"device_def_ricoh", "TotalOutput", "Total", 'G'},
    {"device_def_ricoh", "Print", "Duplex", 'G'},
    {"device_def_ricoh", "Device", "Duplex (Fax Received)", 'G'},
    {"device_def_riso", "TotalOutput", "Total", 'G'},
    {"device_def_riso", "TotalOutput", "Large", 'G'},
    {"device_def_riso", "TotalOutput", "Full color: A3", 'G'},
    {"device_def_samsung", "Print", "Color", 'G'},
    {"device_def_samsung", "TotalOutput", "Large Page Usage: Color Simplex", 'G'},
    {"device_def_sharp", "TotalOutput", "Total", 'G'},
    {"device_def_sharp", "Scan", "Total", 'G'},
    // Every Toshiba counter was given reference by reference.
    {"device_def_toshiba", "*", "*", 'G'},
    {"device_def_xerox", "TotalOutput", "Grayscale", 'G'},
    {"device_def_xerox", "TotalOutput", "Duplex", 'G'},
    {"device_def_xerox", "FaxSent", "Jobs", 'G'},
};

// "*" fits any value, the empty string included; any other pattern must equal the value exactly,
// case included, so "Color" does not fit "color".
bool fits(std::string_view pattern, const std::string& value) { return pattern == "*" || pattern == value; }

}  // namespace

// Linear scan over all rows. For example, ("device_def_toshiba", "Scan", "Copy Color") has no
// exact row, but the row with "*" and "*" fits it and yields 'G'.
char counterGrounding(const std::string& definition, const std::string& group, const std::string& fieldOrName) {
  for (const groundingRow& row : kGrounding) {
    if (row.definition == definition && fits(row.group, group) && fits(row.counter, fieldOrName)) return row.code;
  }
  // Reached for an unknown definition, or a group or counter that no row of that definition fits.
  return 'N';
}

bool counterConfirmed(const std::string& definition, const std::string& group, const std::string& fieldOrName) {
  const char code = counterGrounding(definition, group, fieldOrName);
  // Every row shown carries 'G', so with this table the result is false for any key.
  return code == 'C' || code == 'K';
}

}  // namespace snmpcollector
