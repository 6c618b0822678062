#!/usr/bin/env bash
# Times CI's run (.ci/run: `make test`, then `make asan`) in a clean clone of the checkout's HEAD,
# phase by phase: wall time, the CPU time of everything the phase ran, the compiler cache's hits,
# and the disk that the build folders standing at the phase's end take.
#
#   scripts/ci-time.sh [--cold | --cache DIR] [--jobs N] [--rev REV] [--keep]
#
#   (default)    the compiler cache as configured (the one shared by the machine's builds)
#   --cold       fresh, empty caches of its own, removed afterwards: the time of a first run
#   --cache DIR  caches of its own in DIR, created when missing and kept: run twice for a cold,
#                then a warm run
#   --jobs N     parallel compiles and tests (default: the machine's cores, as .ci/run)
#   --rev REV    the commit to time (default HEAD)
#   --keep       keeps the clone (its path is printed)
#
# The caches are ccache's and the software Vulkan driver's of compiled shaders, which some tests
# fill. The clone goes into a fresh folder under ${TMPDIR:-/tmp}, another path than the checkout's,
# as CI's is; uncommitted changes are not in it. As in .ci/run, the plain build goes before the
# sanitizer build starts; with --keep both build folders stay (mind the disk), with ninja's log of
# each step's time (build/.ninja_log) and ctest's of each test's (build/Testing/Temporary/LastTest.log).
set -euo pipefail

usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit "${1:-0}"; }

cold=0 cache="" jobs=$(nproc) rev=HEAD keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --cold) cold=1 ;;
    --cache) [ $# -ge 2 ] || usage 2; cache=$2; shift ;;
    --jobs) [ $# -ge 2 ] && [[ $2 =~ ^[1-9][0-9]*$ ]] || usage 2; jobs=$2; shift ;;
    --rev) [ $# -ge 2 ] || usage 2; rev=$2; shift ;;
    --keep) keep=1 ;;
    -h|--help) usage ;;
    *) echo "ci-time: unknown argument $1" >&2; usage 2 ;;
  esac
  shift
done
[ "$cold" = 0 ] || [ -z "$cache" ] || { echo "ci-time: --cold and --cache exclude each other" >&2; exit 2; }

root=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
work=$(mktemp -d "${TMPDIR:-/tmp}/ci-time.XXXXXX")
cleanup() { if [ "$keep" = 1 ]; then echo "ci-time: the clone stays in $work/clone"; else rm -rf "$work"; fi; }
trap cleanup EXIT

if [ "$cold" = 1 ]; then
  cache=$work/caches
fi
if [ -n "$cache" ]; then
  mkdir -p "$cache/ccache" "$cache/mesa"
  cache=$(cd "$cache" && pwd)
  export CCACHE_DIR=$cache/ccache MESA_SHADER_CACHE_DIR=$cache/mesa
fi
# The cache's counters of this run alone, whoever else builds on the machine meanwhile.
export CCACHE_STATSLOG=$work/ccache-stats.log

commit=$(git -C "$root" rev-parse --verify "$rev^{commit}")
[ "$rev" != HEAD ] || [ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ] ||
  echo "ci-time: the checkout has uncommitted changes; the clone has HEAD only"
git clone -q --no-local --no-checkout "$root" "$work/clone"
cd "$work/clone"
git checkout -q --detach "$commit"

echo "ci-time: $(git log -1 --format='%h %s') in $work/clone, $jobs jobs, caches ${cache:-as configured}"
echo "ci-time: $(nproc) cores; load at start:$(uptime | sed 's/.*load average://')"

phases=() walls=() cpus=() notes=() disks=()
# The build folders of the clone, largest first: "build-asan 3.1G build 9.8G".
disk_use() {
  local d
  for d in build*/; do
    [ -d "$d" ] && du -s --block-size=1M "$d"
  done | sort -rn | awk '{sub("/$", "", $2); printf "%s%s %.1fG", (NR > 1 ? ", " : ""), $2, $1 / 1024}'
}
phase() {  # phase <name> <make target>: runs one step of .ci/run, timed
  local name=$1 target=$2 times=$work/times hits="" rc=0
  : >"$CCACHE_STATSLOG"
  echo "== $name (make $target)"
  /usr/bin/time -f '%e %U %S' -o "$times" make "$target" JOBS="$jobs" || rc=$?
  # The last line: time puts a line of the exit status before it when the command fails.
  read -r wall user sys < <(tail -n 1 "$times") || true
  if [ -s "$CCACHE_STATSLOG" ]; then
    hits=$(ccache --show-log-stats 2>/dev/null | awk '/^ *Hits:/ && !h {h=$2" of "$4} END {print h}')
    [ -z "$hits" ] || hits="cache hits $hits"
  fi
  phases+=("$name") walls+=("${wall%.*}") cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN {printf "%d", u + s}')")
  notes+=("$hits") disks+=("$(disk_use)")
  [ "$rc" = 0 ] || { report; echo "ci-time: $name failed"; exit "$rc"; }
}
report() {
  local i total=0 total_cpu=0
  echo
  printf '%-16s %8s %10s  %-28s %s\n' phase wall/s cpu/s "" "build folders at the end"
  for i in "${!phases[@]}"; do
    printf '%-16s %8s %10s  %-28s %s\n' "${phases[$i]}" "${walls[$i]}" "${cpus[$i]}" "${notes[$i]}" "${disks[$i]}"
    total=$((total + walls[i])) total_cpu=$((total_cpu + cpus[i]))
  done
  printf '%-16s %8s %10s\n' total "$total" "$total_cpu"
  echo "ci-time: load at end:$(uptime | sed 's/.*load average://')"
}

make deps >/dev/null
phase configure configure
phase build build
phase test test
# As .ci/run: the two builds never share the disk (with --keep the plain one stays, for its logs).
[ "$keep" = 1 ] || rm -rf build
phase asan-configure asan-configure
phase asan-build asan-build
phase asan-test asan
report
[ -z "$cache" ] || echo "ci-time: the compiler cache holds $(du -sh "$CCACHE_DIR" | cut -f1)"
