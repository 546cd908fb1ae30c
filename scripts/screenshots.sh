#!/usr/bin/env bash
# Pictures of the Trimin window for the documentation: set-up and build, then
# the window test offscreen with KELM_SCREENSHOT_DIR set, which makes it save
# the settings page, a measured calibration page and the results page as PNGs
# (text drawn with the fonts fontconfig knows).
# Usage: scripts/screenshots.sh [folder]   (default: docs)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs}"
build="${BUILD_DIR:-build}"
scripts/setup.sh
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen KELM_SCREENSHOT_DIR="$(cd "$out" && pwd)" \
  "$build/tests/gui/programs/test_trimin_window" --gtest_brief=1
ls -l "$out"/trimin-*.png
