#!/usr/bin/env bash
# Set-up, build, an emulated 7303-V board as board 0 (made once, kept between
# runs) and Trimin on it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build="${BUILD_DIR:-build}"
boardsim="$build/tools/boardsim/boardsim"

if ! "$boardsim" show 0 >/dev/null 2>&1; then
  "$boardsim" create 0 7303 -V
fi
"$boardsim" source 0 -10

cat <<'TXT'

Trimin runs on emulated board 0, a 7303-V with realistic errors. Apply the
voltage each page asks for from another terminal, for example:

  build/tools/boardsim/boardsim source 0 -10      # the negative point
  build/tools/boardsim/boardsim source 0 0        # the zero point
  build/tools/boardsim/boardsim source 0 9.9997   # the positive point
  build/tools/boardsim/boardsim dump 0 eeprom     # the stored constants

TXT
exec "$build/gui/programs/trimin" "$@"
