#!/usr/bin/env bash
# Runs COMMAND under a throwaway Wine prefix whose COM ports come in
# linked pairs: whatever is written to COM5 arrives on COM6 and the other way
# round, likewise COM7/COM8 and so on. Each pair is two pseudo-terminals
# joined by socat. The pairs are announced to the tests in
# TAVERLIN_TEST_COM_PAIRS as "library:peer" numbers, "5:6,7:8,...".
# Everything started here is stopped and removed on exit; the exit status is
# the command's. The prefix is 32-bit unless TAVERLIN_WINEARCH=win64 asks
# for a 64-bit one (for the 64-bit DLL).
#
#   scripts/with-wine-ports.sh wine build/mingw-i686/tests/taverlin_tests.exe
set -euo pipefail

if [ "$#" -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGUMENT...]" >&2
    exit 2
fi

readonly pair_count=6
readonly first_port=5

links=$(mktemp -d)
WINEPREFIX=$(mktemp -d)
export WINEPREFIX WINEARCH=${TAVERLIN_WINEARCH:-win32} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
socat_pids=()

cleanup() {
    local pid
    for pid in "${socat_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${socat_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    # -k ends every Wine process of this prefix; -w waits until its server
    # is gone, so nothing writes into the prefix while it is removed.
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    rm -rf "$WINEPREFIX" "$links"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# CI may start us with standard input closed; the programs below expect a
# descriptor there.
if ! { true <&0; } 2>/dev/null; then exec </dev/null; fi

# The prefix's server stays until the end: started by the first program, it
# exits with the last one, and a program started in that moment loses its
# connection ("wine client error:0: recvmsg: Connection reset by peer").
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1

for ((k = 0; k < pair_count; k++)); do
    socat pty,raw,echo=0,link="$links/a$k" pty,raw,echo=0,link="$links/b$k" \
        </dev/null >/dev/null 2>&1 &
    socat_pids+=("$!")
done

# socat makes the links once both terminals exist.
for ((k = 0; k < pair_count; k++)); do
    for ((tries = 0; ; tries++)); do
        if [ -e "$links/a$k" ] && [ -e "$links/b$k" ]; then break; fi
        if ((tries >= 100)); then
            echo "$0: socat pair $k did not come up" >&2
            exit 1
        fi
        sleep 0.1
    done
done

pairs=""
for ((k = 0; k < pair_count; k++)); do
    library_port=$((first_port + 2 * k))
    peer_port=$((library_port + 1))
    ln -sfn "$(readlink -f "$links/a$k")" "$WINEPREFIX/dosdevices/com$library_port"
    ln -sfn "$(readlink -f "$links/b$k")" "$WINEPREFIX/dosdevices/com$peer_port"
    pairs+="${pairs:+,}$library_port:$peer_port"
done
export TAVERLIN_TEST_COM_PAIRS="$pairs"

status=0
"$@" || status=$?
exit "$status"
