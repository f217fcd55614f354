#!/usr/bin/env bash
# Builds the tool and the benchmarks (Release) and runs them all:
#
#   scripts/bench.sh
#
# - per-sample costs on an in-memory device (Google Benchmark);
# - a one-shot run of the tool against a local snmpsim agent next to
#   net-snmp's command-line tools doing the same reads;
# - resident memory of one collector in loop mode over 1,000 samples;
# - 1,000 collectors in one process sampling every second for a minute;
# - one reading with counters next to a supplies-only sample, per recorded
#   printer with vendor counters;
# - one reading with the columns side by side (GetBulk) next to one column
#   by column, with the peer SNMP exporter's requests per scrape beside them.
# - the fleet service as a process: scripts/bench-fleet.sh;
# - the fleet service reading 5,000 simulated printers once a minute:
#   scripts/bench-fleet-5000.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/lib.sh
bash scripts/setup.sh

build=build/bench
targets=(test-supply sample_bench oneshot_bench loop_memory_bench many_collectors_bench reading_bench bulk_bench
         forecast_bench history_bench)
# Warnings do not stop a benchmark build: at -O3 GCC 12 warns
# falsely about some string concatenations.
configure_and_build bench bench "$build" -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTEST_SUPPLY_BENCH=ON \
  -DTEST_SUPPLY_TESTS=ON -DTEST_SUPPLY_WERROR=OFF -- "${targets[@]}"

export TEST_SUPPLY_SOURCE=$PWD
export TEST_SUPPLY_BINARY=$PWD/$build/connector/cmd/test-supply/test-supply
"$build/bench/sample_bench"
echo
"$build/bench/oneshot_bench" 5
echo
"$build/bench/loop_memory_bench" 1000
echo
"$build/bench/many_collectors_bench" 1000 60
echo
"$build/bench/reading_bench" 5
echo
"$build/bench/bulk_bench" 5
echo
"$build/bench/forecast_bench"
echo
"$build/bench/history_bench" 200 100
echo
status=0
bash scripts/bench-fleet.sh || status=1
echo
bash scripts/bench-fleet-5000.sh || status=1
exit $status
