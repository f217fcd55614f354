#!/usr/bin/env bash
# Builds the fleet service, the fleet simulator and the fleet benchmark
# (Release) and measures the service reading a large fleet once per period:
#
#   scripts/bench-fleet-5000.sh [TARGETS [PERIOD [DELAY_MS [JITTER_MS]]]]
#
# fleet-sim serves TARGETS (5000) printers on 127.3.0.1 on, from the
# recordings testdata/demo_printer.snmprec and testdata/fleet/hp_color.snmprec
# in turn, each answer after DELAY_MS (5) plus up to JITTER_MS (15) ms; the
# service reads each once every PERIOD (60) seconds and listens on
# 127.3.255.1. After one period of warm-up one period is measured (see
# "fleet_bench period" in bench/fleet_bench.cc); the figures go to
# build/bench-artefacts/period/. MAX_REQUESTS_IN_FLIGHT, when set, goes into
# the configuration as maxRequestsInFlight.
#
# Runs as root: the printers answer on UDP port 161. Raises the open-file
# limit when the fleet needs more descriptors than it allows.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/lib.sh

targets=${1:-5000}
period=${2:-60}
delay=${3:-5}
jitter=${4:-15}
for number in "$targets" "$period" "$delay" "$jitter"; do
  if ! [[ $number =~ ^[0-9]+$ ]]; then
    echo "usage: scripts/bench-fleet-5000.sh [TARGETS [PERIOD [DELAY_MS [JITTER_MS]]]]" >&2
    exit 2
  fi
done
if [ "$(id -u)" -ne 0 ]; then
  echo "bench-fleet-5000: run as root: the simulated printers answer on UDP port 161" >&2
  exit 1
fi
bash scripts/setup.sh

# The simulator takes a socket per printer; a service that holds a socket
# per printer as many again; both a margin for the rest.
needed=$((2 * targets + 1024))
soft=$(ulimit -Sn)
if [ "$soft" != unlimited ] && [ "$soft" -lt "$needed" ]; then
  want=$needed
  hard=$(ulimit -Hn)
  if [ "$hard" != unlimited ] && [ "$hard" -lt "$needed" ] && ! ulimit -Hn "$needed" 2>/dev/null; then
    # Without the right to raise the hard limit, the simulator's sockets
    # must fit under it at least.
    if [ "$hard" -lt $((targets + 256)) ]; then
      echo "bench-fleet-5000: the open-file limit (hard $hard) is below the $((targets + 256)) descriptors the fleet needs" >&2
      exit 1
    fi
    want=$hard
  fi
  if [ "$want" -gt "$soft" ]; then
    ulimit -Sn "$want"
    echo "bench-fleet-5000: raised the open-file limit from $soft to $want"
  fi
fi

build=build/bench
configure_and_build bench-fleet-5000 bench "$build" -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DTEST_SUPPLY_BENCH=ON -DTEST_SUPPLY_TESTS=ON -DTEST_SUPPLY_WERROR=OFF -- supply-exporter fleet-sim fleet_bench

export TEST_SUPPLY_SOURCE=$PWD
export SUPPLY_EXPORTER_BINARY=$PWD/$build/connector/cmd/supply-exporter/supply-exporter
export FLEET_SIM_BINARY=$PWD/$build/testing/fleet-sim
exec "$build/bench/fleet_bench" period "$targets" "$period" "$delay" "$jitter"
