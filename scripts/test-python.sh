#!/usr/bin/env bash
# Runs the Python binding's tests with Debian's python3 and python-can, the
# package installed with the README's own commands by
# install-python-package.sh.
#   scripts/test-python.sh            (uses build/linux/libtaverlin.so)
#   TAVERLIN_LIBRARY=/path/libtaverlin.so TAVERLIN_SIM=/path/taverlin-sim scripts/test-python.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export TAVERLIN_LIBRARY=${TAVERLIN_LIBRARY:-$root/build/linux/libtaverlin.so}
export PYTHONDONTWRITEBYTECODE=1
# The simulator tests run when the converter simulator has been built.
sim=$root/build/linux/tools/taverlin-sim
if [ -z "${TAVERLIN_SIM:-}" ] && [ -x "$sim" ]; then export TAVERLIN_SIM=$sim; fi
# The README's DBC example is checked against taverlin-dump when it has been built.
dump=$root/build/linux/tools/taverlin-dump
if [ -z "${TAVERLIN_DUMP:-}" ] && [ -x "$dump" ]; then export TAVERLIN_DUMP=$dump; fi

if [ ! -f "$TAVERLIN_LIBRARY" ]; then
    echo "$0: $TAVERLIN_LIBRARY is missing; build it with: cmake --preset linux && cmake --build --preset linux" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python=$("$root/scripts/install-python-package.sh" "$work")
cd "$root/bindings/python/tests"
"$python" -m unittest discover --start-directory . --verbose
