// The supply exporter's command line and its one-shot mode: "-once HOST"
// reads the printer HOST once (session, identification, supplies, counters,
// information) and prints the reading as one JSON document. Everything here
// runs on the main thread.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "connector/cmd/test-supply/command.h"
#include "connector/snmpcollector/device_conn.h"
#include "connector/snmpcollector/reading.h"
#include "utils/flags/flags.h"
#include "utils/result/result.h"

namespace supply_exporter {

// Where the values of the command's own options are kept.
struct Options {
  bool* help = nullptr;          // -h
  bool* version = nullptr;       // -v
  bool* once = nullptr;          // -once
  std::string* low = nullptr;       // -low
  std::string* critical = nullptr;  // -critical
  bool* getnext = nullptr;          // -snmp.getnext
};

// Registers "-h", "-v", "-once", "-low", "-critical" and "-snmp.getnext" on set.
Options RegisterOptions(flags::FlagSet& set);

// "Usage: <name> [options] -once hostname", "Options:" and the listing of set.
void PrintUsage(std::ostream& out, const flags::FlagSet& set);

// The two banner lines, as the supply test tool prints its own.
void PrintBanner(std::ostream& out, std::string_view version);

// Takes one reading of the device of conn.
using Reader =
    std::function<result::Result<snmpcollector::Reading>(const snmpcollector::DeviceConn&,
                                                         const snmpcollector::SupplyThresholds&)>;

// The steps after parsing. "-v" prints the banner to out, "-h" the usage to
// err (status 0). A threshold that is not a number from 0 to 100 writes
// "invalid value "X" for -low: not a percentage from 0 to 100" and the set's
// usage to err (status 2). Without "-once" or without exactly one host the
// usage goes to err (status 1). Otherwise the host is resolved and read; the
// JSON document goes to out (status 0), or "Error reading device: %v" to err
// (status 1), a resolution failure included. Without a reader the device is
// read the quick way (snmpcollector::ReadOptions), or column by column with
// "-snmp.getnext".
int Run(const Options& options, const flags::FlagSet& set, std::string_view version, std::ostream& out,
        std::ostream& err, const command::Lookup& lookup = command::LookupHost, const Reader& reader = nullptr);

}  // namespace supply_exporter
