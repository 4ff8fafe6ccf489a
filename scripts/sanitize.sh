#!/usr/bin/env bash
# Configures, builds and runs the whole native test suite (pseudo-terminal
# tests included) under AddressSanitizer with UndefinedBehaviorSanitizer,
# then under ThreadSanitizer. Any sanitizer report ends the test program that
# made it with a failure, so the script fails on any finding.
#   scripts/sanitize.sh [asan|tsan]...   (both when none is named)
set -euo pipefail
cd "$(dirname "$0")/.."

kinds=("$@")
if [ ${#kinds[@]} -eq 0 ]; then kinds=(asan tsan); fi

# Reports go to stderr, which ctest shows for a failed test; exit codes make
# a report a failure even where a test would otherwise pass.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 exitcode=66"

failed=()
for kind in "${kinds[@]}"; do
  case "$kind" in
    asan | tsan) ;;
    *) echo "unknown sanitizer '$kind' (asan or tsan)" >&2; exit 2 ;;
  esac
  preset=linux-$kind
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$(nproc)"
  if ! ctest --preset "$preset"; then failed+=("$preset"); fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "sanitizer suites failed: ${failed[*]}"
  exit 1
fi
echo "sanitizer suites passed: ${kinds[*]}"
