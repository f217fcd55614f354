// The supply report of the command: builds the collector for one device and
// prints what it finds. Called once, on the main thread, after start-up.
#pragma once

#include "connector/snmpcollector/device_conn.h"

// Runs the loop report when loop is set, else the one-shot report, for the
// device of conn, and ends the process with the report's exit status.
[[noreturn]] void runSupplyReport(const snmpcollector::DeviceConn& conn, bool loop);
