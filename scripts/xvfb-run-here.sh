#!/usr/bin/env bash
# Runs a command with DISPLAY set to a private Xvfb server that ends with it.
# Used by the tests and scripts that need a real X window system. The server
# picks a free display number itself (-displayfd), so that several of these
# may start at the same moment.
set -euo pipefail
dir=$(mktemp -d)
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true; rm -rf "$dir"' EXIT
number=""
read -r -t 30 number <"$dir/display" || true
[ -n "$number" ] || { echo "Xvfb did not start" >&2; exit 1; }
display=":$number"
for _ in $(seq 1 200); do
  DISPLAY="$display" xdotool getmouselocation >/dev/null 2>&1 && break
  sleep 0.05
done
DISPLAY="$display" "$@"
