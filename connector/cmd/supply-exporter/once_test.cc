/*
 * Drives Run in process: a flag set is built and parsed as the binary would parse it, then Run
 * gets a fixed version, string streams for output and error, and fakes for host lookup and the
 * device reader. The lookup fake knows only "printer". The reader fake records the thresholds and
 * address it was handed, so the cases can see what Run chose without any network traffic.
 * CommandLine covers usage, version and option errors; the other case covers the reading itself.
 */
#include "connector/cmd/supply-exporter/once.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace supply_exporter {
namespace {

// thresholds starts at {-1, -1} and address starts empty, so these fields show plainly when a run
// never reached the reader.
struct Outcome {
  int status = -1;
  std::string out, err;
  snmpcollector::SupplyThresholds thresholds{-1, -1};
  std::string address;
};

// Runs the command with args; the host "printer" resolves to 127.0.4.20, and
// a read of it fails when fail is set.
Outcome RunWith(const std::vector<std::string>& args, bool fail = false) {
  // The program path is given in full, and the flag set's own error usage names it whole, as the
  // "-low abc" case expects.
  flags::FlagSet set("/usr/bin/supply-exporter");
  const Options options = RegisterOptions(set);
  std::string error;
  EXPECT_EQ(set.Parse(args, error), flags::FlagSet::Outcome::kOk) << error;
  Outcome outcome;
  // Two addresses come back so the cases can see that only the first one is read; any other host
  // fails with a resolver-style message.
  auto lookup = [](const std::string& host) -> result::Result<std::vector<std::string>> {
    if (host == "printer") return std::vector<std::string>{"127.0.4.20", "::1"};
    return result::Error("lookup " + host + ": no such host");
  };
  // Captures outcome by reference to record its arguments. On success it returns a reading with
  // only the address and definition set, which shows up in the printed JSON.
  auto reader = [&](const snmpcollector::DeviceConn& conn,
                    const snmpcollector::SupplyThresholds& thresholds) -> result::Result<snmpcollector::Reading> {
    outcome.thresholds = thresholds;
    outcome.address = conn.DeviceIP;
    if (fail) return result::Error("unable to perform SNMP request on " + conn.DeviceIP + ": Timeout");
    snmpcollector::Reading reading;
    reading.address = conn.DeviceIP;
    reading.definition = "device_def_default";
    return reading;
  };
  std::ostringstream out, err;
  // Version "1.2" is what the -v case expects in its banner line.
  outcome.status = Run(options, set, "1.2", out, err, lookup, reader);
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

// The command's usage line followed by the flag listing in name order, each help text on its own
// tab-indented line except for the one-letter options.
const std::string kUsage =
    "Usage: supply-exporter [options] -once hostname\n"
    "Options:\n"
    "  -critical string\n"
    "    \tpercentage at or below which a supply is critical (default 10)\n"
    "  -h\tshow usage\n"
    "  -low string\n"
    "    \tpercentage at or below which a supply is low (default 20)\n"
    "  -once\n"
    "    \tread the printer once, print the reading as JSON and exit\n"
    "  -snmp.getnext\n"
    "    \tread the tables column by column with GetNext and each vendor value on its own\n"
    "  -v\tshow version\n";

TEST(SupplyExporterOnce, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err_starts;
  };
  // Status 0 comes from help, 1 from wrong arguments or a failed read, and 2 from a bad option
  // value. Only the start of standard error is compared, so long error texts need only their first
  // line here.
  const std::vector<Case> cases = {
      {{"-h"}, 0, kUsage},
      {{"printer"}, 1, kUsage},
      {{"-once"}, 1, kUsage},
      {{"-once", "printer", "other"}, 1, kUsage},
      {{"-low", "abc", "-once", "printer"}, 2,
       "invalid value \"abc\" for -low: not a percentage from 0 to 100\nUsage of /usr/bin/supply-exporter:\n"},
      {{"-critical", "100.5", "-once", "printer"}, 2,
       "invalid value \"100.5\" for -critical: not a percentage from 0 to 100\n"},
      {{"-critical", "-1", "-once", "printer"}, 2, "invalid value \"-1\" for -critical"},
      {{"-once", "nowhere"}, 1, "Error reading device: lookup nowhere: no such host\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Outcome outcome = RunWith(c.args);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, "");
    // substr clips to the error's length, so an error shorter than expected simply fails the
    // comparison.
    EXPECT_EQ(outcome.err.substr(0, c.err_starts.size()), c.err_starts) << outcome.err;
  }
  Outcome version = RunWith({"-v"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "Quorvex Supply Exporter 1.2\nCopyright (c) Quorvex. All rights reserved.\n");
}

TEST(SupplyExporterOnce, ReadsTheFirstAddressWithTheThresholdsGiven) {
  // Options may follow -once and come before the host, and -critical 0 is accepted as the bottom
  // of the range.
  Outcome read = RunWith({"-once", "-low", "35.5", "-critical", "0", "printer"});
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.err, "");
  EXPECT_EQ(read.address, "127.0.4.20");
  EXPECT_EQ(read.thresholds.low, 35.5);
  EXPECT_EQ(read.thresholds.critical, 0);
  // The JSON ends with a newline and parses as one document.
  EXPECT_EQ(read.out.back(), '\n');
  EXPECT_EQ(nlohmann::json::parse(read.out)["definition"], "device_def_default");

  Outcome defaults = RunWith({"-once", "printer"});
  EXPECT_EQ(defaults.thresholds.low, 20);
  EXPECT_EQ(defaults.thresholds.critical, 10);

  // A reader failure gets the prefix "Error reading device: " on standard error, and nothing
  // reaches standard output.
  Outcome failed = RunWith({"-once", "printer"}, /*fail=*/true);
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "Error reading device: unable to perform SNMP request on 127.0.4.20: Timeout\n");
}

}  // namespace
}  // namespace supply_exporter
