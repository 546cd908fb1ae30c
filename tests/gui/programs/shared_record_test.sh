#!/usr/bin/env bash
# The shared board record belongs to the login session: trimin keeps it as a
# file in its own $XDG_RUNTIME_DIR, so programs of two sessions do not see
# each other's record. A peer that keeps the record's attach lock does not
# keep trimin from starting: after a bounded wait it says so in a box and
# goes on with a private record.
# Runs inside scripts/xvfb-run-here.sh (a private X server).
set -euo pipefail
trimin="$1"
boardsim="$2"
work=$(mktemp -d)
. "$(dirname "$0")/kill_ours.sh"
pids=()
cleanup() {
  kill_ours "${pids[@]}"
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state"
# Each trimin below is given a session folder of its own.
export XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
"$boardsim" create 0 7303 -V >/dev/null

fail() { echo "$*" >&2; exit 1; }

# Waits up to 20 s for a visible window of the process whose title matches.
wait_window() {
  for _ in $(seq 1 400); do
    if id=$(xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null | head -n 1) &&
       [ -n "$id" ]; then
      echo "$id"; return 0
    fi
    sleep 0.05
  done
  fail "no window '$2' of process $1"
}

# A session of its own: a private runtime folder.
session() { mkdir -p "$work/$1" && chmod 700 "$work/$1" && echo "$work/$1"; }

# userCount, the last 32-bit word of the 1288-byte record.
user_count() { od -An -tu4 -j1284 -N4 "$1/_Kelm Shared Info_" | tr -d ' '; }

run_a=$(session run-a)
run_b=$(session run-b)
XDG_RUNTIME_DIR="$run_a" "$trimin" & a=$!; pids+=("$a")
wait_window "$a" "^Zov73ER Calibration" >/dev/null
XDG_RUNTIME_DIR="$run_b" "$trimin" & b=$!; pids+=("$b")
wait_window "$b" "^Zov73ER Calibration" >/dev/null
for run in "$run_a" "$run_b"; do
  [ -f "$run/_Kelm Shared Info_" ] || fail "no record in $run"
  [ "$(user_count "$run")" = 1 ] || fail "the record in $run counts $(user_count "$run") users"
done
kill "$a" "$b"; wait "$a" "$b" 2>/dev/null || true

run_c=$(session run-c)
# The holder is the sleeping process itself, so killing it lets go of the lock.
(exec 8>"$run_c/_Kelm Shared Info_.attach.lock"; flock 8; exec sleep 120) >/dev/null &
holder=$!; pids+=("$holder")
for _ in $(seq 1 100); do
  flock -n "$run_c/_Kelm Shared Info_.attach.lock" true || break
  sleep 0.05
done
XDG_RUNTIME_DIR="$run_c" "$trimin" & c=$!; pids+=("$c")
box=$(wait_window "$c" "^Trimin$")
xdotool windowfocus --sync "$box"
xdotool key Return
wait_window "$c" "^Zov73ER Calibration" >/dev/null
[ ! -e "$run_c/_Kelm Shared Info_" ] || fail "a record was made without the attach lock"
kill -0 "$c" || fail "trimin ended after the attach wait"
echo "shared record per session and bounded attach wait: passed"
