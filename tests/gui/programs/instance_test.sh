#!/usr/bin/env bash
# A second trimin (or trimout) is refused with its "... Program Already
# Running" box and exit code 1; one killed with SIGKILL leaves nothing that
# stops the next. Runs inside scripts/xvfb-run-here.sh (a private X server).
# Usage: instance_test.sh path/to/trimin|path/to/trimout
set -euo pipefail
program="$1"
case "$(basename "$program")" in
  trimout) main="^Zov73ER DAC Calibration" box="^Trimout$" ;;
  *) main="^Zov73ER Calibration" box="^Trimin$" ;;
esac
. "$(dirname "$0")/program_test.sh"

"$program" & first=$!; pids+=("$first")
wait_window "$main" >/dev/null

"$program" & second=$!; pids+=("$second")
refusal=$(wait_window "$box")
# No window manager runs here: focus the box ourselves, then press Return.
xdotool windowfocus --sync "$refusal"
xdotool key Return
code=0; wait "$second" || code=$?
[ "$code" -eq 1 ] || { echo "second instance ended with $code, not 1" >&2; exit 1; }
kill -0 "$first" || { echo "the first instance did not survive the second" >&2; exit 1; }

kill -9 "$first"; wait "$first" 2>/dev/null || true
"$program" & third=$!; pids+=("$third")
wait_window "$main" >/dev/null
if xdotool search --onlyvisible --name "$box" >/dev/null 2>&1; then
  echo "the start after a killed instance was refused" >&2; exit 1
fi
echo "instance guard: passed"
