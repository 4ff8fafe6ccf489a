#!/usr/bin/env bash
# Builds the Debian package and the Python package's wheel and sdist from the
# sources as they are, with Debian's build flags and Debian's python3, in
# build/deb, checks the package with lintian (no error allowed; warnings are
# shown), and copies the three files into OUT (default dist/).
#   scripts/package-deb.sh [OUT]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/dist}
build=$root/build/deb
jobs=$(nproc); [ "$jobs" -le 8 ] || jobs=8

# Dates in the man pages and the changelog are the last commit's, so that a
# rebuild of one commit gives the same files.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
# Debian's hardening and optimisation flags, as a package built by
# debhelper gets them; CMake reads them at the first configure.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"

cmake -S "$root" -B "$build" -G "Unix Makefiles" \
    -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_RPATH=ON \
    -DTAVERLIN_WERROR=ON -DTAVERLIN_TESTS=OFF -DTAVERLIN_DEB_PACKAGE=ON >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)

version=$(sed -n 's/^project(taverlin VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
deb=$build/packaging/deb/package/taverlin_${version}_$(dpkg --print-architecture).deb
wheel=$build/packaging/deb/python-dist/taverlin-$version-py3-none-any.whl
sdist=$build/packaging/deb/python-dist/taverlin-$version.tar.gz
echo "lintian $(basename "$deb"):"
lintian --fail-on error --info "$deb" | sed 's/^/  /'
mkdir -p "$out"
cp "$deb" "$wheel" "$sdist" "$out/"
for file in "$deb" "$wheel" "$sdist"; do echo "$out/$(basename "$file")"; done
