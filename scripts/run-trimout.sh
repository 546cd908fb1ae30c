#!/usr/bin/env bash
# Set-up, build, an emulated 7303-V board as board 0 (made once, kept between
# runs, shared with run-trimin.sh) and Trimout on it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build="${BUILD_DIR:-build}"
boardsim="$build/tools/boardsim/boardsim"

if ! "$boardsim" show 0 >/dev/null 2>&1; then
  "$boardsim" create 0 7303 -V
fi

cat <<'TXT'

Trimout runs on emulated board 0, a 7303-V with realistic output errors. At
each calibration point read the output with the bench meter from another
terminal, move the slider (arrows: one code, Page Up/Down: ten) and read
again until the meter shows the target voltage:

  build/tools/boardsim/boardsim meter 0 dac0      # the voltage at DAC 0
  build/tools/boardsim/boardsim meter 0 dac1      # the voltage at DAC 1
  build/tools/boardsim/boardsim dump 0 eeprom     # the stored constants

TXT
exec "$build/gui/programs/trimout" "$@"
