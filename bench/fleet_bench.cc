// The fleet service as a process, measured from outside:
//
//   fleet_bench load [SECONDS]        50 clients on /metrics, /probe, / and the
//                                     JSON for SECONDS (default 60) over two
//                                     snmpsim printers: requests/s, latency
//                                     percentiles, failures, resident memory
//                                     before and after
//   fleet_bench peer [SCRAPES]        /probe next to prometheus-snmp-exporter
//                                     reading the same snmpsim printers through
//                                     a counting UDP relay: wall time, processor
//                                     time, SNMP requests per scrape, resident
//                                     memory (default 50 scrapes per printer)
//   fleet_bench fleet [TARGETS [SECONDS [PERIOD]]]
//                                     the service watching TARGETS (default
//                                     1000) fleet-sim printers sampled every
//                                     PERIOD seconds (default 10), measured over
//                                     SECONDS (default 60): resident memory per
//                                     target, threads, processor time per sample
//   fleet_bench period [TARGETS [PERIOD [DELAY_MS [JITTER_MS]]]]
//                                     the service reading TARGETS (default
//                                     5000) fleet-sim printers once per PERIOD
//                                     seconds (default 60), answering after
//                                     DELAY_MS plus up to JITTER_MS (5 and 15):
//                                     after one period of warm-up, one period
//                                     measured: readings, processor time per
//                                     reading, resident memory per target,
//                                     threads, descriptors, how evenly the
//                                     requests spread over the period, the most
//                                     requests outstanding at one printer and
//                                     in all (as the printers see them) and the
//                                     service's own peak of requests in flight
//
// The printers are snmpsim agents serving testdata/demo_printer.snmprec and,
// when the shared recordings are there, the HP flow MFP M880. Everything runs
// on loopback addresses 127.0.9.x (snmpsim, relays, HTTP) and 127.2.x.x
// (fleet-sim; 127.3.x.x for the period). SUPPLY_EXPORTER_BINARY,
// FLEET_SIM_BINARY and SNMP_EXPORTER_BINARY name the programs;
// SNMP_EXPORTER_CONFIG the peer's module file; MAX_REQUESTS_IN_FLIGHT, when
// set, goes into the period's configuration as maxRequestsInFlight.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_support.h"
#include "testing/child_process.h"
#include "testing/http_get.h"
#include "testing/http_load.h"
#include "testing/rate_spread.h"
#include "testing/snmpsim.h"
#include "testing/udp_relay.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::HttpGet;

namespace fs = std::filesystem;

// Every HTTP listener in the load, peer and fleet modes sits on this loopback address: the service
// (on a port the system picks), the peer exporter and the simulated agents' neighbours in
// 127.0.9.x.
constexpr const char* kHttpHost = "127.0.9.1";
// The peer exporter gets a fixed port, unlike the service, which binds port 0 and reports the port
// it got on its output.
constexpr int kPeerPort = 19601;
// The period's service; its printers are 127.3.0.1 on.
constexpr const char* kPeriodHost = "127.3.255.1";

// An unset variable and one set to the empty string both yield the fallback. This is why main can
// reject an empty SUPPLY_EXPORTER_BINARY by testing for the empty string.
std::string Env(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

// Processor time (user and system) of a process so far, from /proc/PID/stat.
double CpuSeconds(pid_t pid) {
  // The file is read whole, so the fields can be found after the command name whatever that name
  // holds.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name sits in parentheses and may itself contain spaces or ')'. The last ')' is
  // therefore the only reliable end of it, and -1 comes back when the file could not be read or
  // has no ')'.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  // Skipping ") " puts the stream at the state field, which the loop below counts as field 1.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  // Fields from the state on: utime and stime are the 12th and 13th.
  for (int i = 1; i <= 13 && fields >> field; ++i) {
    // The result is user plus system time, still in clock ticks.
    if (i >= 12) ticks += std::stod(field);
  }
  // Ticks are converted to seconds with the system's ticks per second. For example, 250 ticks at
  // 100 per second give 2.5 s.
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A line of /proc/PID/status ("VmRSS", "Threads") as a number.
int64_t Status(pid_t pid, const std::string& key) {
  // The status file gives VmRSS in KiB and Threads as a plain count. Both are read as the number
  // after the colon.
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    // Matching the key with its colon stops a key from matching a longer one that starts with it.
    // atoll skips the padding and stops at " kB", so "VmRSS:  51200 kB" gives 51200. The result is
    // -1 when the line is absent or the process has gone.
    if (line.rfind(key + ":", 0) == 0) return std::atoll(line.c_str() + key.size() + 1);
  }
  return -1;
}

// A printer is a display name for the tables plus the recording file its simulated agent serves.
struct Printer {
  std::string name, path;
};

// The demo printer always comes first and the shared recording second. Callers derive each agent's
// address from this position, so the demo printer always gets the lowest one (.31, .41).
std::vector<Printer> Printers() {
  std::vector<Printer> printers = {{"demo_printer", bench_support::DemoPrinter().path}};
  bench_support::Recording hp = bench_support::SharedRecording("hp_color-laserjet-flow-mfp-m880");
  // The path alone is not enough. SharedRecording builds a path whenever the recordings directory
  // is known, so the file itself must also exist.
  if (!hp.path.empty() && fs::exists(hp.path)) {
    printers.push_back({hp.name, hp.path});
  } else {
    std::printf("(the shared recordings are absent: the demo printer only)\n");
  }
  return printers;
}

// Earlier contents are removed first, so the configuration, logs and figures found here after a
// run all come from that run.
fs::path WorkDir(const std::string& name) {
  fs::path dir = fs::path(bench_support::SourceDir()) / "build" / "bench-artefacts" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Starts the service on a configuration; returns it with *port set, or null.
std::unique_ptr<ChildProcess> StartService(const fs::path& dir, const std::string& config, int* port,
                                           std::chrono::seconds limit = 60s, const std::string& host = kHttpHost) {
  // The configuration is written before the service starts, because the service is given its path
  // on the command line.
  std::ofstream(dir / "config.yml") << config;
  // Its log goes to a file: a pipe that nobody reads would stop it once full.
  auto service = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"" + (dir / "service.log").string() + "\"",
                               Env("SUPPLY_EXPORTER_BINARY", ""), "-config", (dir / "config.yml").string(),
                               "-web.listen-address", host + ":0"});
  // Readiness means the service has printed this text and, somewhere after it, "/\n". Only then is
  // the port number after the colon complete and safe to parse.
  const std::string serving = "targets on http://" + host + ":";
  if (!service->ReadUntil(
          [&](const std::string& out) { return out.find("/\n", out.find(serving)) != std::string::npos; }, limit)) {
    // On failure, both captured streams are printed. The service's stderr goes to service.log, so
    // the log file may hold more.
    std::fprintf(stderr, "the service did not start:\n%s%s", service->out.c_str(), service->err.c_str());
    return nullptr;
  }
  *port = std::atoi(service->out.c_str() + service->out.find(serving) + serving.size());
  return service;
}

