#!/usr/bin/env bash
# Set-up, build and the whole test suite: the normal build, the installed suite
# and its Debian package, then the worker tests again under ThreadSanitizer.
# JOBS limits the parallel build and test jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j"${JOBS:-$(nproc)}"

# The suite installed into a temporary prefix and as a Debian package.
scripts/check-install.sh "${BUILD_DIR:-build}"

# The tests of the threads (label "worker") once more under ThreadSanitizer.
tsan="${TSAN_BUILD_DIR:-build-tsan}"
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELM_TSAN=ON \
  -DKELM_BUILD_GUI=OFF -DKELM_BUILD_BENCHMARKS=OFF
cmake --build "$tsan" -j"${JOBS:-$(nproc)}" --target test_trimin test_trimout test_platform_clock
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$tsan" -L worker --output-on-failure -j"${JOBS:-$(nproc)}"
