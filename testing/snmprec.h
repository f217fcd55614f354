// The .snmprec recording format that snmpsim serves: one "OID|TYPE|VALUE"
// line per object, TYPE the value's type code (2 INTEGER, 4 OCTET STRING,
// 5 Null, 6 OBJECT IDENTIFIER, 64 IpAddress, 65 Counter32, 66 Gauge32,
// 67 TimeTicks, 70 Counter64), with an "x" after it when the value is
// written in hex. Plain functions; any thread.
#pragma once

#include <string>
#include <vector>

#include "utils/snmp/snmp.h"

namespace testing_support {

// The objects of a recording's text in the order of its lines, names with
// their leading dot. Lines that are not of the form, of another type or with
// a value that does not parse are left out, as an agent would refuse to
// serve them. A name may appear more than once; the last one counts.
std::vector<snmp::SnmpVariable> ParseSnmprec(const std::string& text);

// Reads the file at path into *text; false when it cannot be read.
bool ReadSnmprecFile(const std::string& path, std::string* text);

}  // namespace testing_support
