#!/usr/bin/env bash
# Builds every release file from a clean tree, the committed sources of HEAD
# exported into a fresh folder, and writes them into dist/ (emptied first),
# each named with the release set in project() of the top CMakeLists.txt:
#   taverlin_VERSION_ARCH.deb, taverlin-VERSION-py3-none-any.whl,
#   taverlin-VERSION.tar.gz      (scripts/package-deb.sh)
#   the Windows zip              (scripts/package-windows.sh)
# Refuses to run with changes that are not committed, which the files would
# not contain.
#   scripts/package.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dist=$root/dist

if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
    echo "$0: commit or stash the changes first; the release is built from HEAD" >&2
    exit 1
fi
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
git -C "$root" archive --format=tar HEAD | tar -x -C "$tree"
# The export has no history; the files carry the date of the commit.
SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
export SOURCE_DATE_EPOCH

rm -rf "$dist"
mkdir -p "$dist"
"$tree/scripts/package-deb.sh" "$dist"
"$tree/scripts/package-windows.sh" "$dist"
echo "release files of $(git -C "$root" describe --always --dirty) in $dist:"
(cd "$dist" && ls -l)
