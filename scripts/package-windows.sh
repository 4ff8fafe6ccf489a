#!/usr/bin/env bash
# Builds the Windows release from the sources in build folders of its own
# (made afresh each time) and writes dist/taverlin-VERSION-windows.zip:
#   bin/        the 32-bit tools and the 32-bit TAVERLIN.dll they load
#   x86/ x64/   TAVERLIN.dll with an import library for Microsoft's linker
#               (TAVERLIN.lib) and one for MinGW (libTAVERLIN.dll.a)
#   include/    taverlin.h
#   examples/   the example configurations
#   docs/       the reference (every INI key, each mode's byte layout) and
#               the changes of each release
#   licenses/   the licences of what is linked into the binaries
#   LICENSE.txt TAVERLIN's own licence
#   README-Windows.txt
# The version is the project's (project(... VERSION ...)). Prints the path
# of the archive on its last line.
#   scripts/package-windows.sh [OUT_DIR]     (default: dist)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=$(mkdir -p "${1:-dist}" && cd "${1:-dist}" && pwd)
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))

# Release builds of the DLL (both widths) and of the 32-bit tools.
build_windows() {
    local arch=$1 dir=build/package-windows-$1
    shift
    rm -rf "$dir"
    cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$arch.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DTAVERLIN_WERROR=ON -DTAVERLIN_TESTS=OFF >/dev/null
    cmake --build "$dir" -j "$jobs" --target "$@" >/dev/null
}
build_windows i686 taverlin taverlin-dump taverlin-send taverlin-config taverlin-server
build_windows x86_64 taverlin
win32=build/package-windows-i686
win64=build/package-windows-x86_64
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$win32/CMakeCache.txt")
[ -n "$version" ] || { echo "package-windows: no project version in $win32/CMakeCache.txt" >&2; exit 1; }

name=taverlin-$version-windows
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
kit=$stage/$name
mkdir -p "$kit"/{bin,x86,x64,include,examples/conf,docs,licenses}

# The libraries: the DLL, MinGW's import library from the build, and
# Microsoft's, from the exports under their stdcall names.
cp "$win32/TAVERLIN.dll" "$win32/libTAVERLIN.dll.a" "$kit/x86/"
cp "$win64/TAVERLIN.dll" "$win64/libTAVERLIN.dll.a" "$kit/x64/"
i686-w64-mingw32-strip --strip-unneeded "$kit/x86/TAVERLIN.dll"
x86_64-w64-mingw32-strip --strip-unneeded "$kit/x64/TAVERLIN.dll"
for arch in x86 x64; do
    scripts/msvc-import-library.sh "$arch" src/api/taverlin_stdcall.def TAVERLIN.dll "$kit/$arch/TAVERLIN.lib"
done

# The tools run on 32- and 64-bit Windows alike, with the 32-bit DLL beside
# them.
for tool in taverlin-dump taverlin-send taverlin-config taverlin-server; do
    i686-w64-mingw32-strip --strip-unneeded -o "$kit/bin/$tool.exe" "$win32/$tool.exe"
done
cp "$kit/x86/TAVERLIN.dll" "$kit/bin/"

cp include/taverlin.h "$kit/include/"
cp examples/conf/*.ini "$kit/examples/conf/"
cp docs/reference.md CHANGELOG.md "$kit/docs/"

# Notepad shows LF-only text as one line.
crlf() { sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' "$1" > "$2"; }
crlf packaging/windows/README-Windows.txt "$kit/README-Windows.txt"
crlf LICENSE "$kit/LICENSE.txt"
crlf packaging/windows/LICENSES.txt "$kit/licenses/LICENSES.txt"
# What is linked in: libgcc, libstdc++ and winpthreads statically (with
# MinGW-w64's start-up code), Asio's headers into the tools, Boost.Beast's
# and uPlot into the server.
crlf /usr/share/doc/gcc-mingw-w64-base/copyright "$kit/licenses/gcc-runtime.txt"
crlf /usr/share/common-licenses/GPL-3 "$kit/licenses/GPL-3.txt"
crlf /usr/share/doc/mingw-w64-common/copyright "$kit/licenses/mingw-w64.txt"
crlf /usr/share/doc/libasio-dev/copyright "$kit/licenses/asio.txt"
crlf tools/server/monitor/page/vendor/uPlot.LICENSE "$kit/licenses/uPlot.txt"

# Every file dated by the last commit (SOURCE_DATE_EPOCH, which
# scripts/package.sh sets, in an export without history) rather than by the
# hour of the build.
stamp=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
find "$kit" -exec touch -h -d "@$stamp" {} +
archive=$out/$name.zip
rm -f "$archive"
(cd "$stage" && find "$name" -print | LC_ALL=C sort | zip -q -X -D "$archive" -@)
echo "$archive"
