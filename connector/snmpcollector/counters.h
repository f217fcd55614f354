// Page-counter definitions of a device definition, written in the counter
// expression language. The supply report carries and shows them; a Reading
// evaluates them (counter_reading.h).
#pragma once

#include <string>
#include <vector>

namespace snmpcollector {

// The unit of a counter: "pages", "sheets", "jobs" or "times".
using counterType = std::string;

struct counterDefVendor {
  std::string Name;
  counterType Type;
  std::string Expression;

  std::string GetExpression() const { return Expression; }
  std::string GetID() const { return Name; }
  std::string GetName() const { return Name; }
};

struct counterDefTotalOutput {
  std::string Total, Color, Grayscale, Duplex, Large, Sheets, Jobs;
  std::vector<counterDefVendor> Vendor;
};

struct counterDefPrint {
  std::string Total, Color, Grayscale, Duplex, Large, Sheets, Jobs;
  std::vector<counterDefVendor> Vendor;
};

struct counterDefCopy {
  std::string Total, Color, Grayscale, Duplex, Large, Sheets, Jobs;
  std::vector<counterDefVendor> Vendor;
};

struct counterDefScan {
  std::string Total, Color, Grayscale, Jobs;
  std::vector<counterDefVendor> Vendor;
};

struct counterDefFax {
  std::string Total, Jobs;
  std::vector<counterDefVendor> Vendor;
};

struct CounterDef {
  std::vector<std::string> SNMPTable;  // table definitions the selectors refer to
  counterDefTotalOutput TotalOutput;
  counterDefPrint Print;
  counterDefCopy Copy;
  counterDefScan Scan;
  counterDefFax FaxSent;
  std::vector<counterDefVendor> Vendor;
};

}  // namespace snmpcollector
