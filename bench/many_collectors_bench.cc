// Many collectors in one process: each samples its own in-memory device
// (loaded with a recording) every second, for a while. Prints the processor
// time per sample and the resident memory per collector.
//
//   many_collectors_bench [COLLECTORS [SECONDS]]    (default 1000 and 60)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "connector/snmpcollector/supply_collector.h"

namespace {

using namespace std::chrono_literals;

// Waits exactly one second between samples. The collector's own clock adds
// a start offset of up to two seconds to every wait, which would make the
// rate differ from collector to collector.
class SecondClock : public snmpcollector::collectorClock {
 public:
  std::chrono::system_clock::time_point Now() override { return std::chrono::system_clock::now(); }
  // Ignores the requested wait and waits one second on the terminate channel instead. It returns
  // true only when that second ran out with no stop requested; a message or close on the channel,
  // or a stop, makes it return false.
  bool Wait(std::chrono::nanoseconds, channel::Channel<channel::Empty>& terminate, std::stop_token stop) override {
    auto got = terminate.ReceiveFor(1s, stop);
    return got.status == channel::Channel<channel::Empty>::Status::kTimeout && !stop.stop_requested();
  }
};

// Sums the walk counters of every session; main takes two such sums around the timed window and
// divides their difference by kWalksPerSample to count the samples of all collectors together.
int64_t Walks(const std::vector<std::shared_ptr<bench_support::ForgetfulSession>>& sessions) {
  int64_t walks = 0;
  for (const auto& session : sessions) walks += session->walks();
  return walks;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  const bench_support::Recording recording = bench_support::LargestRecording();
  const std::string text = bench_support::ServedText(recording);

  // Resident memory is read before the sessions, after them, after the collectors' first events
  // and at the end, so the devices' share can be kept apart from the collectors' share when
  // printing.
  const int64_t resident_start = bench_support::ResidentBytes();
  std::vector<std::shared_ptr<bench_support::ForgetfulSession>> sessions;
  // Each collector gets its own session object, all built from the same served text.
  for (int i = 0; i < count; ++i) sessions.push_back(std::make_shared<bench_support::ForgetfulSession>(text));
  const int64_t resident_sessions = bench_support::ResidentBytes();

  // Configurations belong to their users and must outlive the collectors.
  std::vector<snmpcollector::SupplyCollectorConfig> configs(static_cast<size_t>(count));
  std::vector<snmpcollector::terminateChan> terminates;
  std::vector<std::unique_ptr<snmpcollector::SupplyCollector>> collectors;
  // SecondClock has no fields, so one instance serves every collector.
  auto clock = std::make_shared<SecondClock>();
  for (int i = 0; i < count; ++i) {
    snmpcollector::SupplyCollectorConfig& config = configs[static_cast<size_t>(i)];
    config.SamplePeriodActive = config.SamplePeriodInactive = 1s;
    config.ReportPeriodActive = config.ReportPeriodInactive = 1h;  // only the first sample is published
    snmpcollector::DeviceConn conn;
    conn.DeviceIP = "192.0.2." + std::to_string(i % 250 + 1);
    conn.mockSnmp = snmp::SnmpClient{sessions[static_cast<size_t>(i)], conn.DeviceIP};
    // One terminate channel per collector, so each can be closed on its own at the end.
    terminates.push_back(std::make_shared<channel::Channel<channel::Empty>>());
    auto made = snmpcollector::newSupplyCollectorWithClock(conn, config, nullptr, terminates.back(), clock);
    if (!made) {
      std::fprintf(stderr, "many_collectors_bench: collector %d: %s\n", i, made.error().message().c_str());
      return 1;
    }
    collectors.push_back(std::move(*made));
  }
  // Waiting for every first event keeps start-up work out of the timed window; with a one-hour
  // report period no later event is expected within it.
  for (auto& collector : collectors) {
    if (!collector->EventChan.Receive()) {
      std::fprintf(stderr, "many_collectors_bench: a collector stopped before its first event\n");
      return 1;
    }
  }
  const int64_t resident_collectors = bench_support::ResidentBytes();

  const int64_t walks_start = Walks(sessions);
  const double cpu_start = bench_support::CpuSeconds();
  const auto wall_start = std::chrono::steady_clock::now();
  // The main thread only sleeps; CPU time is for the whole process, so it covers all collector
  // threads.
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double cpu = bench_support::CpuSeconds() - cpu_start;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  // With 1000 collectors sampling once a second for 60 seconds, this would come to about 60000.
  const int64_t samples = (Walks(sessions) - walks_start) / bench_support::kWalksPerSample;
  const int64_t resident_end = bench_support::ResidentBytes();

  // Closing the channels first makes each pending Wait return false instead of running out its
  // second.
  for (auto& terminate : terminates) terminate->Close();
  collectors.clear();

  std::printf("(c) %d collectors sampling %s in memory every second for %.0f s\n", count, recording.name.c_str(),
              wall);
  std::printf("  samples taken                  %lld (%.0f a second)\n", static_cast<long long>(samples),
              static_cast<double>(samples) / wall);
  // Guarded so that no samples prints zero rather than dividing by zero.
  std::printf("  CPU time per sample            %.3f ms (goal: under 1 ms)\n",
              samples > 0 ? cpu * 1000.0 / static_cast<double>(samples) : 0.0);
  std::printf("  CPU load of the process        %.2f cores\n", cpu / wall);
  // Counts all growth after the sessions were loaded, including the measuring period; 200 MiB of
  // growth over 1000 collectors prints 204.8 KiB.
  std::printf("  resident memory per collector  %.1f KiB (goal: under 1 MiB)\n",
              static_cast<double>(resident_end - resident_sessions) / 1024.0 / count);
  // The sessions' own memory per collector, measured before any collector existed.
  std::printf("  its in-memory device, besides  %.1f KiB\n",
              static_cast<double>(resident_sessions - resident_start) / 1024.0 / count);
  std::printf("  resident memory: start %.1f MiB, devices loaded %.1f MiB, collectors started %.1f MiB, end %.1f MiB\n",
              bench_support::MiB(resident_start), bench_support::MiB(resident_sessions),
              bench_support::MiB(resident_collectors), bench_support::MiB(resident_end));
  return 0;
}
