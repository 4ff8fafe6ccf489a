#!/usr/bin/env bash
# Builds the Linux shared library and the 32-bit Windows DLL.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
for preset in linux mingw-i686; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
scripts/check-exports.sh build/mingw-i686/TAVERLIN.dll build/linux/libtaverlin.so
