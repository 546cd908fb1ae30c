# Sourced by the tests of the real programs: a private set of folders for
# everything the programs and boardsim keep, the processes started ended with
# the test, and a wait for a window by its title. Runs inside
# scripts/xvfb-run-here.sh (a private X server).
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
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
