#!/usr/bin/env bash
# Runs the campaign program headless for a bounded time on the game folder prepared from the sample
# disc image (as the launcher prepares a user's disc), then says where it stopped. Usage: scripts/run-campaign.sh [build folder] (RUN_SECONDS: the bound, 60).
# RUN_DUMP_FRAMES writes presented frames as PNG files: "300" every 300th frame, "60,120" those
# frames, "60," frame 60 alone; RUN_DUMP_DIR is their folder (made when missing; frames by default).
# RUN_AUTOPILOT names the script of controller input it plays (scripts/sample-autopilot.txt; empty: none).
# Settings reach the program from the environment too: TITLE_COMMAND_LINE="-start 0x5101" starts
# the sample title in its tour world (docs/native-tour.md), whose run ends by the title's hand-over to
# another program of the disc: the last line names it.
set -uo pipefail
build=${1:-build}
seconds=${RUN_SECONDS:-60}
bin="$build/bin"
program="$bin/tarnbrumo"
game_folder="$build/sample-support/Disc 7A4E21C6"
title="$game_folder/Brumo_Final_Xenon.exe"
for needed in "$program" "$title"; do
  if [ ! -e "$needed" ]; then
    echo "run: $needed is missing; build first" >&2
    exit 1
  fi
done

dump_args=()
if [ -n "${RUN_DUMP_FRAMES:-}" ]; then
  if ! [[ "$RUN_DUMP_FRAMES" =~ ^[[:space:]]*([1-9][0-9]*[[:space:]]*)(,[[:space:]]*[1-9][0-9]*[[:space:]]*)*,?[[:space:]]*$ ]]; then
    echo "run: RUN_DUMP_FRAMES=\"$RUN_DUMP_FRAMES\" is neither a frame step (\"300\") nor a list of frames (\"60,120\")" >&2
    exit 2
  fi
  dump_dir=${RUN_DUMP_DIR:-frames}
  if ! mkdir -p -- "$dump_dir" 2>/dev/null || [ ! -w "$dump_dir" ]; then
    echo "run: RUN_DUMP_DIR: cannot make or write the folder $dump_dir" >&2
    exit 2
  fi
  dump_args=(--dump_frames="$RUN_DUMP_FRAMES" --dump_frames_dir="$dump_dir")
  echo "run: dumping frames $RUN_DUMP_FRAMES into $dump_dir"
elif [ -n "${RUN_DUMP_DIR:-}" ]; then
  echo "run: RUN_DUMP_DIR is set without RUN_DUMP_FRAMES; no frames are dumped" >&2
fi

# The controller input it plays: the sample menu's key sequence, unless RUN_AUTOPILOT names another
# script (empty: none).
autopilot=${RUN_AUTOPILOT-$(dirname "$0")/sample-autopilot.txt}
autopilot_args=()
if [ -n "$autopilot" ]; then
  if [ ! -r "$autopilot" ]; then
    echo "run: RUN_AUTOPILOT: cannot read $autopilot" >&2
    exit 2
  fi
  autopilot_args=(--tarn_autopilot="$autopilot")
fi

# Where the program writes its log: next to it, unless the environment names another file.
log_file=${LOG_FILE:-$bin/logs/tarnbrumo.log}

log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "run: $program on $title, headless, at most ${seconds} s"
# SIGTERM reaches the program as the system's quit request, so that it shuts down in order.
# The program names the Metal plug-in itself.
CI=1 timeout --kill-after=10 "$seconds" "$program" --game_data_root="$game_folder" "${dump_args[@]}" "${autopilot_args[@]}" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}

if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  echo "run: stopped by the ${seconds} s bound while running"
  exit 0
fi
last_error=$(grep -E '\[(error|critical)\]' "$log" | tail -n 1 | sed -E 's/^\[[^]]*\] \[[^]]*\] \[[^]]*\] \[[^]]*\] //')
if [ "$status" -eq 0 ]; then
  # A title that ends by handing over to another program of the disc names it to the loader.
  handed_over_to=$(sed -nE 's/.*XamLoaderLaunchTitle: ("[^"]*").*starts when the title ends.*/\1/p' "$log" | tail -n 1)
  if [ -n "$handed_over_to" ] && grep -q "TARN: the title ended itself" "$log"; then
    next=$(sed -nE 's/.*TARN: .* requested .*: starting (.*)$/\1/p' "$log" | tail -n 1)
    after="no program of that name is built here"
    [ -n "$next" ] && after="$next starts after it"
    echo "run: the title handed over to $handed_over_to and ended ($after); the program exited with status 0"
  elif grep -qE "Execution complete|TARN: the title ended itself" "$log"; then
    echo "run: the title's main thread ended; the program exited with status 0"
  else
    echo "run: the program exited with status 0"
  fi
  exit 0
fi
echo "run: start-up stopped with status $status${last_error:+: $last_error}"
if [ -f "$log_file" ]; then
  echo "run: the log file is $log_file"
else
  echo "run: no log file was written (it would be $log_file)"
fi
exit "$status"
