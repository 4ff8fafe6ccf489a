#!/usr/bin/env bash
# Checks the Windows release archive as a user receives it. Unpacked, it
# holds what its README lists, with the project's LICENSE; its 32-bit tools
# run under Wine against the Linux simulator on COM ports mapped to
# pseudo-terminals
# (tests/windows_kit/tools_session.sh); a C program built in Microsoft's
# mode (clang and lld, no C runtime) links against its TAVERLIN.lib alone,
# loads its TAVERLIN.dll as it starts and calls every export, 32- and 64-bit,
# and finds the project version in the version resources of the DLLs and
# the tools (tests/windows_kit/msvc_consumer.c); a C program built by MinGW links
# against its libTAVERLIN.dll.a, 32- and 64-bit.
#   scripts/test-windows-kit.sh [ZIP]
# Without ZIP it makes the archive with scripts/package-windows.sh. Needs the
# Linux tools (cmake --build --preset linux).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
linux_tools=$root/build/linux/tools
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

archive=${1:-}
if [ -z "$archive" ]; then archive=$(scripts/package-windows.sh "$work/dist" | tail -n 1); fi
unzip -q "$archive" -d "$work/unpacked"
kit=$(echo "$work"/unpacked/taverlin-*-windows)
[ -d "$kit" ] || { echo "FAIL: $archive holds no taverlin-VERSION-windows folder" >&2; exit 1; }
version=${kit##*/taverlin-}
version=${version%-windows}
IFS=. read -r major minor patch <<< "$version"

expected=(
    README-Windows.txt LICENSE.txt include/taverlin.h
    bin/TAVERLIN.dll bin/taverlin-dump.exe bin/taverlin-send.exe bin/taverlin-config.exe bin/taverlin-server.exe
    x86/TAVERLIN.dll x86/TAVERLIN.lib x86/libTAVERLIN.dll.a
    x64/TAVERLIN.dll x64/TAVERLIN.lib x64/libTAVERLIN.dll.a
    examples/conf/transparent.ini docs/reference.md docs/CHANGELOG.md licenses/LICENSES.txt licenses/asio.txt licenses/gcc-runtime.txt
    licenses/mingw-w64.txt licenses/uPlot.txt
)
for file in "${expected[@]}"; do
    [ -f "$kit/$file" ] || { echo "FAIL: the archive has no $file" >&2; exit 1; }
done
[ "$(tr -d '\r' < "$kit/LICENSE.txt")" = "$(cat LICENSE)" ] ||
    { echo "FAIL: the archive's LICENSE.txt is not the project's LICENSE" >&2; exit 1; }
for width in x86:pei-i386 x64:pei-x86-64; do
    format=$(x86_64-w64-mingw32-objdump -f "$kit/${width%%:*}/TAVERLIN.dll" | awk '/file format/ {print $NF}')
    [ "$format" = "${width#*:}" ] || { echo "FAIL: ${width%%:*}/TAVERLIN.dll is $format" >&2; exit 1; }
done
echo "archive: $(basename "$archive") holds the ${#expected[@]} files looked for; version $version"

# Each program in a folder of its own, beside the DLL of its width, as an
# application ships it.
for arch in x86 x64; do
    case $arch in
    x86) target=i686 mingw=i686-w64-mingw32-gcc ;;
    x64) target=x86_64 mingw=x86_64-w64-mingw32-gcc ;;
    esac
    out=$work/$arch
    mkdir -p "$out"
    cp "$kit/$arch/TAVERLIN.dll" "$out/"
    for system in kernel32 version; do
        scripts/msvc-import-library.sh "$arch" "tests/windows_kit/$system.def" "${system^^}.dll" "$out/$system.lib"
    done
    clang-14 --target="$target-pc-windows-msvc" -ffreestanding -nostdlib -fuse-ld=lld -O1 -Wall -Wextra -Werror \
        -I "$kit/include" -DTAVERLIN_EXPECTED_VERSION="\"$version\"" -DTAVERLIN_EXPECTED_MAJOR="$major" \
        -DTAVERLIN_EXPECTED_MINOR="$minor" -DTAVERLIN_EXPECTED_PATCH="$patch" \
        tests/windows_kit/msvc_consumer.c "$kit/$arch/TAVERLIN.lib" "$out/kernel32.lib" "$out/version.lib" \
        -Wl,-entry:start -Wl,-subsystem:console -Wl,-nodefaultlib -o "$out/msvc_consumer.exe"
    "$mingw" -std=c11 -Wall -Wextra -Werror -I "$kit/include" tests/consumer/consumer.c \
        "$kit/$arch/libTAVERLIN.dll.a" -o "$out/mingw_consumer.exe"
done

# Both programs of a width in one prefix: making one takes longer than
# they run. The tools' version resources are looked at by the 32-bit one.
versioned=$(printf '%s;' "$kit"/bin/*.exe)
scripts/with-wine-ports.sh bash -c 'tests/windows_kit/tools_session.sh "$0" "$1" &&
    tests/windows_kit/run_consumers.sh "$2" 32-bit "$3"' "$kit" "$linux_tools" "$work/x86" "$versioned"
TAVERLIN_WINEARCH=win64 scripts/with-wine-ports.sh tests/windows_kit/run_consumers.sh "$work/x64" 64-bit ""
echo "test-windows-kit: the archive's tools, libraries and import libraries work"
