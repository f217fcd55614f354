#!/usr/bin/env bash
# Builds the fleet service and its benchmark (Release) and measures the
# service as a process:
#
#   scripts/bench-fleet.sh [LOAD_SECONDS [SCRAPES [TARGETS [SECONDS]]]]
#
# - 50 clients on /metrics, /probe, / and the JSON for LOAD_SECONDS (60):
#   requests/s, latency percentiles, failures, resident memory before/after;
# - one reading on demand (/probe) next to prometheus-snmp-exporter reading
#   the same snmpsim printers through a counting relay, SCRAPES (50) each;
# - the service watching TARGETS (1000) fleet-sim printers sampled every
#   10 s, measured over SECONDS (60).
#
# Installs prometheus-snmp-exporter (Debian) when it is missing; the peer runs
# as a plain process on 127.0.9.1:19601 with the module file
# ../shared/bench/snmp_exporter.yml (SNMP_EXPORTER_CONFIG to use another).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/lib.sh
bash scripts/setup.sh

if ! command -v prometheus-snmp-exporter >/dev/null 2>&1; then
  echo "bench-fleet: installing prometheus-snmp-exporter" >&2
  sudo=
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends prometheus-snmp-exporter >/dev/null
fi

build=build/bench
configure_and_build bench-fleet bench "$build" -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTEST_SUPPLY_BENCH=ON \
  -DTEST_SUPPLY_TESTS=ON -DTEST_SUPPLY_WERROR=OFF -- supply-exporter fleet-sim fleet_bench

export TEST_SUPPLY_SOURCE=$PWD
export SUPPLY_EXPORTER_BINARY=$PWD/$build/connector/cmd/supply-exporter/supply-exporter
export FLEET_SIM_BINARY=$PWD/$build/testing/fleet-sim
export SNMP_EXPORTER_BINARY=${SNMP_EXPORTER_BINARY:-$(command -v prometheus-snmp-exporter)}
status=0
"$build/bench/fleet_bench" load "${1:-60}" || status=1
echo
"$build/bench/fleet_bench" peer "${2:-50}" || status=1
echo
"$build/bench/fleet_bench" fleet "${3:-1000}" "${4:-60}" 10 || status=1
exit $status
