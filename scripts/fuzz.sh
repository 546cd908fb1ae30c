#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz (only them) and runs
# each on its committed seed corpus (fuzz/corpus/<name>) with its dictionary
# (fuzz/dict/<name>.dict, where there is one), all at the same time.
#
#   scripts/fuzz.sh [SECONDS] [NAME...]     default: 30 s, every target
#
# New inputs go to a scratch corpus (the committed one is only read); a crash
# leaves its input in build-fuzz/artifacts/<name>/ and fails the run. Prints
# the runs each target made.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
shift || true
names=("$@")
((${#names[@]})) || names=(con_file cal_file board_state shared_record)
build="${FUZZ_BUILD_DIR:-build-fuzz}"

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELM_FUZZ=ON -DKELM_BUILD_GUI=OFF -DKELM_BUILD_BENCHMARKS=OFF >/dev/null
targets=()
for name in "${names[@]}"; do targets+=("fuzz_$name"); done
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target "${targets[@]}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
pids=()
for name in "${names[@]}"; do
  artifacts="$build/artifacts/$name"
  mkdir -p "$artifacts" "$scratch/$name"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -print_final_stats=1
           -artifact_prefix="$artifacts/")
  [ -f "fuzz/dict/$name.dict" ] && options+=(-dict="fuzz/dict/$name.dict")
  "$build/fuzz/fuzz_$name" "${options[@]}" "$scratch/$name" "fuzz/corpus/$name" \
    >"$scratch/$name.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!names[@]}"; do
  name=${names[$i]}
  code=0
  wait "${pids[$i]}" || code=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$name.log" | tail -n 1)
  if ((code != 0)); then
    failed=1
    echo "fuzz_$name: FAILED (exit $code) after ${runs:-?} runs; input in $build/artifacts/$name/"
    grep -m 20 -E "ERROR|SUMMARY|runtime error|#[0-9]+ 0x" "$scratch/$name.log" || tail -n 20 "$scratch/$name.log"
  else
    echo "fuzz_$name: ${runs:-?} runs in ${seconds} s, no finding"
  fi
done
exit "$failed"
