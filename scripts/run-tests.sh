#!/usr/bin/env bash
# Runs every test of a build folder: scripts/run-tests.sh BUILD JOBS [ctest arguments].
# A test that fails is run once more; one that passes then is named at the end as flaky, with the
# output of its failed run above, so that it is seen and mended. The run fails when a test fails
# twice, or when any test was flaky and FLAKY_FAILS=1.
set -uo pipefail
build=$1
jobs=$2
shift 2
mkdir -p "$build/Testing"
log="$(cd "$build" && pwd)/Testing/run-tests.log"
(cd "$build" && ctest --output-on-failure -j "$jobs" --repeat until-pass:2 "$@") 2>&1 | tee "$log"
status=${PIPESTATUS[0]}

# "12/90 Test #7: Name ....***Failed  0.1 sec": a run that failed (a skipped test is marked so too,
# and is left out); the final list names the tests that failed their rerun too.
failed_runs=$(grep -v '\*\*\*Skipped' "$log" | sed -nE 's/^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: ([^ ]+) \.+ *\*\*\*.*/\2/p' | sort -u)
failed_twice=$(sed -n '/^The following tests FAILED:/,$p' "$log" | sed -nE 's/^\s+[0-9]+ - ([^ ]+) .*/\1/p' | sort -u)
flaky=$(comm -23 <(printf '%s\n' "$failed_runs" | sed '/^$/d') <(printf '%s\n' "$failed_twice" | sed '/^$/d'))
if [[ -n "$flaky" ]]; then
  echo
  echo "Flaky: these tests failed once and passed when run again (their first output is above):"
  printf '  %s\n' $flaky
  [[ "${FLAKY_FAILS:-0}" == 1 && $status == 0 ]] && status=1
fi
exit "$status"
