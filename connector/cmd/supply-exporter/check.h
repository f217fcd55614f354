// The monitoring-plugin mode: "-check HOST" reads a printer (or asks a
// running service about it with -service URL) and answers as a monitoring
// plugin does: one status line naming the worst supply with the performance
// data, one line per supply after it, and the exit status 0 (OK), 1
// (WARNING), 2 (CRITICAL) or 3 (UNKNOWN). A printer that does not answer or
// has no Printer MIB is UNKNOWN, never CRITICAL. Runs on the main thread.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "connector/cmd/supply-exporter/once.h"
#include "connector/cmd/supply-exporter/threshold_range.h"
#include "connector/snmpcollector/reading.h"
#include "utils/result/result.h"

namespace supply_exporter {

enum CheckStatus { kCheckOk = 0, kCheckWarning = 1, kCheckCritical = 2, kCheckUnknown = 3 };

// "OK", "WARNING", "CRITICAL", "UNKNOWN".
const char* CheckStatusName(int status);

// One supply as the check sees it.
struct CheckSupply {
  std::string description;
  std::optional<double> percent;  // the share left (or free)
  snmpcollector::SupplyState state = snmpcollector::SupplyState::kUnknown;
  std::optional<double> days;     // most likely days to empty, from a service
  std::string forecast;           // the service's words for the forecast; may be empty
};

struct CheckCounter {
  std::string label;  // "TotalOutput Total", "Print Color", a vendor counter's name
  double value = 0;
};

struct CheckInput {
  std::vector<CheckSupply> supplies;
  std::vector<CheckCounter> counters;  // page counters
};

struct CheckThresholds {
  ThresholdRange warning, critical;                  // on the percentage
  std::optional<ThresholdRange> warningDays, criticalDays;  // on the days to empty
};

struct CheckOutcome {
  int status = kCheckUnknown;
  std::string text;  // every line, each ending in a line feed
};

// The plugin's answer for input. A supply's status is the worst of its
// percentage against the thresholds, its days against the day thresholds,
// and CRITICAL for a supply the printer says is empty without a level. The
// status line names the worst supply (lowest share among equals):
// "SUPPLY CRITICAL - Black Toner 8% | 'Black Toner'=8%;20:;10:;0;100 ...".
// No supplies at all is UNKNOWN.
CheckOutcome Evaluate(const CheckInput& input, const CheckThresholds& thresholds);

// The check's input from a reading.
CheckInput InputFromReading(const snmpcollector::Reading& reading);

// The check's input from the service's JSON of one printer
// (/api/v1/printers/HOST); fails with the reason the service gives when the
// printer is down, or on a document that is not such JSON.
result::Result<CheckInput> InputFromServiceJson(const std::string& body);

// Fetches url over HTTP; the body when the status is 200, else an error
// naming the status or the failure.
using Fetch = std::function<result::Result<std::string>(const std::string& url)>;
result::Result<std::string> HttpFetch(const std::string& url);

struct CheckOptions {
  bool* check = nullptr;               // -check
  std::string* warning = nullptr;      // -warning
  std::string* warningDays = nullptr;  // -warning-days
  std::string* criticalDays = nullptr; // -critical-days
  std::string* service = nullptr;      // -service
};

// Registers "-check", "-warning", "-warning-days", "-critical-days" and
// "-service"; "-critical" is the one-shot mode's, read as a range here.
CheckOptions RegisterCheckOptions(flags::FlagSet& set);

// Runs the check of the one host in set.Args(); writes the answer to out
// and returns the exit status. Bad options or not exactly one host are
// UNKNOWN with the reason.
int RunCheck(const Options& options, const CheckOptions& check, const flags::FlagSet& set, std::ostream& out,
             const command::Lookup& lookup = command::LookupHost, const Reader& reader = nullptr,
             const Fetch& fetch = HttpFetch);

}  // namespace supply_exporter
