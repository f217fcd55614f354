// Requests, wall time and processor time of one reading the quick way
// (the columns of a table side by side with GetBulk, the HP vendor values in
// one Get) next to the reading column by column with GetNext, for the demo
// printer and the HP flow MFP M880. Each device is served by snmpsim behind a
// relay that counts the requests; the device is identified once, then each
// kind of reading is taken several times over the same session. Where Debian's
// SNMP exporter for Prometheus is installed, its requests per scrape of the
// shared supplies module against the same agent are counted too.
//
//   bulk_bench [RUNS]    (default 5)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "connector/snmpcollector/device_conn.h"
#include "connector/snmpcollector/take_reading.h"
#include "testing/child_process.h"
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

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

constexpr char kPeer[] = "/usr/bin/prometheus-snmp-exporter";
constexpr char kPeerListen[] = "127.0.8.200:19116";

// Requests per scrape of the peer exporter through the relay; -1 when it
// cannot be run.
double PeerRequests(testing_support::UdpRelay& relay, const std::string& relay_address, int runs) {
  const std::string module = bench_support::SourceDir() + "/../shared/bench/snmp_exporter.yml";
  if (!std::filesystem::exists(kPeer) || !std::filesystem::exists(module)) return -1;
  testing_support::ChildProcess peer(
      {kPeer, "--config.file=" + module, std::string("--web.listen-address=") + kPeerListen},
      /*keep_output=*/false);
  if (!peer.started()) return -1;
  const std::string scrape = std::string("curl -sf -o /dev/null 'http://") + kPeerListen +
                             "/snmp?target=" + relay_address + "&module=printer_supplies'";
  // Waits for the peer to listen.
  bool up = false;
  for (int i = 0; i < 100 && !up; ++i) {
    up = std::system((std::string("curl -sf -o /dev/null http://") + kPeerListen + "/").c_str()) == 0;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!up) return -1;
  std::vector<double> requests;
  for (int i = 0; i < runs; ++i) {
    relay.ResetCounters();
    if (std::system(scrape.c_str()) != 0) return -1;
    requests.push_back(static_cast<double>(relay.Requests()));
  }
  return Median(requests);
}

bool Measure(const bench_support::Recording& recording, const std::string& relay_address,
             const std::string& agent_address, int runs) {
  if (recording.path.empty()) {
    std::printf("%-32s (the shared recordings are absent)\n", recording.name.c_str());
    return true;
  }
  std::string error;
  auto agent = testing_support::StartOneAtATime(
      [&](std::string* start_error) {
        return testing_support::SnmpsimAgent::StartWithText(agent_address, bench_support::ServedText(recording),
                                                            start_error);
      },
      &error);
  if (agent == nullptr) {
    std::fprintf(stderr, "bulk_bench: %s\n", error.c_str());
    return false;
  }
  auto relay = testing_support::UdpRelay::Start(relay_address, agent_address, 0, &error);
  if (relay == nullptr) {
    std::fprintf(stderr, "bulk_bench: %s\n", error.c_str());
    return false;
  }
  snmpcollector::DeviceConn conn;
  conn.DeviceIP = relay_address;
  conn.Community = "public";
  conn.Timeout = std::chrono::seconds(10);
  auto client = snmpcollector::newSnmpClient(conn);
  if (!client) {
    std::fprintf(stderr, "bulk_bench: %s: %s\n", recording.name.c_str(), client.error().message().c_str());
    return false;
  }
  auto def = snmpcollector::IdentifyDevice(*client);
  if (!def) {
    std::fprintf(stderr, "bulk_bench: %s: %s\n", recording.name.c_str(), def.error().message().c_str());
    return false;
  }
  const snmpcollector::SupplyThresholds thresholds;
  tables::FetchState state;
  snmpcollector::ReadOptions quick;
  quick.fetch.state = &state;
  const std::vector<std::pair<const char*, snmpcollector::ReadOptions>> kinds = {
      {"getnext", snmpcollector::ColumnByColumn()}, {"bulk", quick}};
  for (const auto& [kind, options] : kinds) {
    std::vector<double> requests, wall, cpu;
    size_t supplies = 0;
    for (int i = 0; i < runs; ++i) {
      relay->ResetCounters();
      const double cpu_start = ThreadCpuMillis();
      const Clock::time_point start = Clock::now();
      auto reading = snmpcollector::TakeReading(*client, *def, thresholds, options);
      wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      cpu.push_back(ThreadCpuMillis() - cpu_start);
      requests.push_back(static_cast<double>(relay->Requests()));
      if (!reading) {
        std::fprintf(stderr, "bulk_bench: %s: %s: %s\n", recording.name.c_str(), kind,
                     reading.error().message().c_str());
        return false;
      }
      supplies = reading->supplies.size();
    }
    std::printf("%-32s %-14s %9.0f %10.1f %9.2f %9zu\n", recording.name.c_str(), kind, Median(requests), Median(wall),
                Median(cpu), supplies);
  }
  const double peer = PeerRequests(*relay, relay_address, runs);
  if (peer >= 0) {
    std::printf("%-32s %-14s %9.0f %10s %9s %9s\n", recording.name.c_str(), "peer exporter", peer, "-", "-", "-");
  }
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::printf("%-32s %-14s %9s %10s %9s %9s\n", "recording", "kind", "requests", "wall ms", "cpu ms", "supplies");
  bool ok = Measure(bench_support::DemoPrinter(), "127.0.8.100", "127.0.8.101", runs);
  ok = Measure(bench_support::SharedRecording("hp_color-laserjet-flow-mfp-m880"), "127.0.8.102", "127.0.8.103", runs) &&
       ok;
  return ok ? 0 : 1;
}
