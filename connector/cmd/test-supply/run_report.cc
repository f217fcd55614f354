#include "connector/cmd/test-supply/run_report.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>

#include <fmt/format.h>

#include "connector/cmd/test-supply/command.h"
#include "connector/cmd/test-supply/report.h"
#include "connector/snmpcollector/crashlogger.h"
#include "connector/snmpcollector/supply_collector.h"
#include "utils/channel/channel.h"
#include "utils/timeutils/timeutils.h"

namespace {

using namespace std::chrono_literals;
using snmpcollector::SupplyEvent;
using EventStatus = channel::Channel<SupplyEvent>::Status;

constexpr std::chrono::nanoseconds kFetchTimeout = 30s;
constexpr std::chrono::nanoseconds kLoopTimeout = 1h;

// Ends the process at once with status, after flushing what was printed.
// The collector's thread is neither waited for nor cleaned up after.
[[noreturn]] void exitProcess(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

[[noreturn]] void failTimeout() {
  std::cerr << "Error reading supply: timeout occured\n";
  exitProcess(1);
}

// Builds a collector that lives until the process ends, or ends the process.
// Its configuration is allocated here and never freed, since the collector
// keeps using it for as long as its thread runs.
snmpcollector::SupplyCollector& startCollector(const snmpcollector::DeviceConn& conn,
                                               std::chrono::nanoseconds sample_period,
                                               std::chrono::nanoseconds report_period,
                                               snmpcollector::terminateChan terminate) {
  auto* config = new snmpcollector::SupplyCollectorConfig();
  config->SamplePeriodActive = sample_period;
  config->SamplePeriodInactive = sample_period;
  config->ReportPeriodActive = report_period;
  config->ReportPeriodInactive = report_period;
  auto collector = snmpcollector::NewSupplyCollector(
      conn, *config, std::make_shared<snmpcollector::BaseCrashLogger>(), std::move(terminate));
  if (!collector) {
    std::cerr << fmt::format("Error reading supply: {}\n", collector.error());
    exitProcess(1);
  }
  command::WriteOutOrExit("Device definition file: " + (*collector)->GetDeviceDefinitionFileName() + "\n");
  return *collector->release();
}

// The first event the collector publishes; ends the process when none comes
// within the time limit. The collector is stopped on return.
SupplyEvent fetchSupply(const snmpcollector::DeviceConn& conn) {
  auto terminate = std::make_shared<channel::Channel<channel::Empty>>();
  struct closeOnReturn {
    snmpcollector::terminateChan& terminate;
    ~closeOnReturn() { terminate->Close(); }
  } closer{terminate};
  snmpcollector::SupplyCollector& collector = startCollector(conn, 30s, 60s, terminate);
  auto got = collector.EventChan.ReceiveFor(kFetchTimeout);
  // A closed channel yields no event either; the time limit is what failed.
  if (got.status != EventStatus::kValue) failTimeout();
  return std::move(*got.value);
}

// Prints every event for as long as they come, each within an hour of the
// one before.
[[noreturn]] void loopSupply(const snmpcollector::DeviceConn& conn) {
  auto terminate = std::make_shared<channel::Channel<channel::Empty>>();  // never closed
  snmpcollector::SupplyCollector& collector = startCollector(conn, 5s, 5s, terminate);
  while (true) {
    auto got = collector.EventChan.ReceiveFor(kLoopTimeout);
    if (got.status != EventStatus::kValue) failTimeout();
    std::ostringstream event;
    command::printSupplyEvent(event, *got.value);
    command::WriteOutOrExit(event.str());
  }
}

}  // namespace

[[noreturn]] void runSupplyReport(const snmpcollector::DeviceConn& conn, bool loop) {
  if (loop) loopSupply(conn);
  SupplyEvent event = fetchSupply(conn);
  std::ostringstream report;
  command::printSupplyReport(report, event, timeutils::LocalNow());
  command::WriteOutOrExit(report.str());
  exitProcess(0);
}
