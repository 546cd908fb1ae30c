#!/usr/bin/env bash
# Crash safety of the stored constants: a save and a restore of the input
# constants (Trimin's) and of a DAC's (Trimout's: DAC 0's bipolar table from
# its prepared point, a .cal file into DAC 1) on a file-backed emulated
# 7303-V, each killed with SIGKILL at a random moment, N times each (default
# 100). After every kill the board's files must load, and once the next
# program has taken the board up (as either program does when it opens it)
# EEPROM must hold entirely the old or entirely the new constants, no DAC
# block torn or mixed, with on-board RAM applying them.
#
#   scripts/crash-safety.sh [N] [CRASH_WRITER]
#
# Prints per operation how many kills left a board file that does not load
# ("torn") and how many left mixed constants, before and after the next
# program took the board up. Exits 1 when any board is torn or mixed after.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-100}"
writer="${2:-${BUILD_DIR:-build}/tests/crash/crash_writer}"
[ -x "$writer" ] || { echo "no crash writer at $writer (build the suite first)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state"
export XDG_RUNTIME_DIR="$work/run" ZOV73ER_EMULATOR_DIR="$work/boards"
export ZOV73ER_DIAGNOSTICS_DIR="$work/diagnostics"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$writer" backup "$work/new.cal"
"$writer" dac-backup "$work/dac1.cal"

failed=0
for operation in save restore dac-save dac-restore; do
  declare -A count=([torn]=0 [mixed]=0 [old]=0 [new]=0 [ram]=0 [after_torn]=0 [after_mixed]=0
                    [after_ram]=0 [recovered]=0)
  args=("$operation")
  [ "$operation" = restore ] && args+=("$work/new.cal")
  [ "$operation" = dac-restore ] && args+=("$work/dac1.cal")
  # How long the operation takes here, so that the kills fall within it.
  "$writer" reset
  took=$("$writer" "${args[@]}" | tail -n 1)
  span=$((took + took / 5 + 1))
  for ((run = 0; run < runs; run++)); do
    "$writer" reset
    # Killed with SIGKILL at a random moment of the operation (or just after):
    # the writer has a thread of its own send it, timed from the operation's
    # start, which a signal from here could not hit as closely.
    "$writer" "${args[@]}" $(((RANDOM * 32768 + RANDOM) % span)) >/dev/null 2>&1 &
    wait $! 2>/dev/null || true

    if ! state=$("$writer" check "$operation"); then
      count[torn]=$((count[torn] + 1))
    else
      read -r contents ram <<<"$state"
      count[$contents]=$((count[$contents] + 1))
      [ "$ram" = ram ] && count[ram]=$((count[ram] + 1))
    fi
    # The next program of the suite takes the board up.
    said=$("$writer" open)
    [ -n "$said" ] && count[recovered]=$((count[recovered] + 1))
    if ! state=$("$writer" check "$operation"); then
      count[after_torn]=$((count[after_torn] + 1))
    else
      read -r contents ram <<<"$state"
      [ "$contents" = mixed ] && count[after_mixed]=$((count[after_mixed] + 1))
      [ "$ram" = ram ] && count[after_ram]=$((count[after_ram] + 1))
    fi
  done
  echo "$operation (about $took us): $runs kills: at the kill ${count[torn]} torn, ${count[mixed]} mixed" \
       "(${count[old]} old, ${count[new]} new, RAM applying EEPROM in ${count[ram]});" \
       "after the next start ${count[after_torn]} torn, ${count[after_mixed]} mixed of $runs," \
       "RAM applying EEPROM in ${count[after_ram]}, ${count[recovered]} put back and said so"
  if ((count[torn] + count[after_torn] + count[after_mixed] > 0 || count[after_ram] != runs)); then
    failed=1
  fi
  unset count
done
if ((failed)); then echo "crash safety: FAILED" >&2; exit 1; fi
echo "crash safety: passed"
