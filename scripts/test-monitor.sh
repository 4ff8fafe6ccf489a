#!/usr/bin/env bash
# Runs the bus monitor's browser tests (headless Chromium through Selenium)
# against taverlin-server in front of taverlin-sim, all on loopback:
#   scripts/test-monitor.sh           the native server of build/linux
#   scripts/test-monitor.sh --wine    the 32-bit Windows server of
#                                     build/mingw-i686 under Wine
# TAVERLIN_MONITOR_SHOTS=docs also writes the screenshots of both views.
# Extra arguments name test classes or methods (unittest's syntax).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
python=/usr/bin/python3
export PYTHONDONTWRITEBYTECODE=1
export TAVERLIN_SIM=${TAVERLIN_SIM:-$root/build/linux/tools/taverlin-sim}
# The monitor alone over two buses, for the page's views of several.
export TAVERLIN_MONITOR_RIG=${TAVERLIN_MONITOR_RIG:-$root/build/linux/tools/tests/taverlin-monitor-rig}
tests=$root/tools/tests/python/test_monitor.py
if [ "${1:-}" = "--wine" ]; then
    shift
    export TAVERLIN_SERVER=${TAVERLIN_SERVER:-wine $root/build/mingw-i686/taverlin-server.exe}
    exec "$root/scripts/with-wine-ports.sh" "$python" "$tests" "$@"
fi
export TAVERLIN_SERVER=${TAVERLIN_SERVER:-$root/build/linux/tools/server/taverlin-server}
export LD_LIBRARY_PATH=$root/build/linux${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
exec "$python" "$tests" "$@"
