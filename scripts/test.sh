#!/usr/bin/env bash
# Builds and runs the whole test suite: once plainly, once more under the
# address and undefined-behaviour sanitizers, and the logger, channel,
# collector and exporter tests, with those of SNMP sessions on many threads,
# under the thread sanitizer; then, where clang is available, each fuzz
# target for half a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/lib.sh
bash scripts/setup.sh

configure_and_build test test "build/test" --preset test
ctest --test-dir build/test -j8 --output-on-failure --timeout 300

configure_and_build test asan-ubsan "build/asan-ubsan" --preset asan-ubsan
ctest --test-dir build/asan-ubsan -j8 --output-on-failure --timeout 300 -LE e2e

configure_and_build test tsan "build/tsan" --preset tsan
ctest --test-dir build/tsan -j8 --output-on-failure --timeout 300 -L 'qxlog|snmpcollector|channel|exporter' -LE e2e
# The request gate and the real session on many threads: quick, though the
# latter talk to agents on loopback.
ctest --test-dir build/tsan -j8 --output-on-failure --timeout 300 -R '^(RequestGate|SessionThreads)\.'

if command -v clang++ >/dev/null 2>&1; then
  bash scripts/fuzz.sh 30
fi
