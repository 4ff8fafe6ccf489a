#!/usr/bin/env bash
# Runs every test: the native suite, taverlin-server with socketcand
# clients natively and under Wine, its monitor page in headless Chromium
# (both servers), the Windows suite (32-bit) under Wine
# with COM ports mapped to pseudo-terminals, the busy-line and paced-write
# checks through the Windows build against the simulator's line model, the
# export checks of both libraries, the public header in C and C++
# consumers, the Python binding,
# the README's session, the install, the Debian and Python release files
# in a scratch root, the 64-bit Windows DLL and server, the Windows release
# archive, the sanitizer builds and a short run of every fuzz target. Installs what is
# missing first. FUZZ_SECONDS sets the time per fuzz target (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

step() { printf '\n==== %s\n' "$*"; }

step "native build and suite"
cmake --preset linux >/dev/null
cmake --build --preset linux
ctest --preset linux

step "taverlin-server with socketcand clients"
scripts/test-server.sh

step "the bus monitor page in headless Chromium"
scripts/test-monitor.sh

step "Windows 32-bit build and suite under Wine"
cmake --preset mingw-i686 >/dev/null
cmake --build --preset mingw-i686
scripts/with-wine-ports.sh ctest --preset mingw-i686

step "Windows taverlin-server under Wine, clients on Linux"
scripts/test-server.sh --wine
step "the bus monitor page of the Windows server under Wine"
scripts/test-monitor.sh --wine
step "busy line and paced writes through the Windows build under Wine"
scripts/with-wine-ports.sh env TAVERLIN_LINE_RECEIVER="$PWD/build/mingw-i686/taverlin-line-receiver.exe" \
    TAVERLIN_LINE_SENDER="$PWD/build/mingw-i686/taverlin-line-sender.exe" \
    build/linux/tools/tests/taverlin_wine_line_tests

step "exports"
scripts/check-exports.sh build/mingw-i686/TAVERLIN.dll build/linux/libtaverlin.so
scripts/check-tool-links.sh build/linux/tools/taverlin-send build/linux/tools/taverlin-dump \
  build/linux/tools/server/taverlin-server

step "public header under C89, C99, C11, C++11 and C++17"
scripts/check-header.sh

step "Python binding and python-can plugin, installed as the README says"
scripts/test-python.sh

step "the README's session without hardware, as written"
scripts/test-readme.sh

step "install and a consumer project"
scripts/test-install.sh

step "the Debian package, the wheel and the sdist, installed into a scratch root"
scripts/test-package.sh

step "Windows 64-bit build, suite and taverlin-server under Wine"
scripts/test-win64.sh

step "Windows release archive: its tools under Wine, its DLLs through MSVC and MinGW import libraries"
scripts/test-windows-kit.sh

step "sanitizers"
scripts/sanitize.sh

step "fuzzing"
scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