// Starting goes through StartOneAtATime with the recording's path. Failure is printed here and
// returned as null, and every caller then exits with status 1.
std::unique_ptr<testing_support::SnmpsimAgent> StartAgent(const std::string& address, const std::string& path) {
  std::string error;
  auto agent = testing_support::StartOneAtATime(
      [&](std::string* e) { return testing_support::SnmpsimAgent::Start(address, path, e); }, &error);
  if (!agent) std::fprintf(stderr, "snmpsim on %s: %s\n", address.c_str(), error.c_str());
  return agent;
}

// Whether every one of the targets is up in the exposition.
bool AllUp(const std::string& metrics, const std::vector<std::string>& targets) {
  // A target counts as up only when its line reads exactly printer_up{target="X"} 1 with a
  // newline. Any other label inside the braces, or any other value, counts as not up.
  for (const std::string& target : targets) {
    if (metrics.find("printer_up{target=\"" + target + "\"} 1\n") == std::string::npos) return false;
  }
  return true;
}

int Load(int seconds) {
  std::printf("== The service under load: 50 clients for %d s ==\n", seconds);
  const std::vector<Printer> printers = Printers();
  std::vector<std::unique_ptr<testing_support::SnmpsimAgent>> agents;
  std::vector<std::string> targets;
  for (size_t i = 0; i < printers.size(); ++i) {
    targets.push_back("127.0.9." + std::to_string(31 + i));
    agents.push_back(StartAgent(targets.back(), printers[i].path));
    if (!agents.back()) return 1;
  }
  std::string config =
      "defaults: {timeout: 5s, workHoursPeriod: 10s, offHoursPeriod: 10s, countersPeriod: 1m}\ntargets:\n";
  for (const std::string& target : targets) config += "  - host: " + target + "\n";
  int port = 0;
  auto service = StartService(WorkDir("load"), config, &port);
  if (!service) return 1;
  // This wait is bounded: after 60 s the load runs even if some targets are still down.
  for (auto deadline = std::chrono::steady_clock::now() + 60s;
       std::chrono::steady_clock::now() < deadline && !AllUp(HttpGet(kHttpHost, port, "/metrics").body, targets);) {
    std::this_thread::sleep_for(200ms);
  }
  // Three fixed pages plus one /probe per printer. The load spreads its 50 clients over this list.
  std::vector<std::string> paths = {"/metrics", "/", "/api/v1/printers"};
  for (const std::string& target : targets) paths.push_back("/probe?target=" + target);
  // A short first round so that the baseline is the service at its working size.
  testing_support::RunHttpLoad(kHttpHost, port, paths, 50, 3s);
  // VmRSS is in KiB here, as are all later memory figures.
  const int64_t before = Status(service->pid(), "VmRSS");
  const double cpu_before = CpuSeconds(service->pid());
  testing_support::HttpLoadResult load =
      testing_support::RunHttpLoad(kHttpHost, port, paths, 50, std::chrono::seconds(seconds));
  // Only the service's processor time during the measured round is counted; the warm-up round is
  // left out.
  const double cpu = CpuSeconds(service->pid()) - cpu_before;
  const int64_t after = Status(service->pid(), "VmRSS");
  std::printf("%-28s %9s %9s %8s %8s %8s %8s\n", "path", "requests", "failed", "p50 ms", "p90 ms", "p99 ms", "max ms");
  for (const auto& [path, p] : load.paths) {
    std::printf("%-28s %9lld %9lld %8.1f %8.1f %8.1f %8.1f\n", path.c_str(), static_cast<long long>(p.requests),
                static_cast<long long>(p.failed), load.LatencyMs(path, 0.5), load.LatencyMs(path, 0.9),
                load.LatencyMs(path, 0.99), load.LatencyMs(path, 1.0));
  }
  // The "all" row uses the load's overall counts and latency quantiles. Quantile 1.0 is the
  // slowest request.
  std::printf("%-28s %9lld %9lld %8.1f %8.1f %8.1f %8.1f\n", "all", static_cast<long long>(load.Requests()),
              static_cast<long long>(load.Failed()), load.LatencyMs(0.5), load.LatencyMs(0.9), load.LatencyMs(0.99),
              load.LatencyMs(1.0));
  // Failures are grouped by their reason text, with a count for each.
  for (const auto& [why, n] : load.failures)
    std::printf("  failed: %lld x %s\n", static_cast<long long>(n), why.c_str());
  // The max with 1 keeps the per-request figure defined when no request completed.
  std::printf("requests/s %.0f; service processor time %.1f s (%.2f ms per request); threads %lld\n",
              static_cast<double>(load.Requests()) / load.seconds, cpu,
              1000.0 * cpu / static_cast<double>(std::max<int64_t>(1, load.Requests())),
              static_cast<long long>(Status(service->pid(), "Threads")));
  std::printf("resident memory %lld KiB before, %lld KiB after (%+lld KiB)\n", static_cast<long long>(before),
              static_cast<long long>(after), static_cast<long long>(after - before));
  // Failed requests alone decide the exit status. Memory growth and latency are only reported.
  return load.Failed() == 0 ? 0 : 1;
}

