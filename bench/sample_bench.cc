// Micro-benchmarks of the collector's work on an in-memory device:
// identification, and one sample (walk of both tables, extraction, decoding,
// vendor enhancement), for the demo printer and, when the shared recordings
// are there, the HP flow MFP M880.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "connector/snmpcollector/device_def.h"
#include "connector/snmpcollector/supply_decode.h"
#include "connector/snmpcollector/supply_tables.h"
#include "connector/snmpcollector/tables/tables.h"

namespace {

std::vector<bench_support::Recording> Recordings() {
  // The demo printer is always measured; the HP recording is added only when its path is
  // non-empty.
  std::vector<bench_support::Recording> recordings = {bench_support::DemoPrinter()};
  bench_support::Recording hp = bench_support::SharedRecording("hp_color-laserjet-flow-mfp-m880");
  if (!hp.path.empty()) recordings.push_back(hp);
  return recordings;
}

void BM_Identify(benchmark::State& state, bench_support::Recording recording) {
  // The client reads from an in-memory session serving the recording text, so no network is
  // involved.
  snmp::SnmpClient client{std::make_shared<bench_support::ForgetfulSession>(bench_support::ServedText(recording)),
                          "192.0.2.10"};
  for (auto _ : state) {
    // Identification is repeated in every iteration. Both the result and its inner optional are
    // checked: an empty inner value means no definition matched.
    auto def = snmpcollector::getBestMatchDevice(client);
    if (!def || !def->has_value()) {
      state.SkipWithError("no definition");
      break;
    }
    benchmark::DoNotOptimize(def);
  }
}

void BM_Sample(benchmark::State& state, bench_support::Recording recording) {
  snmp::SnmpClient client{std::make_shared<bench_support::ForgetfulSession>(bench_support::ServedText(recording)),
                          "192.0.2.10"};
  // Identification and table definitions are prepared once, outside the timed loop, so each
  // iteration covers only fetching, extraction, decoding and enhancement.
  auto def = snmpcollector::getBestMatchDevice(client);
  auto defs = tables::NewTableDefs(snmpcollector::supplyTableDefs());
  if (!def || !def->has_value() || !defs) {
    state.SkipWithError("no definition");
    return;
  }
  const snmpcollector::EnhanceSuppliesFn enhance = (**def).EnhanceSuppliesFunc;
  size_t supplies = 0;
  for (auto _ : state) {
    auto values = defs->Fetch(*client.session, client.IP);
    if (!values) {
      state.SkipWithError(values.error().message().c_str());
      break;
    }
    auto data = snmpcollector::extractSupplyAndColorantData(*values);
    if (!data) {
      state.SkipWithError(data.error().message().c_str());
      break;
    }
    std::vector<snmpcollector::Supply> decoded = snmpcollector::decodeSupplyInfo(*data);
    // Only definitions that provide an enhancement function run one.
    if (enhance != nullptr) decoded = enhance(client, std::move(decoded));
    supplies = decoded.size();
    benchmark::DoNotOptimize(decoded);
  }
  // Reports the supply count from the last iteration.
  state.counters["supplies"] = static_cast<double>(supplies);
}

// Registration runs during static initialisation, through a lambda-initialised constant, because
// which recordings exist is known only at run time.
const bool kRegistered = [] {
  for (const bench_support::Recording& recording : Recordings()) {
    benchmark::RegisterBenchmark(("BM_Identify/" + recording.name).c_str(), BM_Identify, recording)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_Sample/" + recording.name).c_str(), BM_Sample, recording)
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
