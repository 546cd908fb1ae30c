#!/usr/bin/env bash
# A second trimin is refused with "Calibration Program Already Running" and
# exit code 1; a trimin killed with SIGKILL leaves nothing that stops the next.
# Runs inside scripts/xvfb-run-here.sh (a private X server).
set -euo pipefail
trimin="$1"
. "$(dirname "$0")/program_test.sh"

"$trimin" & first=$!; pids+=("$first")
wait_window "^Zov73ER Calibration" >/dev/null

"$trimin" & second=$!; pids+=("$second")
box=$(wait_window "^Trimin$")
# No window manager runs here: focus the box ourselves, then press Return.
xdotool windowfocus --sync "$box"
xdotool key Return
code=0; wait "$second" || code=$?
[ "$code" -eq 1 ] || { echo "second instance ended with $code, not 1" >&2; exit 1; }
kill -0 "$first" || { echo "the first instance did not survive the second" >&2; exit 1; }

kill -9 "$first"; wait "$first" 2>/dev/null || true
"$trimin" & third=$!; pids+=("$third")
wait_window "^Zov73ER Calibration" >/dev/null
if xdotool search --onlyvisible --name "^Trimin$" >/dev/null 2>&1; then
  echo "the start after a killed instance was refused" >&2; exit 1
fi
echo "instance guard: passed"
