#!/usr/bin/env bash
# A stop signal while one of our own modal windows is open ends the program
# through its exit path: the window ends as its close box ends it (its worker
# stopped, an automatic run stopped with the board put back and the source's
# output off), then the wizard's exit puts the stored constants back and the
# program ends with exit code 0:
#  1. Trimin's input check (Calibration > Verify...), for each of SIGTERM,
#     SIGHUP and SIGINT.
#  2. Trimin's automatic run window with a run going against boardsim serve,
#     at a point and during the run's as-left check (the run's details
#     answered before it begins).
#  3. Trimout's as-found check (Next on the settings page) and its output
#     check alone (Calibration > Verify...).
#  4. Trimout's output test (Test > Dac...), paused and running.
# Runs inside scripts/xvfb-run-here.sh (a private X server) on an emulated
# 7303-V whose blocks come at once.
set -euo pipefail
trimin="$1"
trimout="$2"
boardsim="$3"
. "$(dirname "$0")/program_test.sh"

fail() { echo "modal end: $*" >&2; exit 1; }

# The program named $2 is started; its wizard window goes to $window.
start() {
  "$1" & pid=$!
  pids+=("$pid")
  program=$2
  window=$(wait_window "$3") || fail "no $program window"
}

# The operator opens a menu of the window with Alt and its letter and
# chooses the item by its letter. The keys arrive in order, and the popup
# the first opens takes the next one even before it is drawn.
choose() {
  xdotool windowfocus --sync "$1"
  xdotool key "alt+$2" "$3"
}

# A click in the middle of a control given in dialog units (x, y, width,
# height) of a window without a menu bar, its template $2 x $3 units.
click() {
  local WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(WIDTH|HEIGHT)=')"
  xdotool mousemove --window "$1" $(((2 * $4 + $6) * WIDTH / (2 * $2))) $(((2 * $5 + $7) * HEIGHT / (2 * $3))) \
    click 1
}

# Sends the signal and waits for the program, its exit code into $code. It
# ends within 2 s on an idle machine; the wait is bounded at 30 s so that a
# loaded machine cannot fail the test while a program that stays (the fault:
# a window that ignores the signal) still does.
end_with() {
  local signal=$1 what=$2 sleeper ended
  kill -"$signal" "$pid"
  sleep 30 >/dev/null 2>&1 & sleeper=$!
  code=0
  wait -n -p ended "$pid" "$sleeper" || code=$?
  [ "$ended" = "$pid" ] || fail "SIG$signal with $what open left $program running"
  kill "$sleeper" 2>/dev/null || true
  [ "$code" -eq 0 ] || fail "SIG$signal with $what open ended $program with $code, not through its exit path"
  ram_is_eeprom || fail "RAM differs from EEPROM after SIG$signal with $what open"
}

# Waits, at most 30 s, until the command succeeds.
until_true() {
  local deadline=$((SECONDS + 30))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

# What the bench's source answers to a query, over its SCPI socket.
source_says() {
  local fd reply
  exec {fd}<>"/dev/tcp/127.0.0.1/$sourcePort"
  printf '%s\n' "$1" >&"$fd"
  read -r -t 5 reply <&"$fd" || reply=""
  exec {fd}>&-
  echo "$reply"
}
source_on() { [ "$(source_says 'OUTP?')" = 1 ]; }

# The bench meter at DAC 0 reads at least this many volts.
meter_reaches() { awk -v v="$("$boardsim" meter 0 dac0)" -v at="$1" 'BEGIN { exit !(v >= at) }'; }

"$boardsim" create 0 7303 -V --ideal --time-scale 0 >/dev/null
ram_is_eeprom || fail "a new board does not apply its stored constants"
coproc SERVE { exec "$boardsim" serve 0 --source-port 0 --dac0-port 0 --dac1-port 0; }
server=$SERVE_PID
pids+=("$server")
read -r -t 30 role _ sourcePort <&"${SERVE[0]}" || fail "boardsim serve did not start"
[ "$role" = source ] || fail "boardsim serve said '$role' first"
mkdir -p "$XDG_CONFIG_HOME/KELM"
# Both manual checks without a question; a run slow enough to be caught in
# the middle (the meter's settle time is the source's too).
cat >"$XDG_CONFIG_HOME/KELM/zov73er-bench.ini" <<EOF
[Records]
AsFoundManual=always
AsLeftManual=always
[Source]
Resource=TCPIP::127.0.0.1::$sourcePort::SOCKET
[Meter]
SettleMs=300
EOF

for signal in TERM HUP INT; do
  start "$trimin" Trimin "^Zov73ER Calibration"
  choose "$window" c v
  wait_window "^Verification: Board 0" >/dev/null || fail "no input check window"
  end_with "$signal" "the input check"
done

# The run's window over the wizard, and the as-left check the run plays over
# both after its first save: each window ends in turn, the innermost first.
for moment in point check; do
  start "$trimin" Trimin "^Zov73ER Calibration"
  choose "$window" c a
  # The run's details are asked before it begins, so that it never stops for them.
  details=$(wait_window "^Calibration Details") || fail "no details asked before the automatic run"
  click "$details" 252 120 138 98 50 14
  run=$(wait_window "^Trimin: Automatic Calibration") || fail "no automatic run window"
  xdotool windowfocus --sync "$run"
  xdotool key alt+t
  if [ "$moment" = point ]; then
    until_true source_on || fail "the automatic run did not switch the source on"
    end_with TERM "an automatic run"
  else
    wait_window "^As-Left Verification: Board 0" >/dev/null || fail "the automatic run showed no as-left check"
    end_with TERM "an automatic run's as-left check"
  fi
  [ "$(source_says 'OUTP?')" = 0 ] || fail "the stopped run left the source's output on"
done

start "$trimout" Trimout "^Zov73ER DAC Calibration"
xdotool windowfocus --sync "$window"
xdotool key alt+n
wait_window "^As-Found Check: Board 0" >/dev/null || fail "no as-found check window"
end_with TERM "the as-found check"

start "$trimout" Trimout "^Zov73ER DAC Calibration"
choose "$window" c v
wait_window "^Verification: Board 0" >/dev/null || fail "no output check window"
end_with TERM "the output check"

# Step writes the next code and pauses: after three the code 2 stays; Start
# then writes the code 4 at once and holds it for two to three seconds.
for mode in paused running; do
  start "$trimout" Trimout "^Zov73ER DAC Calibration"
  choose "$window" t d
  test=$(wait_window "^Dialog$") || fail "no output test window"
  for _ in 1 2 3; do click "$test" 310 106 122 82 50 14; done
  until_true meter_reaches 0.0002 || fail "Step wrote nothing"
  if [ "$mode" = running ]; then
    click "$test" 310 106 10 82 50 14
    until_true meter_reaches 0.0008 || fail "Start wrote nothing"
  fi
  end_with TERM "the output test $mode"
done
kill "$server" 2>/dev/null || true
wait "$server" 2>/dev/null || true
echo "modal end: passed"