// The first four fields are averages per counted scrape, failed is a total, and rss_kib and body
// come from the end of the run (body is the size of the last answer).
struct Scrapes {
  double wall_ms = 0, cpu_ms = 0, requests = 0, bytes = 0;
  int failed = 0;
  int64_t rss_kib = 0;
  size_t body = 0;
};

// n scrapes of path, one at a time, after one that is not counted.
Scrapes Scrape(pid_t pid, int port, const std::string& path, testing_support::UdpRelay& relay, int n) {
  Scrapes s;
  // This first scrape is not counted. The relay's counters are reset after it, so its SNMP traffic
  // stays out of the figures.
  HttpGet(kHttpHost, port, path, 30s);
  relay.ResetCounters();
  const double cpu = CpuSeconds(pid);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    auto answer = HttpGet(kHttpHost, port, path, 30s);
    // Only the HTTP status decides failure; the body is not inspected.
    if (answer.status != 200) ++s.failed;
    s.body = answer.body.size();
  }
  // Wall time, processor time, SNMP requests and UDP bytes are all divided by n, so each is a
  // figure per scrape.
  s.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / n;
  s.cpu_ms = 1000.0 * (CpuSeconds(pid) - cpu) / n;
  s.requests = static_cast<double>(relay.Requests()) / n;
  s.bytes = static_cast<double>(relay.Bytes()) / n;
  s.rss_kib = Status(pid, "VmRSS");
  return s;
}

// Both exporters read the same agent through one counting relay, one after the other, so each
// one's SNMP requests and bytes are counted alone.
int Peer(int scrapes) {
  std::printf("== One reading on demand: this service's /probe next to prometheus-snmp-exporter, %d scrapes each ==\n",
              scrapes);
  const std::string peer_binary = Env("SNMP_EXPORTER_BINARY", "/usr/bin/prometheus-snmp-exporter");
  const std::string peer_config = Env(
      "SNMP_EXPORTER_CONFIG", (fs::path(bench_support::SourceDir()) / ".." / "shared" / "bench" / "snmp_exporter.yml")
                                  .lexically_normal()
                                  .string());
  // A missing peer or module file skips the mode with status 0, so this mode needs no extra
  // installation to pass.
  if (!fs::exists(peer_binary) || !fs::exists(peer_config)) {
    std::printf("skipped: %s or %s is missing\n", peer_binary.c_str(), peer_config.c_str());
    return 0;
  }
  const fs::path dir = WorkDir("peer");
  int port = 0;
  // The service gets no targets. Each /probe names its target in the query and is read on demand.
  auto service = StartService(dir, "targets: []\n", &port);
  if (!service) return 1;
  // The peer's output is not kept (the final false).
  ChildProcess peer({peer_binary, "--config.file=" + peer_config,
                     "--web.listen-address=" + std::string(kHttpHost) + ":" + std::to_string(kPeerPort)},
                    false);
  bool peer_up = false;
  // The peer is polled every 100 ms for up to 30 s until its root page answers 200.
  for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
    if (HttpGet(kHttpHost, kPeerPort, "/").status == 200) {
      peer_up = true;
      break;
    }
    std::this_thread::sleep_for(100ms);
  }
  if (!peer_up) {
    std::fprintf(stderr, "the peer did not start\n");
    return 1;
  }
  // Idle memory is taken before any scrape, so it excludes what the readings allocate.
  const int64_t service_idle = Status(service->pid(), "VmRSS");
  const int64_t peer_idle = Status(peer.pid(), "VmRSS");
  std::printf("%-36s %-10s %8s %8s %9s %9s %8s %8s %7s\n", "printer", "exporter", "wall ms", "cpu ms", "requests",
              "UDP bytes", "RSS KiB", "body B", "failed");
  int failed = 0;
  const std::vector<Printer> printers = Printers();
  for (size_t i = 0; i < printers.size(); ++i) {
    // Printer i gets agent 127.0.9.(41+i) and relay 127.0.9.(51+i). Both exporters are pointed at
    // the relay, never at the agent.
    const std::string agent_address = "127.0.9." + std::to_string(41 + i);
    const std::string relay_address = "127.0.9." + std::to_string(51 + i);
    auto agent = StartAgent(agent_address, printers[i].path);
    if (!agent) return 1;
    std::string error;
    auto relay = testing_support::UdpRelay::Start(relay_address, agent_address, 0, &error);
    if (!relay) {
      std::fprintf(stderr, "relay on %s: %s\n", relay_address.c_str(), error.c_str());
      return 1;
    }
    // The two scrape runs are sequential. Scrape resets the relay at its start, so each run's
    // counts belong to one exporter only.
    const Scrapes ours = Scrape(service->pid(), port, "/probe?target=" + relay_address, *relay, scrapes);
    const Scrapes theirs =
        Scrape(peer.pid(), kPeerPort, "/snmp?module=printer_supplies&target=" + relay_address, *relay, scrapes);
    for (const auto& [who, s] : {std::pair{"service", ours}, std::pair{"peer", theirs}}) {
      std::printf("%-36s %-10s %8.1f %8.2f %9.1f %9.0f %8lld %8zu %7d\n", printers[i].name.c_str(), who, s.wall_ms,
                  s.cpu_ms, s.requests, s.bytes, static_cast<long long>(s.rss_kib), s.body, s.failed);
      // Failures from both exporters are added together, and any failure makes the exit status 1.
      failed += s.failed;
    }
    // A ratio above 1 means the service spent more processor time per reading than the peer.
    std::printf("%-36s processor time per reading, service / peer: %.2f\n", "", ours.cpu_ms / theirs.cpu_ms);
  }
  std::printf("resident memory idle: service %lld KiB, peer %lld KiB\n", static_cast<long long>(service_idle),
              static_cast<long long>(peer_idle));
  // Only the peer is signalled here; the service is stopped when its ChildProcess is destroyed on
  // return.
  peer.Signal(SIGTERM);
  peer.Finish(10s);
  return failed == 0 ? 0 : 1;
}

