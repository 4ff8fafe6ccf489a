#!/usr/bin/env bash
# Runs the benchmarks and prints one table of their medians: the codec
# micro-benchmarks, the end-to-end figures through a pseudo-terminal and the
# same receive figures for python-can's own serial interface as a peer row,
# each rate beside the line-rate limits, the write pacing of the Windows
# build under Wine where Wine and MinGW are installed, and taverlin-server's
# throughput to 1 and 8 clients with the latency it adds, and what its
# monitor page costs the server at 10,000 frames/s, and its MQTT link to a
# mosquitto broker of its own: 1, 4 and 16 full CAN FD buses at 115200 and
# 921600 baud, the latency it adds and its CPU beside socketcand clients'.
#   scripts/bench.sh [--quick] [--runs N]   (--quick: one short run, under a minute)
# The raw output of every run stays in build/linux/bench/results/.
set -euo pipefail
cd "$(dirname "$0")/.."
quick=""
runs=3
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick="--quick"; runs=1 ;;
    --runs) runs="$2"; shift ;;
    *) echo "usage: scripts/bench.sh [--quick] [--runs N]" >&2; exit 2 ;;
  esac
  shift
done
python=/usr/bin/python3  # Debian's, with python3-can

scripts/install-deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux -j2 --target codec_bench dbc_bench line_bench config_memory server_bench taverlin-server \
  taverlin-sim >/dev/null

results=build/linux/bench/results
rm -rf "$results"
mkdir -p "$results"

min_time=0.5
[ -n "$quick" ] && min_time=0.05
echo "codec micro-benchmarks ($runs repetition(s))..." >&2
build/linux/bench/codec_bench --benchmark_min_time="$min_time" --benchmark_repetitions="$runs" \
  --benchmark_format=json --benchmark_out="$results/codec.json" --benchmark_out_format=json >/dev/null
build/linux/bench/dbc_bench --benchmark_min_time="$min_time" --benchmark_repetitions="$runs" \
  --benchmark_format=json --benchmark_out="$results/dbc.json" --benchmark_out_format=json >/dev/null

line_files=()
peer_files=()
server_files=()
for run in $(seq 1 "$runs"); do
  echo "end-to-end run $run of $runs..." >&2
  build/linux/bench/line_bench $quick >"$results/line_$run.txt"
  line_files+=("$results/line_$run.txt")
  "$python" bench/python_can_peer.py $quick >"$results/peer_$run.txt"
  peer_files+=("$results/peer_$run.txt")
  build/linux/bench/server_bench $quick >"$results/server_$run.txt" 2>/dev/null
  TAVERLIN_SERVER=build/linux/tools/server/taverlin-server TAVERLIN_SIM=build/linux/tools/taverlin-sim \
    "$python" bench/typed_latency.py --frames 100 >>"$results/server_$run.txt"
  server_files+=("$results/server_$run.txt")
done

echo "configuration memory..." >&2
build/linux/bench/config_memory >"$results/config.txt"

wine_files=()
if command -v wine >/dev/null && command -v i686-w64-mingw32-g++-posix >/dev/null; then
  echo "Windows build's write pacing under Wine..." >&2
  cmake --preset mingw-i686 >/dev/null
  cmake --build --preset mingw-i686 -j2 --target wine_pacing >/dev/null
  scripts/with-wine-ports.sh wine build/mingw-i686/bench/wine_pacing.exe >"$results/wine.txt"
  wine_files+=("$results/wine.txt")
fi

echo "the monitor page at 10,000 frames/s..." >&2
cmake --build --preset linux -j2 --target taverlin-server taverlin-sim >/dev/null
monitor_seconds=60
[ -n "$quick" ] && monitor_seconds=10
TAVERLIN_SERVER=build/linux/tools/server/taverlin-server TAVERLIN_SIM=build/linux/tools/taverlin-sim \
  LD_LIBRARY_PATH=build/linux "$python" bench/monitor_bench.py --seconds "$monitor_seconds" >"$results/monitor.txt"

echo "the MQTT link through mosquitto..." >&2
TAVERLIN_SERVER=build/linux/tools/server/taverlin-server TAVERLIN_SIM=build/linux/tools/taverlin-sim \
  LD_LIBRARY_PATH=build/linux "$python" bench/mqtt_bench.py $quick >"$results/mqtt.txt"

"$python" bench/summary.py --codec "$results/codec.json" "$results/dbc.json" --line "${line_files[@]}" --peer "${peer_files[@]}" \
  --config "$results/config.txt" --wine "${wine_files[@]}" \
  --server "${server_files[@]}" --monitor "$results/monitor.txt" --mqtt "$results/mqtt.txt" \
  | tee "$results/table.txt"
