#!/usr/bin/env bash
# Pictures of the windows for the documentation: set-up and build, then the
# window tests offscreen with KELM_SCREENSHOT_DIR set, which makes them save
# Trimin's settings page, a measured calibration page and the results page,
# and Trimout's settings, adjustment and save pages and its output test, as
# PNGs (text drawn with the fonts fontconfig knows).
# Usage: scripts/screenshots.sh [folder]   (default: docs)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs}"
build="${BUILD_DIR:-build}"
scripts/setup.sh
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen KELM_SCREENSHOT_DIR="$(cd "$out" && pwd)" \
  "$build/tests/gui/programs/test_trimin_window" --gtest_brief=1
QT_QPA_PLATFORM=offscreen KELM_SCREENSHOT_DIR="$(cd "$out" && pwd)" \
  "$build/tests/gui/programs/test_dactest_window" --gtest_brief=1
QT_QPA_PLATFORM=offscreen KELM_SCREENSHOT_DIR="$(cd "$out" && pwd)" \
  "$build/tests/gui/programs/test_trimout_window" --gtest_brief=1
QT_QPA_PLATFORM=offscreen KELM_SCREENSHOT_DIR="$(cd "$out" && pwd)" \
  "$build/tests/gui/report/test_report" --gtest_brief=1
ls -l "$out"/trimin-*.png "$out"/trimout-*.png