// The sum over targets of the sample timestamps, to count samples between
// two looks: each target's stamp moves on by a period per sample.
std::map<std::string, double> SampleStamps(const std::string& metrics) {
  // The pattern takes the target label's value and the number. Labels after target are allowed by
  // [^}]*, and the number may hold digits, dots, 'e' and '+'.
  static const std::regex line("printer_last_sample_timestamp_seconds\\{target=\"([^\"]+)\"[^}]*\\} ([0-9.e+]+)");
  std::map<std::string, double> stamps;
  for (auto it = std::sregex_iterator(metrics.begin(), metrics.end(), line); it != std::sregex_iterator(); ++it) {
    // If one target appears on several lines, the last line wins.
    stamps[(*it)[1]] = std::stod((*it)[2]);
  }
  return stamps;
}

int Fleet(int targets, int seconds, int period) {
  std::printf("== The service watching %d simulated printers, sampled every %d s, over %d s ==\n", targets, period,
              seconds);
  const std::string sim = Env("FLEET_SIM_BINARY", "");
  if (sim.empty() || !fs::exists(sim)) {
    std::printf("skipped: the fleet simulator (FLEET_SIM_BINARY) is missing\n");
    return 0;
  }
  const fs::path dir = WorkDir("fleet");
  std::string recordings;
  // The simulator takes the recordings as one comma-separated list.
  for (const Printer& p : Printers()) recordings += (recordings.empty() ? "" : ",") + p.path;
  ChildProcess simulator({sim, "-base", "127.2.0.1", "-count", std::to_string(targets), "-recording", recordings,
                          "-stats", (dir / "fleet-sim.json").string()});
  // The simulator is ready when its output contains "ready"; it gets 60 s.
  if (!simulator.ReadUntil([](const std::string& out) { return out.find("ready") != std::string::npos; }, 60s)) {
    std::fprintf(stderr, "fleet-sim did not start:\n%s%s", simulator.out.c_str(), simulator.err.c_str());
    return 1;
  }
  // The counters' 10-minute period keeps counter readings mostly out of a 60 s measurement.
  std::string config = "defaults: {timeout: 5s, workHoursPeriod: " + std::to_string(period) +
                       "s, offHoursPeriod: " + std::to_string(period) + "s, countersPeriod: 10m}\ntargets:\n";
  std::vector<std::string> hosts;
  for (int i = 0; i < targets; ++i) {
    // Counting from i + 1 makes the first host 127.2.0.1. For example, i = 299 gives 300, which is
    // 127.2.1.44.
    hosts.push_back("127.2." + std::to_string((i + 1) / 256) + "." + std::to_string((i + 1) % 256));
    config += "  - host: " + hosts.back() + "\n";
  }
  int port = 0;
  const auto started = std::chrono::steady_clock::now();
  auto service = StartService(dir, config, &port);
  if (!service) return 1;
  std::string metrics;
  // The service is polled every 500 ms for up to 120 s. The last exposition is kept, so all_up
  // below can be decided without another request.
  for (auto deadline = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < deadline;) {
    metrics = HttpGet(kHttpHost, port, "/metrics", 30s).body;
    if (AllUp(metrics, hosts)) break;
    std::this_thread::sleep_for(500ms);
  }
  const bool all_up = AllUp(metrics, hosts);
  // The ramp is measured from before the service was started, so its start-up time is included.
  const double ramp = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The first readings (identification and counters) are behind us: let one
  // period pass so that the measurement holds supply samples only.
  std::this_thread::sleep_for(std::chrono::seconds(period));
  const std::map<std::string, double> first = SampleStamps(HttpGet(kHttpHost, port, "/metrics", 30s).body);
  const double cpu_before = CpuSeconds(service->pid());
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double cpu = CpuSeconds(service->pid()) - cpu_before;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  metrics = HttpGet(kHttpHost, port, "/metrics", 30s).body;
  const std::map<std::string, double> last = SampleStamps(metrics);
  // Per target, the stamp's advance divided by the period, rounded, is its number of samples. For
  // example, an advance of 60 s at a 10 s period gives 6.
  double samples = 0;
  for (const auto& [target, stamp] : last) {
    auto was = first.find(target);
    // Targets with no stamp at the first look are left out, not counted as new.
    if (was != first.end()) samples += std::round((stamp - was->second) / period);
  }
  const int64_t rss = Status(service->pid(), "VmRSS");
  const int64_t threads = Status(service->pid(), "Threads");
  std::printf("all %d up after %.1f s: %s\n", targets, ramp, all_up ? "yes" : "no");
  std::printf("samples %.0f in %.1f s (%.1f per second, %.0f expected)\n", samples, wall, samples / wall,
              static_cast<double>(targets) * wall / period);
  std::printf("processor time %.2f s, %.3f ms per sample, %.1f%% of one core\n", cpu,
              samples > 0 ? 1000.0 * cpu / samples : 0.0, 100.0 * cpu / wall);
  // Memory per target here is the whole resident size divided by the targets, with no idle
  // baseline taken off.
  std::printf("resident memory %lld KiB, %.1f KiB per target; threads %lld\n", static_cast<long long>(rss),
              static_cast<double>(rss) / targets, static_cast<long long>(threads));
  // The service is stopped first, so the simulator outlives every request sent to it.
  service->Signal(SIGTERM);
  service->Finish(30s);
  simulator.Signal(SIGTERM);
  simulator.Finish(30s);
  return all_up ? 0 : 1;
}

