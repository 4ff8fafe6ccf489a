#!/usr/bin/env bash
# The main job, in one command: installs what is missing, builds the library
# and its tools with the linux preset, starts the converter simulator on a
# pseudo-terminal and sends frames through the library both ways in each of
# the four conversion modes. Ends with a summary; exits 0 only when every
# frame arrived as expected. Everything it starts is stopped on exit.
# With --monitor it then serves the simulator's bus load to the browser
# monitor, its frames named and decoded by examples/dbc/sim_bus_load.dbc,
# until Ctrl-C.
#
#   scripts/demo.sh [--monitor [PORT]]     (the monitor on 127.0.0.1:8080)
set -euo pipefail
monitor=""
if [ "${1:-}" = "--monitor" ]; then
    monitor=${2:-8080}
fi

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

echo "== Installing what is missing, building the library and the tools (linux preset)"
scripts/install-deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux -j"$(nproc)" --target taverlin-sim taverlin-dump taverlin-send \
    ${monitor:+taverlin-server} >/dev/null
bin=$root/build/linux/tools
conf=$root/examples/conf

work=$(mktemp -d)
sim_pid=""
dump_pid=""
server_pid=""
cleanup() {
    exec 3>&- 2>/dev/null || true
    for pid in $server_pid $dump_pid $sim_pid; do kill "$pid" 2>/dev/null || true; done
    for pid in $server_pid $dump_pid $sim_pid; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# Waits up to 10 s until FILE holds a line matching PATTERN at least COUNT times.
wait_for() {
    local file=$1 pattern=$2 count=$3 tries=0
    until [ "$(grep -c -- "$pattern" "$file" 2>/dev/null || true)" -ge "$count" ]; do
        tries=$((tries + 1))
        [ "$tries" -le 200 ] || return 1
        sleep 0.05
    done
}

frames_of() { awk '{ print $3 }' "$1"; }

# Long frames and byte strings are cut for the screen; the checks use them whole.
shorten() {
    local text=$1 limit=$2
    if [ "${#text}" -gt "$limit" ]; then echo "${text:0:$limit}... ($3)"; else echo "$text"; fi
}
# show LABEL FRAME...
show() {
    local label=$1 frame
    shift
    for frame in "$@"; do
        printf '     %-5s %s\n' "$label" "$(shorten "$frame" 48 "${#frame} characters")"
    done
}
# show_lines LABEL < byte strings, one a line
show_lines() {
    local bytes
    while IFS= read -r bytes; do
        printf '     %-5s %s\n' "$1" "$(shorten "$bytes" 47 "$(( (${#bytes} + 1) / 3 )) bytes")"
    done
}

summary=()
failures=0

# run_mode NAME INI "SENT..." "ON_BUS..." "FROM_BUS..." "DELIVERED..."
run_mode() {
    local name=$1 ini=$2
    local -a sent=($3) on_bus=($4) from_bus=($5) delivered=($6)
    local dir=$work/$name
    mkdir -p "$dir"
    echo
    echo "== $name  (${ini#$root/})"

    mkfifo "$dir/bus-in"
    "$bin/taverlin-sim" --config "$ini" --com 3 --verbose <"$dir/bus-in" >"$dir/bus.log" 2>"$dir/sim.err" &
    sim_pid=$!
    exec 3>"$dir/bus-in"
    wait_for "$dir/sim.err" '^TAVERLIN_COM3=' 1 || { cat "$dir/sim.err"; return 1; }
    export "$(grep -m1 '^TAVERLIN_COM3=' "$dir/sim.err")"
    echo "   simulator: $(head -n1 "$dir/sim.err" | sed 's/^taverlin-sim: //')"

    echo "   application -> library -> line -> converter -> bus"
    "$bin/taverlin-send" COM3 "$ini" "${sent[@]}"
    wait_for "$dir/bus.log" '#' "${#on_bus[@]}" || true
    local -a got_bus=($(frames_of "$dir/bus.log"))
    show sent "${sent[@]}"
    grep '^line in' "$dir/sim.err" | sed 's/^line in  //' | show_lines line
    show bus "${got_bus[@]}"

    echo "   bus -> converter -> line -> library -> application"
    "$bin/taverlin-dump" -n "${#delivered[@]}" -T 10000 -f "$dir/dump.log" 3 "$ini" >"$dir/dump.out" 2>"$dir/dump.err" &
    dump_pid=$!
    wait_for "$dir/dump.err" 'listening' 1 || { cat "$dir/dump.err"; return 1; }
    printf '%s\n' "${from_bus[@]}" >&3
    wait "$dump_pid" || true
    dump_pid=""
    local -a got_app=($(frames_of "$dir/dump.log"))
    show bus "${from_bus[@]}"
    grep '^stdin' "$dir/sim.err" | sed 's/.* -> //' | grep -v '^(nothing' | show_lines line
    show app "${got_app[@]}"

    exec 3>&-
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""

    local to_bus_ok=no to_app_ok=no
    [ "${got_bus[*]}" = "${on_bus[*]}" ] && to_bus_ok=yes
    [ "${got_app[*]}" = "${delivered[*]}" ] && to_app_ok=yes
    if [ $to_bus_ok = yes ] && [ $to_app_ok = yes ]; then
        echo "   ok: every frame arrived as expected"
    else
        failures=$((failures + 1))
        [ $to_bus_ok = yes ] || echo "   MISMATCH on the bus: expected ${on_bus[*]}" >&2
        [ $to_app_ok = yes ] || echo "   MISMATCH at the application: expected ${delivered[*]}" >&2
    fi
    summary+=("$(printf '%-26s %2d sent  %2d/%-2d on the bus   %2d sent  %2d/%-2d received   %s' "$name" \
        "${#sent[@]}" "${#got_bus[@]}" "${#on_bus[@]}" "${#from_bus[@]}" "${#got_app[@]}" "${#delivered[@]}" \
        "$([ $to_bus_ok$to_app_ok = yesyes ] && echo ok || echo FAILED)")")
}

# Transparent: only data crosses the line; the converter names the frames
# with its CAN/can_id (291 = 0x123).
run_mode "1 Transparent" "$conf/transparent.ini" \
    "7FF#1122 456#AABBCCDDEEFF0011" \
    "123#1122 123#AABBCCDDEEFF0011" \
    "456#0102 7FF#" \
    "456#0102 7FF#"
# TransparentWithId: two identifier bytes ahead of the data.
run_mode "2 TransparentWithId" "$conf/transparent-with-id.ini" \
    "123#1122 7FF# 321#AABBCCDD" \
    "123#1122 7FF# 321#AABBCCDD" \
    "321#AABB 456#01020304050607" \
    "321#AABB 456#01020304050607"
# FormatConversion on a CAN FD bus: 69-byte records; a frame keeps the
# length its record's DLC code gives.
run_mode "3 FormatConversion FD" "$conf/format-conversion-fd.ini" \
    "123##1AABB 12345678##0112233445566778899AABBCC" \
    "123##1AABB 12345678##0112233445566778899AABBCC" \
    "456##1112233 00000456##0" \
    "456##1112233 00000456##0"
# Modbus: a whole request, and a message in two segments; the converter cuts
# messages again with counters from 1.
run_mode "4 Modbus" "$conf/modbus.ini" \
    "001#000300000001 005#8010000100020400 005#C10A0102" \
    "001#000300000001 005#8110000100020400 005#C20A0102" \
    "001#0003020001 005#8110000100020400 005#C20A0102" \
    "001#0003020001 005#8110000100020400 005#C20A0102"

echo
echo "== Summary                  library -> bus                 bus -> library"
printf '   %s\n' "${summary[@]}"
if [ "$failures" -ne 0 ]; then
    echo "$failures mode(s) failed" >&2
    exit 1
fi
echo "All four modes carried every frame both ways."
if [ -z "$monitor" ]; then
    echo "scripts/demo.sh --monitor shows the simulator's bus load, decoded by a DBC file, in the browser."
    exit 0
fi

echo
echo "== The bus monitor: the simulator's bus load, decoded by examples/dbc/sim_bus_load.dbc"
"$bin/taverlin-sim" --config "$conf/format-conversion.ini" --com 3 --bus-load 200 \
    </dev/null >/dev/null 2>"$work/load.err" &
sim_pid=$!
wait_for "$work/load.err" '^TAVERLIN_COM3=' 1 || { cat "$work/load.err"; exit 1; }
export "$(grep -m1 '^TAVERLIN_COM3=' "$work/load.err")"
"$bin/server/taverlin-server" --http "$monitor" --dbc "$root/examples/dbc/sim_bus_load.dbc" \
    COM3 "$conf/format-conversion.ini" 2>"$work/server.err" &
server_pid=$!
wait_for "$work/server.err" 'monitor on http' 1 || { cat "$work/server.err"; exit 1; }
echo "   open $(grep -o 'http://[^ ]*' "$work/server.err" | head -n1)"
echo "   click a fixed-view row (100 EngineStatus, 101 WheelSpeeds, ...) for its signals; Ctrl-C ends"
wait "$server_pid"
