#!/usr/bin/env bash
# Runs the Python binding's tests with Debian's python3 and python-can. The
# package is installed with the README's own commands, as written, offline,
# into a fresh home folder with only the system's programs on the PATH (as
# on a fresh Debian 12 machine), so python-can finds the "taverlin" interface
# through its entry point as it would after a real install. A python3 that
# is not Debian's (as pyenv's) stands first on that PATH: the commands must
# not depend on which python3 a user's PATH finds.
#   scripts/test-python.sh            (uses build/linux/libtaverlin.so)
#   TAVERLIN_LIBRARY=/path/libtaverlin.so TAVERLIN_SIM=/path/taverlin-sim scripts/test-python.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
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
install=$("$root/scripts/readme-block.sh" "## Python and python-can" 1)
mkdir -p "$work/home" "$work/repo/bindings"
cp -r "$root/bindings/python" "$work/repo/bindings/python"
# The package takes its version from the top CMakeLists.txt.
cp "$root/CMakeLists.txt" "$work/repo/"
# Its LICENSE is a link to the project's.
cp "$root/LICENSE" "$work/repo/"
# The package's own README shows the same commands.
while IFS= read -r line; do
    grep -qxF -- "$line" "$root/bindings/python/README.md" ||
        { echo "$0: bindings/python/README.md lacks the install line: $line" >&2; exit 1; }
done <<< "$install"
"$root/scripts/foreign-python3.sh" "$work/foreign"
(cd "$work/repo" && env -i HOME="$work/home" PATH="$work/foreign:/usr/bin:/bin" LANG=C.UTF-8 bash -euxc "$install")

python=$(find "$work/home" -path '*/bin/python3' | head -n 1)
cd "$root/bindings/python/tests"
"$python" -m unittest discover --start-directory . --verbose
