#!/usr/bin/env bash
# Installs the Linux build into a temporary prefix and builds the consumer
# project in tests/consumer against it twice: through find_package(taverlin)
# and through pkg-config. Both programs must run and pass. Last, the Python
# binding must find the installed library through the system loader.
#   scripts/test-install.sh        (builds the "linux" preset first)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/linux

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cd "$root"
cmake --preset linux >/dev/null
cmake --build --preset linux -j2 >/dev/null
cmake --install "$build" --prefix "$prefix" >/dev/null
echo "installed into the prefix:"
(cd "$prefix" && find . -type f -o -type l | sort | sed 's/^\./  /')

for required in include/taverlin.h lib/libtaverlin.so lib/pkgconfig/taverlin.pc \
                lib/cmake/taverlin/taverlinConfig.cmake; do
    if [ ! -e "$prefix/$required" ]; then
        echo "FAIL: $required was not installed" >&2
        exit 1
    fi
done

# Installed tools must start without help from the loader's search path.
for tool in "$prefix"/bin/taverlin-*; do
    [ -e "$tool" ] || continue
    if ! "$tool" --help >/dev/null 2>&1; then
        echo "FAIL: the installed $(basename "$tool") does not start" >&2
        exit 1
    fi
    echo "installed tool starts: $(basename "$tool")"
done

echo "find_package(taverlin):"
cmake -S "$root/tests/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/taverlin_consumer"

echo "pkg-config taverlin:"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046 # the flags are separate words
cc -std=c11 -Wall -Wextra -Werror -o "$work/consumer_pc" "$root/tests/consumer/consumer.c" \
    $(pkg-config --cflags --libs taverlin)
LD_LIBRARY_PATH=$(pkg-config --variable=libdir taverlin) "$work/consumer_pc"
echo "Python binding, library from the loader's search path:"
env -u TAVERLIN_LIBRARY PYTHONPATH="$root/bindings/python" PYTHONDONTWRITEBYTECODE=1 \
    LD_LIBRARY_PATH="$prefix/lib" /usr/bin/python3 -c '
from taverlin import _native
info = _native.DeviceInfo()
assert _native.library().VELA_GetDeviceInf(_native.DEVICE_TYPE << 16, info) == 1
print("  loaded", _native.library()._name, "->", info.hardware_type.decode())'
echo "install test passed"
