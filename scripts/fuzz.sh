#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under the address and
# undefined-behaviour sanitizers and runs each one for a while:
#
#   scripts/fuzz.sh [SECONDS]    (default 60 per target)
#
# Corpora grow in build/fuzz/corpus/<target>/ from run to run; an input that
# crashes a target is kept in build/fuzz/crashes/<target>/ and makes the
# script fail after all targets ran.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build/fuzz
targets=(flags_fuzz table_defs_fuzz supply_decode_fuzz hp_supply_fuzz walk_fuzz expression_fuzz config_fuzz probe_query_fuzz
         check_parameters_fuzz)

mkdir -p build
log=build/fuzz.log
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
         -DTEST_SUPPLY_SANITIZE=address,undefined -DTEST_SUPPLY_TESTS=OFF -DTEST_SUPPLY_FUZZ=ON \
         -DTEST_SUPPLY_WERROR=ON &&
       cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"; } >"$log" 2>&1; then
  tail -n 60 "$log" >&2
  echo "fuzz: the build failed (full log: $log)" >&2
  exit 1
fi

failed=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  crashes="$build/crashes/$target"
  mkdir -p "$corpus" "$crashes"
  seeds=()
  [ -d "fuzz/seeds/$target" ] && seeds=("fuzz/seeds/$target")
  out="$build/$target.log"
  if "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
       -artifact_prefix="$crashes/" "$corpus" "${seeds[@]}" >"$out" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: //p' "$out")
    last=$(grep -E '^#[0-9]+' "$out" | tail -n 1)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    corp=$(sed -n 's/.* corp: \([0-9]*\)\/.*/\1/p' <<<"$last")
    echo "fuzz: $target: ${runs:-?} runs in ${seconds} s, coverage ${cov:-?} edges, ${ft:-?} features, corpus ${corp:-?} inputs"
  else
    tail -n 40 "$out" >&2
    echo "fuzz: $target failed (full log: $out; input in $crashes/)" >&2
    failed+=("$target")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
