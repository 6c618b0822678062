#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time from its seeds, FUZZ_JOBS at once.
# Usage: scripts/fuzz.sh <fuzz build folder> <seconds> [jobs] [name filter, an extended regex]
# What a run finds is kept in <build>/corpus/<target>, a crash's input in <build>/artifacts, each
# target's output in <build>/logs/<target>.log; the summary gives each target's inputs and status.
set -uo pipefail
build=$1
seconds=$2
jobs=${3:-1}
filter=${4:-.}
mkdir -p "$build/corpus" "$build/artifacts" "$build/logs"

run_one() {
  local f=$1 name seeds dict log
  name=$(basename "$f")
  seeds=tools/fuzz/corpus/$name
  log=$build/logs/$name.log
  if [ ! -d "$seeds" ]; then
    echo "$name has no seed corpus in $seeds" | tee "$log"
    return 1
  fi
  mkdir -p "$build/corpus/$name"
  dict=()
  [ -f "tools/fuzz/$name.dict" ] && dict=("-dict=tools/fuzz/$name.dict")
  "$f" -max_total_time="$seconds" -artifact_prefix="$build/artifacts/$name-" "${dict[@]}" \
    "$build/corpus/$name" "$seeds" >"$log" 2>&1
  local status=$?
  # libFuzzer's last status line counts the inputs it ran ("#1234 DONE ..." or the last pulse).
  local runs
  runs=$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#')
  if [ "$status" -eq 0 ]; then
    echo "== $name: clean, ${runs:-0} inputs in ${seconds} s"
  else
    echo "== $name: FAILED (status $status) after ${runs:-0} inputs; see $log"
  fi
  return "$status"
}
export -f run_one
export build seconds

targets=$(find "$build" -name '*_fuzz' -type f -executable | sort | grep -E "$filter")
[ -n "$targets" ] || { echo "fuzz: no target in $build matches '$filter'" >&2; exit 1; }
echo "fuzz: $(echo "$targets" | wc -l) targets, ${seconds} s each, ${jobs} at once"
echo "$targets" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {}
