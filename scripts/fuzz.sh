#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14 (address and undefined-behaviour
# sanitizers) and runs each for SECONDS (default 30) on a scratch copy of its
# seed corpus, so that the corpus in the repository stays as committed.
# Prints each target's executions; exits non-zero on any finding, leaving the
# crashing input under build/fuzz/artifacts/.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
seconds=${1:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz
artifacts=$build/artifacts

targets=()
for source in "$root"/fuzz/fuzz_*.cpp; do
  targets+=("$(basename "$source" .cpp)")
done

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" \
  -DTAVERLIN_FUZZ=ON -DTAVERLIN_TESTS=OFF -DTAVERLIN_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$artifacts"

failed=()
for target in "${targets[@]}"; do
  corpus=$scratch/$target
  mkdir -p "$corpus"
  cp "$root/fuzz/corpus/$target"/* "$corpus"/ 2>/dev/null || true
  log=$scratch/$target.log
  status=0
  # A read chunk is at most 5120 bytes behind 3 settings bytes.
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 -max_len=5200 \
    -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$artifacts/$target-" "$corpus" >"$log" 2>&1 || status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ "$status" -eq 0 ]; then
    echo "$target: ${executions:-?} executions, no finding"
  else
    echo "$target: FINDING after ${executions:-?} executions (exit $status)"
    grep -E 'property failed|ERROR: |runtime error|Test unit written' "$log" | head -n 5 | sed 's/^/  /'
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "findings in: ${failed[*]} (inputs in $artifacts)"
  exit 1
fi
