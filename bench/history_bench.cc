// Writes a fleet's readings into a history file as fast as they can be
// handed over and prints what that costs: the time a reading takes to hand
// over (what a collector waits), the readings committed per second, the
// commits and the slowest of them, the file's size per reading, and the
// time the forecasts of one printer take to read and work out.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>

#include "connector/history/store.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using namespace std::chrono;
  const int printers = argc > 1 ? std::atoi(argv[1]) : 200;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 100;
  std::string pattern = (fs::temp_directory_path() / "history-bench-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  history::StoreOptions options;
  options.path = (dir / "history.db").string();
  auto opened = history::Store::Open(options);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().message().c_str());
    return 1;
  }
  history::Store& store = **opened;
  std::vector<double> hand_over;
  const auto began = steady_clock::now();
  const auto t0 = system_clock::now();
  for (int round = 0; round < rounds; ++round) {
    for (int p = 0; p < printers; ++p) {
      snmpcollector::Reading reading;
      reading.time = t0 + minutes(5) * round;
      for (int s = 1; s <= 4; ++s) {
        snmpcollector::SupplyReading supply;
        supply.supply.oidSupplyIndex = s;
        supply.supply.Description = "Toner " + std::to_string(s);
        supply.supply.Capacity = 100;
        supply.supply.Level = 100 - round % 100;
        supply.percent = static_cast<double>(supply.supply.Level);
        reading.supplies.push_back(supply);
      }
      reading.counters.push_back({"TotalOutput", "Total", "", "pages", 1000.0 + round * 10, 'G', true});
      reading.counters.push_back({"Print", "Color", "", "pages", 400.0 + round * 4, 'G', true});
      std::string target = "printer-";
      target += std::to_string(p);
      const auto before = steady_clock::now();
      store.Add(target, reading);
      hand_over.push_back(duration<double, std::micro>(steady_clock::now() - before).count());
    }
  }
  store.Flush();
  const double seconds = duration<double>(steady_clock::now() - began).count();
  const history::StoreStats stats = store.Stats();
  std::sort(hand_over.begin(), hand_over.end());
  const double bytes = static_cast<double>(fs::file_size(options.path) +
                                           (fs::exists(options.path + "-wal") ? fs::file_size(options.path + "-wal") : 0));
  std::printf("%d printers x %d readings (4 supplies, 2 counters each)\n", printers, rounds);
  std::printf("hand-over: median %.1f us, 99th %.1f us, max %.1f us\n", hand_over[hand_over.size() / 2],
              hand_over[hand_over.size() * 99 / 100], hand_over.back());
  std::printf("written %ld readings in %.2f s: %.0f readings/s, %ld commits, slowest commit %.1f ms\n",
              stats.written, seconds, stats.written / seconds, stats.commits, stats.slowestCommit.count() * 1000);
  std::printf("file with its log: %.0f bytes per reading\n", bytes / stats.written);
  // What the service does for one printer when it works out its forecasts.
  const auto read_began = steady_clock::now();
  auto levels = store.Levels("printer-0", t0);
  size_t points = 0;
  if (levels) {
    for (const auto& [index, series] : *levels) {
      points += series.size();
      (void)forecast::Predict(series, t0 + minutes(5) * rounds);
    }
  }
  std::printf("forecasts of one printer over %d readings: %zu hourly points read and used in %.1f ms\n", rounds,
              points, duration<double, std::milli>(steady_clock::now() - read_began).count());
  opened->reset();
  fs::remove_all(dir);
  return 0;
}
