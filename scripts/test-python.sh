#!/usr/bin/env bash
# Runs the Python binding's tests with Debian's python3 and python-can. The
# package is installed, offline, into a throwaway virtual environment that
# sees the system's packages, so python-can finds the "taverlin" interface
# through its entry point as it would after a real install.
#   scripts/test-python.sh            (uses build/linux/libtaverlin.so)
#   TAVERLIN_LIBRARY=/path/libtaverlin.so TAVERLIN_SIM=/path/taverlin-sim scripts/test-python.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
python=/usr/bin/python3
export TAVERLIN_LIBRARY=${TAVERLIN_LIBRARY:-$root/build/linux/libtaverlin.so}
export PYTHONDONTWRITEBYTECODE=1
# The simulator tests run when the converter simulator has been built.
sim=$root/build/linux/tools/taverlin-sim
if [ -z "${TAVERLIN_SIM:-}" ] && [ -x "$sim" ]; then export TAVERLIN_SIM=$sim; fi

if [ ! -f "$TAVERLIN_LIBRARY" ]; then
    echo "$0: $TAVERLIN_LIBRARY is missing; build it with: cmake --preset linux && cmake --build --preset linux" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A copy keeps the build's by-products out of the source tree.
cp -r "$root/bindings/python" "$work/source"
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install --quiet --no-deps --no-build-isolation --no-index "$work/source"

cd "$root/bindings/python/tests"
"$work/venv/bin/python" -m unittest discover --start-directory . --verbose
