#!/usr/bin/env bash
# Runs the supply exporter over a small simulated fleet on loopback addresses
# and prints the address of its status page; Ctrl-C stops everything.
#
#   scripts/demo-fleet.sh
#
# Printers (snmpsim serving the project's recordings in testdata/):
#   127.0.5.101  colour laser, a waste toner box      testdata/demo_printer.snmprec
#   127.0.5.102  mono laser, a waste box at -3        testdata/fleet/kyocera_mono.snmprec
#   127.0.5.103  colour inkjet-style, one empty       testdata/fleet/hp_color.snmprec
#   127.0.5.104  a printer with markup in its texts   testdata/fleet/hostile_laser.snmprec
#   127.0.5.109  a printer that never answers
# The service listens on 127.0.5.1:19470.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
log="$root/build/release.log"
mkdir -p "$root/build"
if ! { cmake -S "$root" --preset release && cmake --build "$root/build/release" -j"$(nproc)" --target supply-exporter; } >"$log" 2>&1; then
  tail -n 60 "$log" >&2
  echo "demo-fleet: the build failed (full log: $log)" >&2
  exit 1
fi
exporter="$root/build/release/connector/cmd/supply-exporter/supply-exporter"
listen=127.0.5.1:19470

printers=(
  "127.0.5.101 $root/testdata/demo_printer.snmprec reception"
  "127.0.5.102 $root/testdata/fleet/kyocera_mono.snmprec accounting"
  "127.0.5.103 $root/testdata/fleet/hp_color.snmprec marketing"
  "127.0.5.104 $root/testdata/fleet/hostile_laser.snmprec lab"
)
away=127.0.5.109

dir=$(mktemp -d /tmp/supply-exporter-demo-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

run_as=()
[ "$(id -u)" -eq 0 ] && run_as=(--process-user=nobody --process-group=nogroup)
chmod 755 "$dir"
config="$dir/config.yml"
{
  echo "defaults: {community: public, timeout: 2s, workHoursPeriod: 30s, offHoursPeriod: 30s, countersPeriod: 2m}"
  echo "targets:"
} >"$config"
for entry in "${printers[@]}"; do
  read -r address recording name <<<"$entry"
  mkdir -p "$dir/$address/data" "$dir/$address/cache"
  cp "$recording" "$dir/$address/data/public.snmprec"
  chmod 755 "$dir/$address" "$dir/$address/data"
  chmod 644 "$dir/$address/data/public.snmprec"
  [ "$(id -u)" -eq 0 ] && chown nobody:nogroup "$dir/$address/cache"
  snmpsimd --data-dir="$dir/$address/data" --cache-dir="$dir/$address/cache" \
    --agent-udpv4-endpoint="$address:161" "${run_as[@]}" --logging-method=null >"$dir/$address.log" 2>&1 &
  pids+=($!)
  printf '  - host: %s\n    labels: {name: %s}\n' "$address" "$name" >>"$config"
done
printf '  - host: %s\n    labels: {name: basement}\n' "$away" >>"$config"

for entry in "${printers[@]}"; do
  read -r address _ <<<"$entry"
  ready=0
  for _ in $(seq 100); do
    if snmpget -v2c -c public -t 0.2 -r 0 -Oqv "$address" 1.3.6.1.2.1.1.1.0 >/dev/null 2>&1; then ready=1; break; fi
    sleep 0.2
  done
  if [ "$ready" = 0 ]; then
    cat "$dir/$address.log" >&2 || true
    echo "demo-fleet: the simulated printer did not come up on $address:161" >&2
    exit 1
  fi
done

"$exporter" -config "$config" -web.listen-address "$listen" &
pids+=($!)
echo "demo-fleet: status page http://$listen/  metrics http://$listen/metrics  (Ctrl-C stops)"
wait "${pids[-1]}"
