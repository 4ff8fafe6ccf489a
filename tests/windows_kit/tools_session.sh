#!/usr/bin/env bash
# The release's 32-bit tools under Wine, as a Windows user runs them from
# the unpacked archive: with the same output and exit status as the Linux
# tools for the same command lines, and against the Linux simulator on
# COM ports of the Wine prefix mapped to its pseudo-terminals, sending
# frames (from the command line and from standard input, classic and CAN
# FD), dumping frames to the screen and to a log, ending on Ctrl+C and
# noticing a converter that goes away. Runs inside scripts/with-wine-ports.sh; prints a line for
# each failed check and exits with 1 if there was one.
#   tools_session.sh KIT_DIR LINUX_TOOLS_DIR
set -euo pipefail
kit=$1
linux_tools=$2
work=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
cd "$kit"

failed=0
passed=0
check() {  # DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $what" >&2; fi
}

# Runs a tool of either system into $work/NAME.out, .err and .rc, with the
# console's CR LF line ends made LF.
run() {  # NAME windows|linux TOOL ARGUMENT...
    local name=$1 system=$2 tool=$3 status=0
    shift 3
    if [ "$system" = windows ]; then
        timeout 60 wine "bin/$tool.exe" "$@" > "$work/$name.out" 2> "$work/$name.err" < /dev/null || status=$?
        sed -i 's/\r$//' "$work/$name.out" "$work/$name.err"
    else
        timeout 60 "$linux_tools/$tool" "$@" > "$work/$name.out" 2> "$work/$name.err" < /dev/null || status=$?
    fi
    echo "$status" > "$work/$name.rc"
}
same_as_linux() {  # NAME
    cmp -s "$work/$1.windows.out" "$work/$1.linux.out" && cmp -s "$work/$1.windows.err" "$work/$1.linux.err" &&
        cmp -s "$work/$1.windows.rc" "$work/$1.linux.rc"
}
status_is() { [ "$(cat "$work/$1.rc")" = "$2" ]; }  # NAME STATUS
has_line() { grep -Eq "$2" "$work/$1"; }           # FILE PATTERN

