#!/usr/bin/env bash
# Set-up, build and the whole test suite: the normal build, the installed suite
# and its Debian package, the worker tests again under ThreadSanitizer, and the
# whole suite again under AddressSanitizer with UndefinedBehaviorSanitizer, then the
# fuzz targets for a bounded time each.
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
cmake --build "$tsan" -j"${JOBS:-$(nproc)}" --target test_trimin test_trimout test_platform_clock test_instruments_bench test_headless test_autocal \
  test_trimout_automatic test_scpi_session
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$tsan" -L worker --output-on-failure -j"${JOBS:-$(nproc)}"

# The whole suite once more under AddressSanitizer and UndefinedBehavior-
# Sanitizer (without the benchmarks, which it does not run). Leaks inside
# third-party libraries are listed in tests/sanitizers/ (asan.supp, lsan.supp).
asan="${ASAN_BUILD_DIR:-build-asan}"
cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELM_ASAN=ON \
  -DKELM_BUILD_BENCHMARKS=OFF
cmake --build "$asan" -j"${JOBS:-$(nproc)}"
ASAN_OPTIONS="detect_leaks=1 strict_string_checks=1 detect_stack_use_after_return=1 suppressions=$PWD/tests/sanitizers/asan.supp" \
LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1" \
  ctest --test-dir "$asan" --output-on-failure -j"${JOBS:-$(nproc)}"

# The libFuzzer targets (clang, build-fuzz), about 30 s each, side by side.
scripts/fuzz.sh "${FUZZ_SECONDS:-30}" con_file cal_file board_state shared_record
