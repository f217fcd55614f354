# Shared by the scripts beside it; sourced, never run. Expects $root, the
# repository's root.

# configure_and_build WHO NAME BUILD_DIR CONFIGURE_ARG... -- [TARGET...]
# Configures with cmake and the given arguments, then builds the targets (all
# without any), writing both steps to build/NAME.log. When either fails it
# shows the end of the log and stops the script with
# "WHO: the NAME build failed (full log: ...)".
configure_and_build() {
  local who=$1 name=$2 dir=$3
  shift 3
  local configure=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    configure+=("$1")
    shift
  done
  [ $# -gt 0 ] && shift
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  local log="$root/build/$name.log"
  mkdir -p "$root/build"
  if ! { cmake "${configure[@]}" && cmake --build "$dir" -j"$(nproc)" "${targets[@]}"; } >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "$who: the $name build failed (full log: $log)" >&2
    exit 1
  fi
}
