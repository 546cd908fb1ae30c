#!/usr/bin/env bash
# Trimin ended in the middle of a calibration leaves the board as its stored
# constants say, however it is ended:
#  1. SIGTERM after a Calibrate runs the exit path: RAM equals EEPROM again.
#  2. SIGKILL after a Calibrate leaves the working correction neutral and a
#     restore-pending mark; the next start puts the stored constants back and
#     says so in one box: RAM equals EEPROM again, and a further start says
#     nothing.
#  3. SIGHUP and SIGINT end it the same way as SIGTERM.
#  4. The mark a Trimin killed that way leaves is honoured by Trimout too.
# Runs inside scripts/xvfb-run-here.sh (a private X server) on an emulated
# 7303-V whose blocks come at once.
set -euo pipefail
trimin="$1"
boardsim="$2"
trimout="$3"
. "$(dirname "$0")/program_test.sh"
mark="$XDG_RUNTIME_DIR/KELM_board0.pending"

fail() { echo "end paths: $*" >&2; exit 1; }

# The operator clicks a control of the wizard's window, given in dialog units
# of its template (x, y, width, height). The units are found from the window's
# size: 332 x 212 units below the menu bar.
click() {
  local window=$1 x=$2 y=$3 w=$4 h=$5 width height bw bh bar=-1
  eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(WIDTH|HEIGHT)=')"
  width=$WIDTH height=$HEIGHT
  bw=$(((width * 4 + 166) / 332))
  for bh in $(seq 8 40); do
    bar=$((height - (212 * bh + 4) / 8))
    ((bar >= 10 && bar < 40)) && break
  done
  ((bar >= 10 && bar < 40)) || fail "no dialog units fit a window of ${width}x${height}"
  xdotool mousemove --window "$window" $(((2 * x + w) * bw / 8)) $((bar + (2 * y + h) * bh / 16)) click 1
}

start() {
  "$trimin" & pid=$!
  pids+=("$pid")
  window=$(wait_window "^Zov73ER Calibration") || fail "no window"
}

# Next on the settings page, Calibrate on the negative point; the measurement
# has begun once RAM no longer holds the stored constants. A window that has
# only just appeared may miss a click: then Next and Calibrate go again (at
# most to the positive point, whose Calibrate sits where the results page's
# Save would), after up to 10 s, which a busy machine may take for a block.
calibrate() {
  for _ in 1 2 3; do
    click "$window" 212 180 50 14
    sleep 0.2
    click "$window" 200 65 56 14
    for _ in $(seq 1 200); do
      ram_is_eeprom || return 0
      sleep 0.05
    done
  done
  fail "Calibrate changed nothing on the board"
}

# Sends the signal and waits for the program; its exit code goes to $code.
end_with() {
  code=0
  kill -"$1" "$pid"
  wait "$pid" 2>/dev/null || code=$?
}

"$boardsim" create 0 7303 -V --ideal --time-scale 0 >/dev/null
"$boardsim" source 0 -10 >/dev/null
ram_is_eeprom || fail "a new board does not apply its stored constants"

for signal in TERM HUP INT; do
  start
  calibrate
  [ -e "$mark" ] || fail "no restore-pending mark during a calibration"
  end_with "$signal"
  [ "$code" -eq 0 ] || fail "SIG$signal ended trimin with $code, not through its exit path"
  ram_is_eeprom || fail "RAM differs from EEPROM after SIG$signal"
  [ ! -e "$mark" ] || fail "the mark stayed after SIG$signal"
done

start
calibrate
end_with KILL
ram_is_eeprom && fail "SIGKILL left RAM as EEPROM: nothing was tested"
[ -e "$mark" ] || fail "SIGKILL left no restore-pending mark"

"$trimin" & pid=$!; pids+=("$pid")
box=$(wait_window "^Trimin$") || fail "the start after SIGKILL did not say that it put the constants back"
ram_is_eeprom || fail "RAM differs from EEPROM after the start that followed SIGKILL"
[ ! -e "$mark" ] || fail "the mark stayed after the constants were put back"
# No window manager runs here: focus the box ourselves, then press Return.
xdotool windowfocus --sync "$box"
xdotool key Return
wait_window "^Zov73ER Calibration" >/dev/null || fail "no window after the box"
end_with TERM
[ "$code" -eq 0 ] || fail "SIGTERM after the recovery ended trimin with $code"

# The recovery's box comes while the board is opened, before the window
# shows: once the window is there, a second one would be open already.
start
xdotool search --onlyvisible --name "^Trimin$" >/dev/null 2>&1 && fail "the recovery was told twice"
end_with TERM
[ "$code" -eq 0 ] || fail "SIGTERM on an idle window ended trimin with $code"
ram_is_eeprom || fail "RAM differs from EEPROM at the end"

start
calibrate
end_with KILL
[ -e "$mark" ] || fail "SIGKILL left no restore-pending mark"
"$trimout" & pid=$!; pids+=("$pid")
wait_window "^Trimout$" >/dev/null || fail "Trimout did not say that it put the constants back"
ram_is_eeprom || fail "RAM differs from EEPROM after Trimout's start"
[ ! -e "$mark" ] || fail "the mark stayed after Trimout put the constants back"
# Trimout goes with the test.
echo "end paths: passed"
