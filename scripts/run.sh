#!/usr/bin/env bash
# Builds the tool (Release) and runs it.
#
#   scripts/run.sh [options] HOST   reports the supplies of the printer HOST
#   scripts/run.sh [options]        starts a simulated colour laser printer on
#                                   127.0.0.250 (snmpsim serving
#                                   testdata/demo_printer.snmprec), runs the
#                                   tool against it and stops it again
#
# TEST_SUPPLY_BINARY names a built tool to run instead of building one, and
# TEST_SUPPLY_DEMO_ADDRESS another loopback address for the demonstration
# printer (the end-to-end tests use both).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib.sh"
bash "$root/scripts/setup.sh"
tool=${TEST_SUPPLY_BINARY:-}
if [ -z "$tool" ]; then
  configure_and_build run release "$root/build/release" -S "$root" --preset release -- test-supply
  tool="$root/build/release/connector/cmd/test-supply/test-supply"
fi

# Is there a host among the arguments? Options come first; "-qxlog.level"
# without "=" takes the next argument as its value, "--" ends the options.
# The help and version options need no printer either.
args=("$@")
direct=0
takes_value=0
for ((i = 0; i < ${#args[@]}; i++)); do
  arg=${args[i]}
  if [ "$takes_value" = 1 ]; then takes_value=0; continue; fi
  case "$arg" in
    --) [ $((i + 1)) -lt ${#args[@]} ] && direct=1; break ;;
    -qxlog.level | --qxlog.level) takes_value=1 ;;
    -h | --h | -help | --help | -v | --v) direct=1 ;;
    -) direct=1; break ;;
    -*) ;;
    *) direct=1; break ;;
  esac
done
if [ "$direct" = 1 ]; then exec "$tool" "$@"; fi

# The demonstration printer.
address=${TEST_SUPPLY_DEMO_ADDRESS:-127.0.0.250}
if ! command -v snmpsimd >/dev/null 2>&1; then
  echo "run: snmpsimd is missing; install the package snmpsim or name a printer: scripts/run.sh HOST" >&2
  exit 1
fi
# Port 161 takes root: as root the simulator drops to nobody once it has
# bound it, otherwise sudo starts it, if sudo may without a password.
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo_cmd=(sudo -n)
  else
    echo "run: the simulated printer needs UDP port 161, which takes root: run as root or with sudo, or name a printer: scripts/run.sh HOST" >&2
    exit 1
  fi
fi
probe() {  # the sysDescr the address answers with, quotes removed; fails when nothing answers
  local answer
  answer=$(snmpget -v2c -c public -t "$1" -r 0 -Oqv "$address" 1.3.6.1.2.1.1.1.0 2>/dev/null) || return 1
  answer=${answer#\"}
  printf '%s\n' "${answer%\"}"
}
demo_descr=$(sed -n 's/^1\.3\.6\.1\.2\.1\.1\.1\.0|4|//p' "$root/testdata/demo_printer.snmprec")
if squatter=$(probe 0.5); then
  echo "run: another agent already answers on $address:161 (sysDescr \"$squatter\"); stop it or name a printer: scripts/run.sh HOST" >&2
  exit 1
fi
dir=$(mktemp -d /tmp/test-supply-demo-XXXXXX)
agent=
tool_pid=
# Whether the process is there and not a zombie; /proc answers whoever owns
# it, where kill -0 would not for a simulator started through sudo.
running() {
  local state
  state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}
cleanup() {
  if [ -n "$tool_pid" ]; then
    kill "$tool_pid" 2>/dev/null || true
    wait "$tool_pid" 2>/dev/null || true
  fi
  if [ -n "$agent" ]; then
    "${sudo_cmd[@]}" kill "$agent" 2>/dev/null || true
    wait "$agent" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mkdir -p "$dir/data" "$dir/cache"
cp "$root/testdata/demo_printer.snmprec" "$dir/data/public.snmprec"
chmod 755 "$dir" "$dir/data"
chmod 644 "$dir/data/public.snmprec"
"${sudo_cmd[@]}" chown nobody:nogroup "$dir/cache"
"${sudo_cmd[@]}" snmpsimd --data-dir="$dir/data" --cache-dir="$dir/cache" --agent-udpv4-endpoint="$address:161" \
  --process-user=nobody --process-group=nogroup --logging-method=null >"$dir/agent.log" 2>&1 &
agent=$!

# Ready once it answers sysDescr; give up after about half a minute.
ready=0
for _ in $(seq 75); do
  if ! running "$agent"; then break; fi
  if answer=$(probe 0.2); then
    ready=1
    break
  fi
  sleep 0.2
done
if [ "$ready" = 0 ]; then
  cat "$dir/agent.log" >&2 || true
  echo "run: the simulated printer did not come up on $address:161" >&2
  exit 1
fi
# Whatever answered must be the simulator started here, serving the demo
# printer: an agent that took the address meanwhile is not the demo.
if ! running "$agent"; then
  cat "$dir/agent.log" >&2 || true
  echo "run: the simulated printer stopped; whatever answers on $address:161 is not the demo printer" >&2
  exit 1
fi
if [ "$answer" != "$demo_descr" ]; then
  echo "run: $address:161 answers as \"$answer\", not as the demo printer (\"$demo_descr\")" >&2
  exit 1
fi

# The tool runs in the background so that a signal to this script stops it
# (in loop mode it would run on) and then the agent.
"$tool" "$@" "$address" &
tool_pid=$!
status=0
wait "$tool_pid" || status=$?
tool_pid=
exit "$status"
