#!/usr/bin/env bash
# Runs every benchmark in the build folder, then prints one table of the ratios they measured against
# their goals and one of the ratios held only to regression bounds (no goal set). Usage: scripts/bench.sh [build folder]. A benchmark that fails ends the run with an
# error after the table; a missed goal does not.
set -uo pipefail
build=${1:-build}
shopt -s nullglob
benches=("$build"/bench/*_bench)
if [ ${#benches[@]} -eq 0 ]; then
  echo "bench: no benchmarks in $build/bench; build first" >&2
  exit 1
fi

goals=$(mktemp)
bounds=$(mktemp)
output=$(mktemp)
trap 'rm -f "$goals" "$bounds" "$output"' EXIT
failed=()
for bench in "${benches[@]}"; do
  echo "== $bench"
  "$bench" | tee "$output"
  status=${PIPESTATUS[0]}
  grep '^goal | ' "$output" >>"$goals"
  grep '^bound | ' "$output" >>"$bounds"
  [ "$status" -eq 0 ] || failed+=("$(basename "$bench") (exit $status)")
done

table() {
  awk -F' [|] ' -v limit="$2" '
    { path[NR] = $2; measured[NR] = $3; goal[NR] = $4; verdict[NR] = $5; if (length($2) > w) w = length($2) }
    END {
      printf "%-" w "s  %9s  %-16s %s\n", "path", "measured", limit, "verdict"
      for (i = 1; i <= NR; ++i) printf "%-" w "s  %9s  %-16s %s\n", path[i], measured[i], goal[i], verdict[i]
    }' "$1"
}
echo
echo "== ratios against their goals"
table "$goals" goal
echo
echo "== ratios held to regression bounds (no goal set)"
table "$bounds" bound
if [ ${#failed[@]} -gt 0 ]; then
  echo "bench: failed: ${failed[*]}" >&2
  exit 1
fi
