#!/usr/bin/env bash
# Runs the benchmarks: codec micro-benchmarks, then the end-to-end figures
# through a pseudo-terminal with the line-rate limits beside them, then the
# same receive figures for python-can's own serial interface as a peer row.
#   scripts/bench.sh [--quick]     (--quick runs in under a minute)
set -euo pipefail
cd "$(dirname "$0")/.."
quick=""
[ "${1:-}" = "--quick" ] && quick="--quick"
scripts/install-deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux --target codec_bench line_bench

min_time=0.5
[ -n "$quick" ] && min_time=0.05
echo "== codec micro-benchmarks (ns per frame, MB/s) =="
build/linux/bench/codec_bench --benchmark_min_time="$min_time" --benchmark_counters_tabular=true

echo
echo "== end to end through a pseudo-terminal =="
build/linux/bench/line_bench $quick

echo
echo "== peer: python-can serial interface over a pseudo-terminal =="
/usr/bin/python3 bench/python_can_peer.py $quick
