// The cost of one reading with counters next to a supplies-only sample, for
// recorded printers with vendor counters. Each recording is served by
// snmpsim behind a relay that counts the requests; the device is identified
// once, then each kind of reading is taken several times in this process
// over the same session:
//
//   supplies   the collector's sample: supply tables, decoding, vendor enhancement
//   reading    a whole Reading: the sample, then the reported counters,
//              information and prtMarkerLifeCount
//   all        the sample and every counter of the definition, reported or not
//
// Figures are medians: requests through the relay, wall time, and the
// processor time of the reading thread.
//
//   reading_bench [RUNS]    (default 5)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "connector/snmpcollector/counter_reading.h"
#include "connector/snmpcollector/device_conn.h"
#include "connector/snmpcollector/supply_sample.h"
#include "connector/snmpcollector/supply_tables.h"
#include "connector/snmpcollector/take_reading.h"
#include "testing/snmpsim.h"
#include "testing/udp_relay.h"

namespace {

using Clock = std::chrono::steady_clock;

double ThreadCpuMillis() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

struct Figures {
  double requests = 0, wall_ms = 0, cpu_ms = 0, counters = 0;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// The recording as served; where it lacks the colorant-index or class column
// of the supplies table (the capture did not poll them), those are added
// (colorant 0, class "consumed") so that the supplies can be sampled at all.
std::string Served(const bench_support::Recording& recording) {
  const std::string text = bench_support::ServedText(recording);
  const std::string table = "1.3.6.1.2.1.43.11.1.1.";
  std::set<std::string> rows;
  bool has_colorant = false, has_class = false;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(table)) continue;
    const std::string rest = line.substr(table.size(), line.find('|') - table.size());
    const std::string column = rest.substr(0, rest.find('.'));
    if (column == "3") has_colorant = true;
    if (column == "4") has_class = true;
    if (column == "6") rows.insert(rest.substr(rest.find('.') + 1));
  }
  std::vector<std::pair<std::string, std::string>> lines;
  std::istringstream again(text);
  for (std::string line; std::getline(again, line);) lines.emplace_back(line.substr(0, line.find('|')), line);
  for (const std::string& row : rows) {
    if (!has_colorant) lines.emplace_back(table + "3." + row, table + "3." + row + "|2|0");
    if (!has_class) lines.emplace_back(table + "4." + row, table + "4." + row + "|2|3");
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& a, const auto& b) { return snmp::OidLess(a.first, b.first); });
  std::string out;
  for (const auto& [oid, line] : lines) out += line + "\n";
  return out;
}

bool Measure(const std::string& name, const std::string& relay_address, const std::string& agent_address, int runs) {
  const bench_support::Recording recording = bench_support::SharedRecording(name);
  if (recording.path.empty()) {
    std::printf("%-30s (the shared recordings are absent)\n", name.c_str());
    return true;
  }
  std::string error;
  auto agent = testing_support::StartOneAtATime(
      [&](std::string* start_error) {
        return testing_support::SnmpsimAgent::StartWithText(agent_address, Served(recording), start_error);
      },
      &error);
  if (agent == nullptr) {
    std::fprintf(stderr, "reading_bench: %s\n", error.c_str());
    return false;
  }
  auto relay = testing_support::UdpRelay::Start(relay_address, agent_address, 0, &error);
  if (relay == nullptr) {
    std::fprintf(stderr, "reading_bench: %s\n", error.c_str());
    return false;
  }
  snmpcollector::DeviceConn conn;
  conn.DeviceIP = relay_address;
  conn.Community = "public";
  conn.Timeout = std::chrono::seconds(10);
  auto client = snmpcollector::newSnmpClient(conn);
  if (!client) {
    std::fprintf(stderr, "reading_bench: %s: %s\n", name.c_str(), client.error().message().c_str());
    return false;
  }
  auto def = snmpcollector::IdentifyDevice(*client);
  if (!def) {
    std::fprintf(stderr, "reading_bench: %s: %s\n", name.c_str(), def.error().message().c_str());
    return false;
  }
  auto supply_tables = tables::NewTableDefs(snmpcollector::supplyTableDefs());
  if (!supply_tables) return false;
  const snmpcollector::SupplyThresholds thresholds;

  // Each kind returns the number of counters it gave, or -1 on failure.
  const std::vector<std::pair<const char*, std::function<int()>>> kinds = {
      {"supplies",
       [&] { return snmpcollector::SampleSupplies(*client, *supply_tables, def->EnhanceSuppliesFunc) ? 0 : -1; }},
      {"reading",
       [&] {
         auto reading = snmpcollector::TakeReading(*client, *def, thresholds);
         return reading ? static_cast<int>(reading->counters.size()) : -1;
       }},
      {"all",
       [&] {
         if (!snmpcollector::SampleSupplies(*client, *supply_tables, def->EnhanceSuppliesFunc)) return -1;
         auto sample = snmpcollector::readCounters(*client, *def, [](const auto&, const auto&, const auto&) { return 'T'; });
         return sample ? static_cast<int>(sample->counters.size()) : -1;
       }},
  };
  for (const auto& [kind, take] : kinds) {
    std::vector<double> requests, wall, cpu;
    int counters = 0;
    for (int i = 0; i < runs; ++i) {
      relay->ResetCounters();
      const double cpu_start = ThreadCpuMillis();
      const Clock::time_point start = Clock::now();
      counters = take();
      wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      cpu.push_back(ThreadCpuMillis() - cpu_start);
      requests.push_back(static_cast<double>(relay->Requests()));
      if (counters < 0) {
        std::fprintf(stderr, "reading_bench: %s: %s failed\n", name.c_str(), kind);
        return false;
      }
    }
    std::printf("%-30s %-20s %-9s %9.0f %10.1f %9.2f %9d\n", name.c_str(), def->Name.c_str(), kind, Median(requests),
                Median(wall), Median(cpu), counters);
  }
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::printf("%-30s %-20s %-9s %9s %10s %9s %9s\n", "recording", "definition", "kind", "requests", "wall ms",
              "cpu ms", "counters");
  const std::vector<std::string> recordings = {
      "kyocera_cs-4053ci",          "kyocera_ecosys-p2040dw", "sharp_mx-3570n", "sharp_mx-m266nv",
      "konicaminolta_bizhub-c250i", "hp_laserjet-mfp-m130nw", "hp_color-laserjet-flow-mfp-m880",
  };
  bool ok = true;
  int n = 0;
  for (const std::string& name : recordings) {
    const std::string relay = "127.0.4." + std::to_string(100 + 2 * n);
    const std::string agent = "127.0.4." + std::to_string(101 + 2 * n);
    ok = Measure(name, relay, agent, runs) && ok;
    ++n;
  }
  return ok ? 0 : 1;
}
