// One binding as a line of text, for comparing answers in test messages:
// "NAME type 0xTT KIND VALUE".
#pragma once

#include <string>

#include "utils/snmp/snmp.h"

namespace testing_support {

std::string DescribeVariable(const snmp::SnmpVariable& variable);

}  // namespace testing_support
