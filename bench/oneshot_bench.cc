// A one-shot run of the built tool against snmpsim serving a complete
// recording, next to net-snmp's command-line tools doing the same reads
// against the same agent: snmpget of the two descriptions, snmpgetnext of
// the Printer MIB, and snmpwalk of each of the eight columns, one process
// after the other. A relay in front of the agent counts the requests. Wall
// time, the processes' own CPU time and peak resident memory come from the
// operating system's accounting of each child; the figures are medians of
// several runs.
//
//   oneshot_bench [RUNS]    (default 5)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "testing/child_process.h"
#include "testing/snmpsim.h"
#include "testing/udp_relay.h"

namespace {

// Totals for one pass over a list of commands. Run clears it and adds each child's figures into
// it, and Medians builds one from several passes, field by field.
struct Figures {
  // Wall and CPU time are summed over every process of the pass.
  double wall_ms = 0;
  double cpu_ms = 0;
  double peak_mib = 0;  // of the largest single process
  // These three come from the relay's counters for the whole pass, not per process. They are
  // doubles so that Median can treat every field alike.
  double requests = 0;
  double datagrams = 0;
  double bytes = 0;
  // The number of commands that ended with status 0; a pass that fails is never kept, so this is
  // the length of the command list.
  int processes = 0;
};

std::string Binary() {
  // A non-empty TEST_SUPPLY_BINARY overrides the compile-time default.
  const char* path = std::getenv("TEST_SUPPLY_BINARY");
  return path != nullptr && *path != '\0' ? path : TEST_SUPPLY_DEFAULT_BINARY;
}

// The path of a program on PATH, or "".
std::string OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  // Without PATH, only /usr/bin and /bin are searched.
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  // The `<=` lets an empty last entry (PATH ending in ':') be tried too. An empty entry yields "/"
  // + program, so "/a::/b" tries "/a/x", "/x" and then "/b/x".
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    // The last entry has no colon after it, so it runs to the end; start then becomes size + 1 and
    // the loop stops.
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + program;
    // The first executable match in PATH order wins.
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// For example, 1 s and 500 µs give 1000.5 ms.
double Millis(const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0; }

// Runs the commands one after the other; false when one fails.
bool Run(const std::vector<std::vector<std::string>>& commands, testing_support::UdpRelay& relay, Figures* figures,
         std::string* failure) {
  // Clearing the relay first makes its counts cover only this pass's children.
  relay.ResetCounters();
  *figures = Figures();
  for (const auto& argv : commands) {
    testing_support::ChildProcess child(argv);
    // Children run strictly one after another, each waited for, with a 120-second limit, so the
    // wall times add up to the pass's length.
    const int status = child.Finish(std::chrono::seconds(120));
    if (status != 0) {
      *failure = argv[0] + " ended with status " + std::to_string(status) + ": " + child.err + child.out;
      return false;
    }
    figures->wall_ms += std::chrono::duration<double, std::milli>(child.wall()).count();
    figures->cpu_ms += Millis(child.usage().ru_utime) + Millis(child.usage().ru_stime);
    // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives MiB. Taking the maximum rather
    // than the sum reports the largest single process.
    figures->peak_mib = std::max(figures->peak_mib, static_cast<double>(child.usage().ru_maxrss) / 1024.0);
    ++figures->processes;
  }
  figures->requests = static_cast<double>(relay.Requests());
  // Requests plus answers counts datagrams in both directions.
  figures->datagrams = static_cast<double>(relay.Requests() + relay.Answers());
  figures->bytes = static_cast<double>(relay.Bytes());
  return true;
}

// The vector is taken by copy, so sorting leaves the caller's unchanged. With an even count the
// upper middle value is chosen: {1,2,3,4} gives 3. An empty vector gives 0.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

Figures Medians(const std::vector<Figures>& runs) {
  Figures median;
  // Applies Median to one field, picked by member pointer, across all runs. Each field is a median
  // on its own, so a printed row need not come from any single run.
  auto of = [&](double Figures::*field) {
    std::vector<double> values;
    for (const Figures& run : runs) values.push_back(run.*field);
    return Median(values);
  };
  median.wall_ms = of(&Figures::wall_ms);
  median.cpu_ms = of(&Figures::cpu_ms);
  median.peak_mib = of(&Figures::peak_mib);
  median.requests = of(&Figures::requests);
  median.datagrams = of(&Figures::datagrams);
  median.bytes = of(&Figures::bytes);
  // The process count is the same in every run, so it is copied, not taken as a median.
  median.processes = runs.empty() ? 0 : runs.front().processes;
  return median;
}

// One recording: agent on agent_address behind a relay on relay_address.
bool Compare(const bench_support::Recording& recording, const std::string& relay_address,
             const std::string& agent_address, int runs) {
  std::string error;
  // Every command talks to the relay, which forwards to the agent, so the relay sees every
  // datagram of the comparison.
  auto agent = testing_support::SnmpsimAgent::StartWithText(agent_address, bench_support::ServedText(recording), &error);
  if (agent == nullptr) {
    std::fprintf(stderr, "oneshot_bench: %s\n", error.c_str());
    return false;
  }
  auto relay = testing_support::UdpRelay::Start(relay_address, agent_address, 0, &error);
  if (relay == nullptr) {
    std::fprintf(stderr, "oneshot_bench: %s\n", error.c_str());
    return false;
  }

  // The tool gets a single argument, the relay's address.
  const std::vector<std::vector<std::string>> tool = {{Binary(), relay_address}};
  std::vector<std::vector<std::string>> netsnmp;
  const std::string snmpget = OnPath("snmpget"), snmpgetnext = OnPath("snmpgetnext"), snmpwalk = OnPath("snmpwalk");
  // The net-snmp list is built only when all three programs are found. Otherwise it stays empty,
  // the column is headed "(no net-snmp)", and its figures are zeros from Medians of no runs.
  if (!snmpget.empty() && !snmpgetnext.empty() && !snmpwalk.empty()) {
    // SNMPv2c with community public, a 10-second timeout and 3 retries, followed by the target
    // address.
    const std::vector<std::string> common = {"-v2c", "-c", "public", "-t", "10", "-r", "3", relay_address};
    auto command = [&](const std::string& program, std::vector<std::string> oids) {
      std::vector<std::string> argv = {program};
      argv.insert(argv.end(), common.begin(), common.end());
      argv.insert(argv.end(), oids.begin(), oids.end());
      return argv;
    };
    // One snmpget for both OIDs, one snmpgetnext, then eight snmpwalks: ten processes per pass.
    netsnmp.push_back(command(snmpget, {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.25.3.2.1.3.1"}));
    netsnmp.push_back(command(snmpgetnext, {"1.3.6.1.2.1.43"}));
    for (const char* column : {"1.3.6.1.2.1.43.11.1.1.3", "1.3.6.1.2.1.43.11.1.1.4", "1.3.6.1.2.1.43.11.1.1.5",
                               "1.3.6.1.2.1.43.11.1.1.6", "1.3.6.1.2.1.43.11.1.1.8", "1.3.6.1.2.1.43.11.1.1.9",
                               "1.3.6.1.2.1.43.12.1.1.2", "1.3.6.1.2.1.43.12.1.1.4"}) {
      netsnmp.push_back(command(snmpwalk, {column}));
    }
  }

  std::vector<Figures> tool_runs, netsnmp_runs;
  // Each run alternates a tool pass and a net-snmp pass; any failed pass ends the whole comparison
  // with false.
  for (int i = 0; i < runs; ++i) {
    Figures figures;
    std::string failure;
    if (!Run(tool, *relay, &figures, &failure)) {
      std::fprintf(stderr, "oneshot_bench: %s\n", failure.c_str());
      return false;
    }
    tool_runs.push_back(figures);
    if (!netsnmp.empty()) {
      if (!Run(netsnmp, *relay, &figures, &failure)) {
        std::fprintf(stderr, "oneshot_bench: %s\n", failure.c_str());
        return false;
      }
      netsnmp_runs.push_back(figures);
    }
  }

  const Figures a = Medians(tool_runs);
  const Figures b = Medians(netsnmp_runs);
  std::printf("(a) one-shot run against snmpsim serving %s, median of %d runs\n", recording.name.c_str(), runs);
  std::printf("  %-26s %14s %16s\n", "", "test-supply", netsnmp.empty() ? "(no net-snmp)" : "net-snmp tools");
  std::printf("  %-26s %14d %16d\n", "processes", a.processes, b.processes);
  std::printf("  %-26s %14.1f %16.1f\n", "wall time, ms", a.wall_ms, b.wall_ms);
  std::printf("  %-26s %14.1f %16.1f\n", "CPU time (user+sys), ms", a.cpu_ms, b.cpu_ms);
  std::printf("  %-26s %14.1f %16.1f\n", "peak RSS, MiB", a.peak_mib, b.peak_mib);
  std::printf("  %-26s %14.0f %16.0f\n", "SNMP requests", a.requests, b.requests);
  std::printf("  %-26s %14.0f %16.0f\n", "datagrams, both ways", a.datagrams, b.datagrams);
  std::printf("  %-26s %14.0f %16.0f\n", "bytes, both ways", a.bytes, b.bytes);
  std::printf("  (peak RSS of the net-snmp tools is that of the largest of their processes)\n");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for non-numeric text, which the clamp turns into 1 run.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // Each recording gets its own pair of loopback addresses, one for the relay and one for the
  // agent.
  bool ok = Compare(bench_support::DemoPrinter(), "127.0.0.71", "127.0.0.72", runs);
  const bench_support::Recording hp = bench_support::SharedRecording("hp_color-laserjet-flow-mfp-m880");
  if (!hp.path.empty()) {
    std::printf("\n");
    // Compare is evaluated before `&& ok`, so the HP comparison still runs after a demo failure,
    // and either failure makes the exit status 1.
    ok = Compare(hp, "127.0.0.73", "127.0.0.74", runs) && ok;
  }
  return ok ? 0 : 1;
}
