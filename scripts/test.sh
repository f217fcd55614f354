#!/usr/bin/env bash
# Builds and runs the whole test suite: once plainly, once more under the
# address and undefined-behaviour sanitizers, and the logger, channel and collector tests
# under the thread sanitizer; then, where clang is available, each fuzz target
# for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)

configure_and_build() {  # preset
  mkdir -p build
  local log="build/$1.log"
  if ! { cmake --preset "$1" && cmake --build "build/$1" -j"$jobs"; } >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "test: the $1 build failed (full log: $log)" >&2
    exit 1
  fi
}

configure_and_build test
ctest --test-dir build/test -j8 --output-on-failure --timeout 300

configure_and_build asan-ubsan
ctest --test-dir build/asan-ubsan -j8 --output-on-failure --timeout 300 -LE e2e

configure_and_build tsan
ctest --test-dir build/tsan -j8 --output-on-failure --timeout 300 -L 'qxlog|snmpcollector|channel' -LE e2e

if command -v clang++ >/dev/null 2>&1; then
  bash scripts/fuzz.sh 60
fi
