#include "connector/cmd/test-supply/run_report.h"

#include <cstdlib>

[[noreturn]] void runSupplyReport(const snmpcollector::DeviceConn& /*conn*/, bool /*loop*/) { std::exit(0); }