// The samples of one metric in an exposition: each line's labels (the text
// between the braces) and value.
std::vector<std::pair<std::string, double>> Samples(const std::string& metrics, const std::string& name) {
  std::vector<std::pair<std::string, double>> samples;
  for (size_t at = 0; at < metrics.size();) {
    size_t end = metrics.find('\n', at);
    if (end == std::string::npos) end = metrics.size();
    const std::string_view line(metrics.data() + at, end - at);
    at = end + 1;
    // A line must hold more than the name alone, or there is nothing to read after it.
    if (!line.starts_with(name) || line.size() <= name.size()) continue;
    const char next = line[name.size()];
    // The name must be followed by '{' or a space. This keeps longer names that share the prefix
    // out. For example, with supply_exporter_snmp_requests_in_flight, the _peak metric's lines are
    // skipped.
    if (next != '{' && next != ' ') continue;
    std::string labels;
    if (next == '{') {
      // The last '}' closes the labels, so a '}' inside a label value does not cut them short.
      const size_t close = line.rfind('}');
      if (close == std::string_view::npos) continue;
      labels = std::string(line.substr(name.size() + 1, close - name.size() - 1));
    }
    // The value is the text after the last space. strtod gives 0 when that text is not a number.
    const size_t space = line.rfind(' ');
    samples.emplace_back(labels, std::strtod(std::string(line.substr(space + 1)).c_str(), nullptr));
  }
  return samples;
}

// The sum of a metric's samples whose labels hold the given text; none when
// the exposition has no such sample.
std::optional<double> Sum(const std::string& metrics, const std::string& name, const std::string& label = "") {
  // The sum stays empty until a sample matches. Since an empty label text is found in any labels,
  // the default sums every sample of the metric.
  std::optional<double> sum;
  for (const auto& [labels, value] : Samples(metrics, name)) {
    // Starting from value_or(0) turns the first match into the sum, so one matching sample of 0
    // still reports 0 rather than none.
    if (labels.find(label) != std::string::npos) sum = sum.value_or(0) + value;
  }
  return sum;
}

// The time of the last supply sample of each target.
std::map<std::string, double> TargetStamps(const std::string& metrics) {
  // This yields the same mapping as SampleStamps, but through Samples' line parser rather than the
  // regex.
  std::map<std::string, double> stamps;
  for (const auto& [labels, value] : Samples(metrics, "printer_last_sample_timestamp_seconds")) {
    const std::string key = "target=\"";
    const size_t from = labels.find(key);
    if (from == std::string::npos) continue;
    const size_t to = labels.find('"', from + key.size());
    // The key is the text between target=" and the next quote.
    stamps[labels.substr(from + key.size(), to - from - key.size())] = value;
  }
  return stamps;
}

// The soft limit of open files a process runs with, from /proc/PID/limits.
std::string OpenFileLimit(pid_t pid) {
  // The line reads "Max open files" followed by the soft limit, the hard limit and the units. The
  // first field after the heading is the soft limit.
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Max open files", 0) == 0) {
      std::istringstream fields(line.substr(std::string("Max open files").size()));
      std::string soft;
      // The limit is kept as text, since it may be "unlimited". "?" comes back when the line is
      // absent.
      fields >> soft;
      return soft;
    }
  }
  return "?";
}

// The open descriptors are the entries of /proc/PID/fd. The error_code overloads turn a vanished
// process or a denied listing into -1 rather than an exception.
int64_t OpenDescriptors(pid_t pid) {
  std::error_code error;
  int64_t n = 0;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end; !error && it != end;
       it.increment(error)) {
    ++n;
  }
  return error ? -1 : n;
}

