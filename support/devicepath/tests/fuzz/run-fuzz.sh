#!/usr/bin/env bash
# Runs each fuzz target for SECONDS seconds over its seeds (seeds/TARGET beside this script or in
# the build tree) and the corpus kept in the build tree, with its dictionary (TARGET.dict) when
# there is one. Fails on any crash, leak, time-out or sanitizer report, leaving the input under
# artifacts/.
# usage: run-fuzz.sh BUILD_DIR SECONDS TARGET...
set -euo pipefail
build=$1
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
# One target: 0 when it ran its time without a finding.
fuzz () {
  local target=$1
  local corpus=$build/corpus/$target
  local artifacts=$build/artifacts/$target/
  mkdir -p "$corpus" "$artifacts"
  local args=(-max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$artifacts")
  if [ -f "$here/$target.dict" ]; then
    args+=(-dict="$here/$target.dict")
  fi
  local inputs=("$corpus")
  # Seeds beside this script, or copied into the build tree by the target's own folder.
  local seeds
  for seeds in "$here/seeds/$target" "$build/seeds/$target"; do
    if [ -d "$seeds" ]; then
      inputs+=("$seeds")
    fi
  done
  local log=$build/$target.log
  if ! "$build/fuzz/$target" "${args[@]}" "${inputs[@]}" > "$log" 2>&1; then
    tail -n 40 "$log"
    echo "$target: FAILED (the input is under $artifacts; the log is $log)"
    return 1
  fi
  echo "$target: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log" | tail -n 1), no crash"
}

# The targets run side by side; each reports when it ends, and any finding fails the run.
pids=()
for target in "$@"; do
  fuzz "$target" &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
exit $status
