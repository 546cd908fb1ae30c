#!/usr/bin/env bash
# How long trimin or trimout takes from its start to its first shown window,
# in a private X server: ten starts on an emulated 7303-V (board 0) whose default
# .con file lists one board, then ten whose file lists 256 boards; each time,
# the medians in seconds and their ratio.
# Usage: scripts/measure-startup.sh [path/to/trimin or path/to/trimout]
# Everything it makes lives in one temporary folder: its own XDG folders and
# XDG_RUNTIME_DIR (so the program neither meets another session's instance
# lock nor its shared board record), its own emulator and diagnostics folders.
set -euo pipefail
cd "$(dirname "$0")/.."
program="${1:-build/gui/programs/trimin}"
boardsim="$(dirname "$program")/../../tools/boardsim/boardsim"
case "$(basename "$program")" in
  trimout) title="^Zov73ER DAC Calibration" ;;
  *) title="^Zov73ER Calibration" ;;
esac

if [ -z "${DISPLAY_READY:-}" ]; then
  DISPLAY_READY=1 exec scripts/xvfb-run-here.sh "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state"
export XDG_RUNTIME_DIR="$work/run"
export ZOV73ER_EMULATOR_DIR="$work/emulator" ZOV73ER_DIAGNOSTICS_DIR="$work/diagnostics"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# Ten starts; prints each and leaves the median in $median.
measure() {
  local times=() run start end pid
  for run in $(seq 1 10); do
    start=$(date +%s.%N)
    "$program" & pid=$!
    until xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; do :; done
    end=$(date +%s.%N)
    kill "$pid"; wait "$pid" 2>/dev/null || true
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}')")
    printf 'start %2d: %.3f s\n' "$run" "${times[-1]}"
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print (a[5]+a[6])/2}')
}

"$boardsim" create 0 7303 -V >/dev/null
echo "1 board:"
measure; one=$median
printf 'median: %.3f s\n' "$one"

# boardsim writes the default file of the model with every board it has made.
for n in $(seq 1 255); do "$boardsim" create "$n" 7303 -V >/dev/null; done
echo "256 boards:"
measure; many=$median
printf 'median: %.3f s\n' "$many"
awk -v a="$one" -v b="$many" 'BEGIN {printf "256 boards over 1 board: %.3f\n", b / a}'
