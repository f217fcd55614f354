// Loop mode over many samples: one collector sampling an in-memory device
// with zero periods and a clock that never waits, every sample published and
// taken. Prints the resident memory of the process every 100 samples; it
// must not grow once the first samples have settled the allocator.
//
//   loop_memory_bench [SAMPLES]    (default 1000)
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "connector/snmpcollector/supply_collector.h"

int main(int argc, char** argv) {
  const int samples = argc > 1 ? std::atoi(argv[1]) : 1000;
  const bench_support::Recording recording = bench_support::LargestRecording();
  auto session = std::make_shared<bench_support::ForgetfulSession>(bench_support::ServedText(recording));

  snmpcollector::SupplyCollectorConfig config;  // zero periods: sample at once, publish every sample
  snmpcollector::DeviceConn conn;
  conn.DeviceIP = "192.0.2.10";
  conn.mockSnmp = snmp::SnmpClient{session, conn.DeviceIP};
  auto terminate = std::make_shared<channel::Channel<channel::Empty>>();
  auto made = snmpcollector::newSupplyCollectorWithClock(conn, config, nullptr, terminate,
                                                         std::make_shared<bench_support::NoWaitClock>());
  if (!made) {
    std::fprintf(stderr, "loop_memory_bench: %s\n", made.error().message().c_str());
    return 1;
  }
  std::unique_ptr<snmpcollector::SupplyCollector> collector = std::move(*made);

  std::printf("(b) loop mode, %d samples of %s in memory, every one published\n", samples, recording.name.c_str());
  std::printf("  %8s  %12s  %14s\n", "samples", "resident MiB", "CPU ms/sample");
  const double cpu_start = bench_support::CpuSeconds();
  double cpu_mark = cpu_start;
  int64_t settled = 0;
  size_t supplies = 0;
  for (int i = 1; i <= samples; ++i) {
    auto event = collector->EventChan.Receive();
    if (!event) {
      std::fprintf(stderr, "loop_memory_bench: the collector stopped after %d samples\n", i - 1);
      return 1;
    }
    supplies = event->Supplies.size();
    if (i % 100 == 0 || i == 1) {
      const int64_t resident = bench_support::ResidentBytes();
      if (i == 100) settled = resident;
      const double cpu = bench_support::CpuSeconds();
      std::printf("  %8d  %12.2f  %14.3f\n", i, bench_support::MiB(resident),
                  (cpu - cpu_mark) * 1000.0 / (i == 1 ? 1 : 100));
      cpu_mark = cpu;
    }
  }
  const int64_t final_resident = bench_support::ResidentBytes();
  const double cpu_total = bench_support::CpuSeconds() - cpu_start;
  terminate->Close();
  collector.reset();
  std::printf("  %zu supplies a sample; %lld walks; CPU %.3f ms per sample over the run\n", supplies,
              static_cast<long long>(session->walks()), cpu_total * 1000.0 / samples);
  if (settled > 0) {
    std::printf("  growth from sample 100 to sample %d: %+.1f KiB\n", samples,
                static_cast<double>(final_resident - settled) / 1024.0);
  }
  return 0;
}
