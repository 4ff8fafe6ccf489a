#!/usr/bin/env bash
# Runs taverlin-server's tests with real socketcand clients (Debian's
# python3-can) and hostile raw connections, all on loopback:
#   scripts/test-server.sh              the native server of build/linux
#   scripts/test-server.sh --wine       the 32-bit Windows server of
#                                       build/mingw-i686 under Wine, with
#                                       the COM ports of with-wine-ports.sh
#                                       (TAVERLIN_SERVER names another one)
#   scripts/test-server.sh --wine64     the 64-bit one of build/mingw-x86_64
#                                       under 64-bit Wine
# Extra arguments name test classes or methods (unittest's syntax).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
python=/usr/bin/python3
export PYTHONDONTWRITEBYTECODE=1
export TAVERLIN_SIM=${TAVERLIN_SIM:-$root/build/linux/tools/taverlin-sim}
export TAVERLIN_DUMP=${TAVERLIN_DUMP:-$root/build/linux/tools/taverlin-dump}
export TAVERLIN_SEND=${TAVERLIN_SEND:-$root/build/linux/tools/taverlin-send}
tests=$root/tools/tests/python/test_socketcand_server.py
# Several converters behind one server, when the whole suite runs.
several=$root/tools/tests/python/test_several_buses.py
case "${1:-}" in
--wine)
    shift
    export TAVERLIN_SERVER=${TAVERLIN_SERVER:-wine $root/build/mingw-i686/taverlin-server.exe}
    [ "$#" -gt 0 ] || "$root/scripts/with-wine-ports.sh" "$python" "$several"
    exec "$root/scripts/with-wine-ports.sh" "$python" "$tests" "$@"
    ;;
--wine64)
    shift
    # The 64-bit loader itself: `wine` hands a 64-bit program to start.exe in
    # a process of its own, which the tests' signals would not reach.
    export TAVERLIN_SERVER=${TAVERLIN_SERVER:-/usr/lib/wine/wine64 $root/build/mingw-x86_64/taverlin-server.exe}
    [ "$#" -gt 0 ] || TAVERLIN_WINEARCH=win64 "$root/scripts/with-wine-ports.sh" "$python" "$several"
    TAVERLIN_WINEARCH=win64 exec "$root/scripts/with-wine-ports.sh" "$python" "$tests" "$@"
    ;;
esac
export TAVERLIN_SERVER=${TAVERLIN_SERVER:-$root/build/linux/tools/server/taverlin-server}
export LD_LIBRARY_PATH=$root/build/linux${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
# The faults of python-can's own client that the README lists, against
# this server, when the whole suite runs.
[ "$#" -gt 0 ] || "$python" "$root/tools/tests/python/test_python_can_client.py"
[ "$#" -gt 0 ] || "$python" "$several"
# The MQTT link against a mosquitto broker of its own (Linux only).
[ "$#" -gt 0 ] || "$python" "$root/tools/tests/python/test_mqtt_link.py"
# The Python package's taverlin-mqtt interface reading them back, with
# the package installed as its README says.
if [ "$#" -eq 0 ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    installed=$("$root/scripts/install-python-package.sh" "$work")
    "$installed" "$root/tools/tests/python/test_python_mqtt_bus.py"
    rm -rf "$work"
    trap - EXIT
fi
exec "$python" "$tests" "$@"
