// Helpers shared by the benchmarks: the recording a benchmark serves, an
// in-memory session that forgets its requests (so that it does not grow over
// a long run) and counts its walks, the process's resident memory and
// processor time, and a collector clock that never waits.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "connector/snmpcollector/supply_collector.h"
#include "testing/fake_snmp.h"
#include "testing/snmpsim.h"
#include "utils/snmp/snmp.h"

namespace bench_support {

inline std::string SourceDir() {
  const char* source = std::getenv("TEST_SUPPLY_SOURCE");
  if (source != nullptr && *source != '\0') return source;
  return (std::filesystem::path(__FILE__).parent_path() / "..").lexically_normal().string();
}

// A recording by name: the project's own demo printer, or one of the shared
// recordings beside the repository (empty path when those are absent).
struct Recording {
  std::string name;
  std::string path;
};

inline Recording DemoPrinter() { return {"demo_printer", SourceDir() + "/testdata/demo_printer.snmprec"}; }

inline Recording SharedRecording(const std::string& name) {
  const std::string dir = testing_support::RecordingsDir();
  return {name, dir.empty() ? "" : dir + "/" + name + ".snmprec"};
}

// The HP flow MFP M880 (15 supplies, HP vendor reads) when the shared
// recordings are there, else the demo printer (6 supplies, no vendor reads).
inline Recording LargestRecording() {
  Recording hp = SharedRecording("hp_color-laserjet-flow-mfp-m880");
  return hp.path.empty() ? DemoPrinter() : hp;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The objects a benchmark's device serves: the recording's, and for an HP
// recording also HP's supply objects (pages remaining, serial number,
// manufacturer, install date), which a real HP device answers and the
// recordings lack, so that the vendor reads succeed as they would. Lines in
// OID order, as snmpsim needs them.
inline std::string ServedText(const Recording& recording) {
  std::vector<std::pair<std::string, std::string>> lines;  // OID, whole line
  std::istringstream in(ReadFile(recording.path));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (size_t bar = line.find('|'); bar != std::string::npos) lines.emplace_back(line.substr(0, bar), line);
  }
  if (recording.name.rfind("hp_", 0) == 0) {
    const std::string hp = "1.3.6.1.4.1.11.2.3.9.4.2.1.4.1.10";
    for (int i = 1; i <= 16; ++i) {
      const std::string index = std::to_string(i);
      lines.emplace_back(hp + ".5.1.1." + index + ".0", hp + ".5.1.1." + index + ".0|2|" + std::to_string(1000 * i));
      lines.emplace_back(hp + ".1.1.3." + index + ".0", hp + ".1.1.3." + index + ".0|4|CNBX0000" + index);
      lines.emplace_back(hp + ".1.1.20." + index + ".0", hp + ".1.1.20." + index + ".0|4|HP");
      lines.emplace_back(hp + ".1.1.8." + index + ".0", hp + ".1.1.8." + index + ".0|4|20230115");
    }
  }
  std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return snmp::OidLess(a.first, b.first); });
  std::string text;
  for (const auto& [oid, line] : lines) text += line + "\n";
  return text;
}

// A FakeSnmp that forgets every request once answered and counts the walks
// it served. May be used from one thread at a time, like any session.
class ForgetfulSession : public snmp::SnmpOperations {
 public:
  explicit ForgetfulSession(const std::string& snmprec_text) { fake_.LoadSnmprecText(snmprec_text); }

  result::Result<snmp::SnmpResponse> Get(const std::vector<std::string>& oids) override {
    auto answer = fake_.Get(oids);
    fake_.ClearRequests();
    return answer;
  }
  result::Result<snmp::SnmpResponse> GetNext(const std::vector<std::string>& oids) override {
    auto answer = fake_.GetNext(oids);
    fake_.ClearRequests();
    return answer;
  }
  result::Result<std::vector<snmp::SnmpVariable>> WalkAll(const std::string& root) override {
    auto answer = fake_.WalkAll(root);
    fake_.ClearRequests();
    walks_.fetch_add(1, std::memory_order_relaxed);
    return answer;
  }

  int64_t walks() const { return walks_.load(std::memory_order_relaxed); }

 private:
  testing_support::FakeSnmp fake_;
  std::atomic<int64_t> walks_{0};
};

// The columns one sample walks: six of the supplies table, two of the colorant table.
inline constexpr int kWalksPerSample = 8;

inline int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

inline double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline double MiB(int64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// A clock whose time moves on a second at each look and whose waits end at
// once, unless the collector is told to stop.
class NoWaitClock : public snmpcollector::collectorClock {
 public:
  std::chrono::system_clock::time_point Now() override {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000 + ticks_.fetch_add(1)));
  }
  bool Wait(std::chrono::nanoseconds, channel::Channel<channel::Empty>& terminate, std::stop_token stop) override {
    return terminate.TryReceive().status == channel::Channel<channel::Empty>::Status::kTimeout &&
           !stop.stop_requested();
  }

 private:
  std::atomic<int64_t> ticks_{0};
};

}  // namespace bench_support
