#!/usr/bin/env bash
# Runs every test: the native suite, then the Windows suite under Wine with
# COM ports mapped to pseudo-terminals, then the export checks of both
# libraries. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake --preset linux >/dev/null
cmake --build --preset linux
ctest --preset linux

cmake --preset mingw-i686 >/dev/null
cmake --build --preset mingw-i686
scripts/with-wine-ports.sh ctest --preset mingw-i686

scripts/check-exports.sh build/mingw-i686/TAVERLIN.dll build/linux/libtaverlin.so
