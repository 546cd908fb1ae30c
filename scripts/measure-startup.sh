#!/usr/bin/env bash
# How long trimin or trimout takes from its start to its first shown window,
# on an emulated 7303-V board, in a private X server: ten starts, each time and
# the median in seconds.
# Usage: scripts/measure-startup.sh [path/to/trimin or path/to/trimout]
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
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$boardsim" create 0 7303 -V >/dev/null

times=()
for run in $(seq 1 10); do
  start=$(date +%s.%N)
  "$program" & pid=$!
  until xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; do :; done
  end=$(date +%s.%N)
  kill "$pid"; wait "$pid" 2>/dev/null || true
  times+=("$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}')")
  printf 'start %2d: %.3f s\n' "$run" "${times[-1]}"
done
printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "median: %.3f s\n", (a[5]+a[6])/2}'
