#!/usr/bin/env bash
# Runs a command with DISPLAY set to a private Xvfb server that ends with it.
# Used by the tests and scripts that need a real X window system.
set -euo pipefail
# Xvfb picks a free display number itself and writes it to the pipe, so two
# runs started at once never share (or fight over) one server. -noreset: a
# test that ends its program and starts the next must not meet the server
# resetting itself after its last client left.
numberFile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$numberFile" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true; rm -f "$numberFile"' EXIT
for _ in $(seq 1 200); do
  [ -s "$numberFile" ] && break
  kill -0 "$server" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
display=":$(head -n 1 "$numberFile")"
[ "$display" != ":" ] || { echo "Xvfb gave no display number" >&2; exit 1; }
# A loaded machine (sanitizer builds beside other work) can take many seconds
# to bring the server up: wait up to a minute, and never start the command on
# a server that does not answer.
ready=""
for _ in $(seq 1 1200); do
  DISPLAY="$display" xdotool getmouselocation >/dev/null 2>&1 && { ready=1; break; }
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
[ -n "$ready" ] || { echo "Xvfb on $display did not answer" >&2; exit 1; }
DISPLAY="$display" "$@"
