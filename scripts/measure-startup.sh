#!/usr/bin/env bash
# How long trimin or trimout takes from its start to its first shown window,
# in a private X server: ten starts on an emulated 7303-V (board 0) whose default
# .con file lists one board, then ten with 10,000 records of that board in the
# record store, then ten whose file lists 256 boards; each time, the medians in
# seconds and their ratios to the first.
# Usage: scripts/measure-startup.sh [path/to/trimin or path/to/trimout]
# Everything it makes lives in one temporary folder: its own XDG folders and
# XDG_RUNTIME_DIR (so the program neither meets another session's instance
# lock nor its shared board record), its own emulator and diagnostics folders.
set -euo pipefail
cd "$(dirname "$0")/.."
program="${1:-build/gui/programs/trimin}"
boardsim="$(dirname "$program")/../../tools/boardsim/boardsim"
records="$(dirname "$program")/../../tools/records/kelm-records"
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

# 10,000 passing checks of board 0, taken into the store before the starts.
python3 - >"$work/board0.jsonl" <<'RECORDS'
import json
point = {"label": "zero", "expectedVolts": 0.0, "expectedCode": 0, "measuredCode": 0, "errorCodes": 0,
         "errorVolts": 0.0, "toleranceCodes": 2, "toleranceVolts": 0.0006, "result": "PASS"}
for n in range(10000):
    print(json.dumps({"run": "run-%d" % n, "kind": "verification",
                      "board": {"index": 0, "model": 7303, "boardLevel": 0, "optionFlags": 0, "boardInfo": ""},
                      "program": "Trimin", "version": "1.1",
                      "utc": "2026-%02d-%02dT10:00:00Z" % (n % 12 + 1, n % 28 + 1), "localOffsetMinutes": 0,
                      "operator": "tech", "instruments": [], "backupFile": "", "saved": False,
                      "ranges": [{"channel": "ADC0", "inputConfig": 1, "unipolar": 0, "gain": 1,
                                  "asFound": [point] * 3, "asLeft": [point] * 5}]}))
RECORDS
"$records" import "$work/board0.jsonl" >/dev/null
echo "10,000 records of board 0:"
measure; stored=$median
printf 'median: %.3f s\n' "$stored"
awk -v a="$one" -v b="$stored" 'BEGIN {printf "10,000 records over none: %.3f\n", b / a}'

# boardsim writes the default file of the model with every board it has made.
for n in $(seq 1 255); do "$boardsim" create "$n" 7303 -V >/dev/null; done
echo "256 boards:"
measure; many=$median
printf 'median: %.3f s\n' "$many"
awk -v a="$one" -v b="$many" 'BEGIN {printf "256 boards over 1 board: %.3f\n", b / a}'
