#!/usr/bin/env bash
# Builds the 64-bit Windows DLL (MinGW-w64 x86_64), checks that it is a
# 64-bit PE file with the eighteen exports under their ordinals and only
# system imports, and runs its test suite under 64-bit Wine with linked
# COM-port pairs; then builds the consumer project in tests/consumer against
# an install of it (find_package(taverlin)) and runs that too, and the
# 64-bit taverlin-server with socketcand clients.
#   scripts/test-win64.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

cmake --preset mingw-x86_64 >/dev/null
cmake --build --preset mingw-x86_64 -j2 >/dev/null
# The export check compares against the Linux library too; the server's
# clients and converter are the Linux tools.
cmake --preset linux >/dev/null
cmake --build --preset linux -j2 --target taverlin taverlin-sim taverlin-dump taverlin-send >/dev/null

dll=build/mingw-x86_64/TAVERLIN.dll
format=$(x86_64-w64-mingw32-objdump -f "$dll" | awk '/file format/ {print $NF}')
if [ "$format" != "pei-x86-64" ]; then
    echo "FAIL: $dll is $format, not a 64-bit PE file" >&2
    exit 1
fi
echo "format: $dll is $format"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
TAVERLIN_OBJDUMP=x86_64-w64-mingw32-objdump scripts/check-exports.sh "$dll" build/linux/libtaverlin.so

cmake --install build/mingw-x86_64 --prefix "$work/prefix" >/dev/null
cmake -S tests/consumer -B "$work/consumer" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
    -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
# Windows finds a DLL beside the program.
cp "$work/prefix/bin/TAVERLIN.dll" "$work/consumer/"

# One Wine prefix for both runs: making it takes longer than the tests.
TAVERLIN_WINEARCH=win64 scripts/with-wine-ports.sh bash -c \
    'ctest --preset mingw-x86_64 && echo "installed consumer:" && wine "$0"' "$work/consumer/taverlin_consumer.exe"

echo "64-bit taverlin-server under Wine, clients on Linux:"
scripts/test-server.sh --wine64
