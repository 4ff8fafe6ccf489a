#!/usr/bin/env bash
# Installs the Python package with the README's own commands, as written,
# offline, into a fresh home folder under WORK with only the system's
# programs on the PATH (as on a fresh Debian 12 machine), so that python-can
# finds the package's interfaces through its entry points as it would after
# a real install. A python3 that is not Debian's (as pyenv's) stands first
# on that PATH: the commands must not depend on which python3 a user's PATH
# finds. Prints the environment's python3; the install's own output goes to
# standard error.
#   python=$(scripts/install-python-package.sh "$work")
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$1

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
(cd "$work/repo" && env -i HOME="$work/home" PATH="$work/foreign:/usr/bin:/bin" LANG=C.UTF-8 bash -euxc "$install") >&2

find "$work/home" -path '*/bin/python3' | head -n 1
