#!/usr/bin/env bash
# Builds the tool (Release) and runs it: scripts/run.sh [options] HOST
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
log="$root/build/release.log"
mkdir -p "$root/build"
if ! { cmake -S "$root" --preset release && cmake --build "$root/build/release" -j"$(nproc)" --target test-supply; } >"$log" 2>&1; then
  tail -n 60 "$log" >&2
  echo "run: the build failed (full log: $log)" >&2
  exit 1
fi
exec "$root/build/release/connector/cmd/test-supply/test-supply" "$@"