# ---- The same command lines on both systems, no converter needed.
printf '[UART]\r\nbaud=115200O\r\n[CAN]\r\ntype=0\r\n[FORWARD]\r\nmode=1\r\n' > trailing-letter.ini
printf '[UART]\nbaud=115200\n[CAN]\ntype=0\n[FORWARD]\nmode=1\n' > lf-line-ends.ini
printf '[UART]\r\nbaud=115200\r\n[CAN]\r\ntype=0\r\n' > no-forward.ini
same_rows=(
    "config-transparent 0|taverlin-config examples/conf/transparent.ini"
    "config-fd 0|taverlin-config examples/conf/format-conversion-fd.ini"
    "config-modbus-quiet 0|taverlin-config -q examples/conf/modbus.ini"
    "config-trailing-letter 0|taverlin-config trailing-letter.ini"
    "config-lf 1|taverlin-config lf-line-ends.ini"
    "config-no-forward 1|taverlin-config no-forward.ini"
    "config-missing 1|taverlin-config no-such-file.ini"
    "config-help 0|taverlin-config --help"
    "config-no-file 2|taverlin-config"
    "dump-help 0|taverlin-dump --help"
    "dump-no-port 2|taverlin-dump"
    "dump-bad-count 2|taverlin-dump -n many COM3 examples/conf/transparent.ini"
    "dump-bad-port 2|taverlin-dump COM32 examples/conf/transparent.ini"
    "dump-log-kept 1|taverlin-dump -f examples/conf/transparent.ini COM3 examples/conf/transparent.ini"
    "dump-bad-ini 1|taverlin-dump COM3 no-forward.ini"
    "send-help 0|taverlin-send --help"
    "send-no-frame 2|taverlin-send COM3 examples/conf/transparent.ini"
    "send-malformed 1|taverlin-send COM3 examples/conf/transparent.ini 123#1x"
    "send-bad-server 2|taverlin-send --server nowhere 123#11"
)
for row in "${same_rows[@]}"; do
    name=${row%% *}
    status=${row#* }
    status=${status%%|*}
    read -r -a command <<< "${row#*|}"
    run "$name.windows" windows "${command[@]}"
    run "$name.linux" linux "${command[@]}"
    check "$name: ${command[*]} prints and exits as on Linux" same_as_linux "$name"
    check "$name: ${command[*]} exits with $status" status_is "$name.windows" "$status"
done

# A port that Windows does not have: the system's reason, with the port's name.
run no-port windows taverlin-send COM20 examples/conf/transparent.ini 123#11
check "a missing COM20 fails with 1" status_is no-port 1
check "a missing COM20 is named with its device" has_line no-port.err \
    '^taverlin-send: COM20: the port cannot be opened: \\\\\.\\COM20: .*Device Manager lists the COM ports\)$'

# ---- Against the simulator: each converter on a COM port of the prefix,
# with a feeder in place of the person who types frames into it.
start_converter() {  # NAME CONFIG COM FRAME
    local name=$1 config=$2 com=$3 frame=$4 tries
    mkfifo "$work/$name.typed"
    (for _ in $(seq 600); do echo "$frame"; sleep 0.1; done) > "$work/$name.typed" &
    pids+=("$!")
    "$linux_tools/taverlin-sim" --config "$config" --link "$work/$name.pty" \
        < "$work/$name.typed" > "$work/$name.bus" 2> "$work/$name.sim.err" &
    pids+=("$!")
    for ((tries = 0; tries < 100; tries++)); do [ -L "$work/$name.pty" ] && break; sleep 0.1; done
    ln -sfn "$(readlink -f "$work/$name.pty")" "$WINEPREFIX/dosdevices/com$com"
}
start_converter classic examples/conf/transparent.ini 3 7FF#0102
start_converter fd examples/conf/format-conversion-fd.ini 4 18123456##1AABBCCDDEEFF0011

# Paths as a Windows user types them, from the unpacked folder.
run send-classic windows taverlin-send COM3 'examples\conf\transparent.ini' 123#1122 456#AABB
check "taverlin-send.exe sends to COM3" status_is send-classic 0
check "taverlin-send.exe warns of what transparent mode drops" has_line send-classic.err \
    "^taverlin-send: warning: COM3: frame 2 '456#AABB' does not reach the bus as sent: identifier 0x456 arrives as 0x123$"
printf '123#33\n(1.000000) can0 123#44\n' > stream.txt
status=0
timeout 60 wine bin/taverlin-send.exe COM3 examples/conf/transparent.ini - < stream.txt > /dev/null 2>&1 || status=$?
check "taverlin-send.exe sends the frames of standard input" [ "$status" = 0 ]
run send-fd windows taverlin-send COM4 examples/conf/format-conversion-fd.ini 123##1AABB 12345678#11
check "taverlin-send.exe sends CAN FD and extended frames to COM4" status_is send-fd 0

before=$(date +%s)
run dump-classic windows taverlin-dump -n 2 -f "$work/bus.log" COM3 'examples\conf\transparent.ini'
run dump-fd windows taverlin-dump -n 1 -i fdbus COM4 examples/conf/format-conversion-fd.ini
after=$(date +%s)
check "taverlin-dump.exe -n 2 ends by itself" status_is dump-classic 0
check "taverlin-dump.exe says where it listens" has_line dump-classic.err '^taverlin-dump: listening on COM3$'
check "taverlin-dump.exe prints the converter's frames" \
    [ "$(grep -Ec '^\([0-9]+\.[0-9]{6}\) COM3 7FF#0102$' "$work/dump-classic.out")" = 2 ]
check "the log holds the printed lines, with LF line ends" cmp -s "$work/bus.log" "$work/dump-classic.out"
stamp=$(sed -n '1s/^(\([0-9]*\)\..*/\1/p' "$work/dump-classic.out")
check "the frames carry the wall-clock time" [ "${stamp:-0}" -ge "$((before - 1))" ] && [ "${stamp:-0}" -le "$((after + 1))" ]
check "taverlin-dump.exe prints CAN FD frames" has_line dump-fd.out '^\([0-9]+\.[0-9]{6}\) fdbus 18123456##1AABBCCDDEEFF0011$'

check "the classic bus got the sent frames" has_line classic.bus ' sim0 123#1122$'
check "the classic bus got the frames in transparent mode" has_line classic.bus ' sim0 123#AABB$'
check "the classic bus got the frames of standard input" \
    bash -c "grep -q ' sim0 123#33$' '$work/classic.bus' && grep -q ' sim0 123#44$' '$work/classic.bus'"
check "the CAN FD bus got the CAN FD frame" has_line fd.bus ' sim0 123##1AABB$'
check "the CAN FD bus got the extended frame" has_line fd.bus ' sim0 12345678#11$'

# Ctrl+C, which Wine makes of SIGINT, ends a dump as on Linux: with 0, its
# log written out. --foreground: timeout hands the signal to wine alone,
# not to the rest of its process group.
timeout --foreground 60 wine bin/taverlin-dump.exe -f "$work/interrupted.log" COM3 examples/conf/transparent.ini \
    > "$work/interrupted.out" 2> "$work/interrupted.err" < /dev/null &
dump=$!
for ((tries = 0; tries < 100; tries++)); do grep -q listening "$work/interrupted.err" && break; sleep 0.1; done
sleep 1  # a few of the typed frames
kill -INT "$dump"
status=0
wait "$dump" || status=$?
check "Ctrl+C ends taverlin-dump.exe with 0" [ "$status" = 0 ]
sed -i 's/\r$//' "$work/interrupted.out"
check "the interrupted dump's log holds what it printed" \
    bash -c "[ -s '$work/interrupted.log' ] && cmp -s '$work/interrupted.log' '$work/interrupted.out'"

# The converter goes away under a running dump: the dump says so and fails.
(sleep 1; kill "${pids[1]}") &
run hang-up windows taverlin-dump -q COM3 examples/conf/transparent.ini
check "taverlin-dump.exe ends with 1 when the converter goes away" status_is hang-up 1
check "taverlin-dump.exe says that the port hung up" has_line hang-up.err '^taverlin-dump: COM3: the port hung up: '

echo "tools under Wine: $passed checks passed, $failed failed"
[ "$failed" = 0 ]