// This is the same millisecond scale the simulator's stats use for per_second_start_unix_ms, so
// the window can be matched against them.
int64_t UnixMs(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// An absent value prints as "n/a". Present values default to no decimals, and the format must take
// one double.
std::string Figure(std::optional<double> value, const char* format = "%.0f") {
  if (!value) return "n/a";
  char text[64];
  std::snprintf(text, sizeof(text), format, *value);
  return text;
}

// An idle service with no targets is measured first, as a baseline. The simulator and the full
// service then start, and one period of warm-up passes. One period of whole wall-clock seconds is
// measured between two expositions. Readings, processor time, memory, descriptors and the
// simulator's request spread are then printed and written to figures.json.
int Period(int targets, int period, int delay_ms, int jitter_ms) {
  std::printf("== The service reading %d simulated printers once every %d s (answers after %d to %d ms): one period "
              "of warm-up, one measured ==\n",
              targets, period, delay_ms, delay_ms + jitter_ms);
  const std::string sim = Env("FLEET_SIM_BINARY", "");
  if (sim.empty() || !fs::exists(sim)) {
    std::printf("skipped: the fleet simulator (FLEET_SIM_BINARY) is missing\n");
    return 0;
  }
  // With at most 65000 targets, the printers stay inside 127.3.x.x and below kPeriodHost. Bad
  // arguments return 2, the same status main uses for usage errors.
  if (targets < 1 || targets > 65000 || period < 1) {
    std::fprintf(stderr, "fleet_bench period: TARGETS must be 1 to 65000, PERIOD at least 1\n");
    return 2;
  }
  const fs::path dir = WorkDir("period");
  const std::string src = bench_support::SourceDir();
  const std::string duration = std::to_string(period) + "s";
  // Supply samples once per period; the counters' slower timetable stays out
  // of the measured period.
  std::string config = "defaults: {timeout: 5s, workHoursPeriod: " + duration + ", offHoursPeriod: " + duration +
                       ", countersPeriod: 1d}\n";
  // The cap is copied into the configuration verbatim and is not checked here.
  if (const std::string cap = Env("MAX_REQUESTS_IN_FLIGHT", ""); !cap.empty()) {
    config += "maxRequestsInFlight: " + cap + "\n";
  }

  // The same service without targets, for what the targets add.
  int64_t idle_rss = -1, idle_threads = -1;
  {
    fs::create_directories(dir / "idle");
    int port = 0;
    auto idle = StartService(dir / "idle", config + "targets: []\n", &port, 60s, kPeriodHost);
    if (!idle) return 1;
    HttpGet(kPeriodHost, port, "/metrics", 30s);
    std::this_thread::sleep_for(2s);
    idle_rss = Status(idle->pid(), "VmRSS");
    idle_threads = Status(idle->pid(), "Threads");
    idle->Signal(SIGTERM);
    idle->Finish(30s);
  }

  // The project's own recordings, a plain colour laser and an HP-like one in
  // turn.
  const std::string recordings = src + "/testdata/demo_printer.snmprec," + src + "/testdata/fleet/hp_color.snmprec";
  // The delay and jitter shape each answer. The stats file named here is read after the simulator
  // exits.
  ChildProcess simulator({sim, "-base", "127.3.0.1", "-count", std::to_string(targets), "-recording", recordings,
                          "-delay-ms", std::to_string(delay_ms), "-jitter-ms", std::to_string(jitter_ms), "-stats",
                          (dir / "fleet-sim.json").string()});
  if (!simulator.ReadUntil([](const std::string& out) { return out.find("ready") != std::string::npos; }, 120s)) {
    std::fprintf(stderr, "fleet-sim did not start:\n%s%s", simulator.out.c_str(), simulator.err.c_str());
    return 1;
  }
  config += "targets:\n";
  for (int i = 0; i < targets; ++i) {
    const uint32_t host = 0x7f030001u + static_cast<uint32_t>(i);  // 127.3.0.1 on
    config += "  - host: 127.3." + std::to_string((host >> 8) & 0xff) + "." + std::to_string(host & 0xff) + "\n";
  }
  int port = 0;
  // Start-up gets 300 s, since the configuration may list tens of thousands of targets.
  auto service = StartService(dir, config, &port, 300s, kPeriodHost);
  if (!service) return 1;
  // One period lets the first identification and counter readings finish before anything is
  // measured.
  std::this_thread::sleep_for(std::chrono::seconds(period));

  // The readings and the processor time are taken between two looks at the
  // exposition (rendering them does not count); the requests over the whole
  // seconds between them, as the simulator counts them: one period from the
  // first whole second after the first look.
  const std::string before = HttpGet(kPeriodHost, port, "/metrics", 120s).body;
  // The processor times are taken after the first exposition has been rendered, so rendering it
  // does not count.
  const double cpu_before = CpuSeconds(service->pid());
  const double sim_cpu_before = CpuSeconds(simulator.pid());
  const auto look = std::chrono::steady_clock::now();
  // SIGUSR1 asks the simulator to start its since-mark figures. Its confirmation is awaited for up
  // to 10 s, and an unconfirmed mark is reported below.
  simulator.Signal(SIGUSR1);
  const bool marked = simulator.ReadUntil(
      [](const std::string& out) { return out.find("fleet-sim: marked\n") != std::string::npos; }, 10s);
  const auto now = std::chrono::system_clock::now();
  // The window starts at the next whole wall-clock second. For example, a time of hh:mm:07.4 with
  // a 60 s period gives the window from :08 to the next minute's :08.
  const auto wall_from = std::chrono::ceil<std::chrono::seconds>(now);
  const auto wall_to = wall_from + std::chrono::seconds(period);
  // The remaining system-clock span is turned into a steady-clock deadline, so the sleep ends at
  // wall_to even if the wall clock is adjusted.
  std::this_thread::sleep_until(std::chrono::steady_clock::now() + (wall_to - now));
  const double cpu = CpuSeconds(service->pid()) - cpu_before;
  const double sim_cpu = CpuSeconds(simulator.pid()) - sim_cpu_before;
  // The wall time runs from the first look, so it includes the mark's confirmation and the
  // part-second before wall_from. It is therefore slightly longer than one period.
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - look).count();
  // The machine's run queue: the service and the simulator share it with
  // whatever else runs there.
  double load = -1;
  // load keeps -1 when the file cannot be read.
  std::ifstream("/proc/loadavg") >> load;
  // Memory, threads and descriptors are read before the second exposition, so rendering it does
  // not add to them.
  const int64_t rss = Status(service->pid(), "VmRSS");
  const int64_t threads = Status(service->pid(), "Threads");
  const int64_t descriptors = OpenDescriptors(service->pid());
  const std::string limit = OpenFileLimit(service->pid());
  const std::string after = HttpGet(kPeriodHost, port, "/metrics", 120s).body;
  // Both expositions are saved in the work directory alongside the figures.
  std::ofstream(dir / "metrics-before.txt") << before;
  std::ofstream(dir / "metrics-after.txt") << after;
  service->Signal(SIGTERM);
  service->Finish(60s);
  simulator.Signal(SIGTERM);
  // The simulator must exit cleanly, since its stats file is read next. A nonzero exit fails the
  // run with its stderr shown.
  if (simulator.Finish(60s) != 0) {
    std::fprintf(stderr, "fleet-sim failed:\n%s", simulator.err.c_str());
    return 1;
  }

  // Readings: the service's own count when it keeps one, else the targets'
  // sample times, each moving on by a period per reading.
  std::optional<double> ok, failed;
  std::string readings_from = "supply_exporter_readings_total";
  // When the service exports its readings counter, ok and failed are the differences between the
  // two looks. A missing series in the first look counts as 0.
  if (auto ok_after = Sum(after, "supply_exporter_readings_total", "result=\"ok\"")) {
    ok = *ok_after - Sum(before, "supply_exporter_readings_total", "result=\"ok\"").value_or(0);
    failed = Sum(after, "supply_exporter_readings_total", "result=\"error\"").value_or(0) -
             Sum(before, "supply_exporter_readings_total", "result=\"error\"").value_or(0);
  } else {
    // The fallback counts, per target, the stamp's advance in periods. For example, 120 s at a 60
    // s period gives 2, and a target first seen at the second look counts as 1. This path leaves
    // failed empty.
    readings_from = "printer_last_sample_timestamp_seconds";
    const std::map<std::string, double> first = TargetStamps(before);
    double samples = 0;
    for (const auto& [target, stamp] : TargetStamps(after)) {
      auto was = first.find(target);
      samples += was == first.end() ? 1 : std::round((stamp - was->second) / period);
    }
    ok = samples;
  }
  // In the fallback, failed is empty and adds 0.
  const double readings = *ok + failed.value_or(0);
  // Each target up contributes 1, so the sum is the number of printers up.
  const double up = Sum(after, "printer_up").value_or(0);
  // Samples' check on the character after the name keeps the _peak series out of this sum.
  const std::optional<double> in_flight = Sum(after, "supply_exporter_snmp_requests_in_flight");
  const std::optional<double> in_flight_peak = Sum(after, "supply_exporter_snmp_requests_in_flight_peak");

  std::ifstream stats_file(dir / "fleet-sim.json");
  // Parsing without exceptions marks an unreadable or malformed file as discarded. The run then
  // fails with status 1.
  const nlohmann::json stats = nlohmann::json::parse(stats_file, nullptr, false);
  if (stats.is_discarded()) {
    std::fprintf(stderr, "cannot read %s\n", (dir / "fleet-sim.json").c_str());
    return 1;
  }
  // The simulator's per-second request counts, their start in Unix milliseconds and the window's
  // bounds are passed in. The result feeds the spread figures, so they cover the measured whole
  // seconds only.
  const std::vector<uint64_t> per_second =
      testing_support::SecondsWithin(stats["per_second"].get<std::vector<uint64_t>>(),
                                     stats["per_second_start_unix_ms"].get<int64_t>(), UnixMs(wall_from),
                                     UnixMs(wall_to));
  const testing_support::RateSpread spread = testing_support::SummarizeRate(per_second);
  // The most requests waiting at one printer: over the whole run, and over
  // the measured period (from the mark to the end).
  uint64_t outstanding = 0, over_one = 0, outstanding_measured = 0, over_one_measured = 0;
  for (const auto& address : stats["per_address"]) {
    const auto most = address["max_outstanding"].get<uint64_t>();
    outstanding = std::max(outstanding, most);
    if (most > 1) ++over_one;
    const auto measured = address["max_outstanding_since_mark"].get<uint64_t>();
    outstanding_measured = std::max(outstanding_measured, measured);
    if (measured > 1) ++over_one_measured;
  }
  if (!marked) std::printf("(fleet-sim did not confirm the mark: the measured period's outstanding requests include "
                           "the warm-up)\n");
  // The idle baseline is subtracted first. For example, 200000 KiB with 20000 KiB idle over 5000
  // targets gives 36.0 KiB per target.
  const double per_target_kib = static_cast<double>(rss - idle_rss) / targets;

  // Rows are gathered first and printed afterwards in one aligned column.
  std::vector<std::pair<std::string, std::string>> rows;
  auto row = [&](const std::string& name, const std::string& value) { rows.emplace_back(name, value); };
  char text[256];
  std::snprintf(text, sizeof(text), "%.0f of %d", up, targets);
  row("printers up at the end", text);
  std::snprintf(text, sizeof(text), "%.0f in %.1f s (%.0f expected; ok %s, failed %s; from %s)", readings, wall,
                static_cast<double>(targets) * wall / period, Figure(ok).c_str(), Figure(failed).c_str(),
                readings_from.c_str());
  row("readings", text);
  std::snprintf(text, sizeof(text), "%.2f s (%.1f%% of one core)", cpu, 100.0 * cpu / wall);
  row("processor time", text);
  row("processor time per reading", readings > 0 ? Figure(1000.0 * cpu / readings, "%.3f ms") : "n/a");
  std::snprintf(text, sizeof(text), "%lld KiB (without targets %lld KiB)", static_cast<long long>(rss),
                static_cast<long long>(idle_rss));
  row("resident memory", text);
  row("resident memory per target", Figure(per_target_kib, "%.1f KiB"));
  std::snprintf(text, sizeof(text), "%lld (without targets %lld)", static_cast<long long>(threads),
                static_cast<long long>(idle_threads));
  row("threads", text);
  std::snprintf(text, sizeof(text), "%lld (limit %s)", static_cast<long long>(descriptors), limit.c_str());
  row("open descriptors", text);
  row("SNMP requests in the period", std::to_string(spread.total));
  std::snprintf(text, sizeof(text), "%g / %g / %g over %zu s", spread.min, spread.median, spread.max, spread.seconds);
  row("requests per second min / median / max", text);
  row("coefficient of variation", Figure(spread.variation, "%.2f"));
  row("largest second / mean", Figure(spread.peak_to_mean, "%.2f"));
  // Zero printers above one prints as "never more than one".
  const auto outstanding_text = [](uint64_t most, uint64_t printers) {
    return std::to_string(most) +
           (printers == 0 ? " (never more than one)" : " (" + std::to_string(printers) + " printers above one)");
  };
  row("most requests outstanding at a printer", outstanding_text(outstanding_measured, over_one_measured) +
                                                    "; whole run " + outstanding_text(outstanding, over_one));
  row("requests in flight at the end / peak", Figure(in_flight) + " / " + Figure(in_flight_peak) +
                                                  " (the service's gauges)");
  std::snprintf(text, sizeof(text), "%llu; whole run %llu",
                static_cast<unsigned long long>(stats["max_outstanding_since_mark"].get<uint64_t>()),
                static_cast<unsigned long long>(stats["max_outstanding"].get<uint64_t>()));
  row("most requests outstanding in all", text);
  std::snprintf(text, sizeof(text), "%llu received, %llu answered, %llu send failures",
                static_cast<unsigned long long>(stats["requests"].get<uint64_t>()),
                static_cast<unsigned long long>(stats["answered"].get<uint64_t>()),
                static_cast<unsigned long long>(stats["send_failures"].get<uint64_t>()));
  row("simulator over the whole run", text);
  std::snprintf(text, sizeof(text), "%.2f s (%.1f%% of one core)", sim_cpu, 100.0 * sim_cpu / wall);
  row("simulator processor time in the period", text);
  row("machine load average (1 min) at the end", Figure(load, "%.2f"));
  for (const auto& [name, value] : rows) std::printf("%-40s %s\n", name.c_str(), value.c_str());

  // Absent optional figures become JSON null, so readers can tell "not measured" from 0.
  nlohmann::json figures = {
      {"targets", targets},
      {"period_s", period},
      {"delay_ms", delay_ms},
      {"jitter_ms", jitter_ms},
      {"window_s", wall},
      {"window_start_unix_ms", UnixMs(wall_from)},
      {"up", up},
      {"readings", readings},
      {"readings_ok", ok ? nlohmann::json(*ok) : nlohmann::json()},
      {"readings_failed", failed ? nlohmann::json(*failed) : nlohmann::json()},
      {"readings_from", readings_from},
      {"cpu_s", cpu},
      {"simulator_cpu_s", sim_cpu},
      {"load_average_1m", load},
      {"cpu_ms_per_reading", readings > 0 ? nlohmann::json(1000.0 * cpu / readings) : nlohmann::json()},
      {"rss_kib", rss},
      {"idle_rss_kib", idle_rss},
      {"rss_kib_per_target", per_target_kib},
      {"threads", threads},
      {"idle_threads", idle_threads},
      {"descriptors", descriptors},
      {"descriptor_limit", limit},
      {"requests", spread.total},
      {"requests_per_second",
       {{"min", spread.min},
        {"median", spread.median},
        {"max", spread.max},
        {"mean", spread.mean},
        {"variation", spread.variation},
        {"peak_to_mean", spread.peak_to_mean},
        {"seconds", per_second}}},
      {"max_outstanding_per_printer", outstanding_measured},
      {"printers_over_one_outstanding", over_one_measured},
      {"max_outstanding_per_printer_whole_run", outstanding},
      {"printers_over_one_outstanding_whole_run", over_one},
      {"max_outstanding_in_all", stats["max_outstanding_since_mark"]},
      {"max_outstanding_in_all_whole_run", stats["max_outstanding"]},
      {"in_flight", in_flight ? nlohmann::json(*in_flight) : nlohmann::json()},
      {"in_flight_peak", in_flight_peak ? nlohmann::json(*in_flight_peak) : nlohmann::json()},
  };
  std::ofstream(dir / "figures.json") << figures.dump(2) << "\n";
  std::printf("raw figures, the configuration, both expositions and the logs: %s\n", dir.c_str());
  // A period with no completed reading fails the run.
  if (readings == 0) {
    std::fprintf(stderr, "no reading completed in the period\n");
    return 1;
  }
  // The run also fails if any printer had more than one request outstanding at once during the
  // measured period; the warm-up is not judged.
  return over_one_measured == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // Missing arguments take the mode's defaults. Text that is not a number becomes 0 through atoi.
  // For example, "fleet_bench fleet 200" gives 200 targets, 60 s and a 10 s period.
  const auto arg = [&](int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; };
  // The variable is checked before the mode is looked at, so even a usage error needs it set. Both
  // cases return 2.
  if (Env("SUPPLY_EXPORTER_BINARY", "").empty()) {
    std::fprintf(stderr, "fleet_bench: set SUPPLY_EXPORTER_BINARY\n");
    return 2;
  }
  if (mode == "load") return Load(arg(2, 60));
  if (mode == "peer") return Peer(arg(2, 50));
  if (mode == "fleet") return Fleet(arg(2, 1000), arg(3, 60), arg(4, 10));
  if (mode == "period") return Period(arg(2, 5000), arg(3, 60), arg(4, 5), arg(5, 15));
  std::fprintf(stderr,
               "usage: fleet_bench load [SECONDS] | peer [SCRAPES] | fleet [TARGETS [SECONDS [PERIOD]]] | "
               "period [TARGETS [PERIOD [DELAY_MS [JITTER_MS]]]]\n");
  return 2;
}
