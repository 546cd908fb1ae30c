# Sourced by the tests of the real programs: a private set of folders for
# everything the programs and boardsim keep, the processes started ended with
# the test, and a wait for a window by its title. Runs inside
# scripts/xvfb-run-here.sh (a private X server).
work=$(mktemp -d)
. "$(dirname "${BASH_SOURCE[0]}")/kill_ours.sh"
pids=()
cleanup() {
  kill_ours "${pids[@]}"
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state"
export XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/run" ZOV73ER_EMULATOR_DIR="$work/boards"
export ZOV73ER_DIAGNOSTICS_DIR="$work/diagnostics"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

# Waits up to 20 s for a window whose title matches; prints its id.
wait_window() {
  for _ in $(seq 1 400); do
    if id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) && [ -n "$id" ]; then
      echo "$id"; return 0
    fi
    sleep 0.05
  done
  echo "no window '$1'" >&2; return 1
}

# RAM of board 0 holds its EEPROM as the board applies it: table words with
# the bytes of their low half exchanged, the gain offsets as stored. Needs
# $boardsim.
ram_is_eeprom() {
  local -a ram eeprom
  mapfile -t ram < <("$boardsim" dump 0 ram)
  mapfile -t eeprom < <("$boardsim" dump 0 eeprom)
  [ "${#ram[@]}" -eq 776 ] && [ "${#eeprom[@]}" -eq 776 ] || return 1
  local i e w
  for ((i = 0; i < 776; i++)); do
    e=$((16#${eeprom[i]}))
    w=$e
    ((i < 768)) && w=$(((e & 0xFFFF0000) | ((e & 0xFF) << 8) | ((e >> 8) & 0xFF)))
    [ "$w" -eq "$((16#${ram[i]}))" ] || return 1
  done
}
