#!/usr/bin/env bash
# Compiles a consumer of include/taverlin.h as C89, C99, C11, C++11 and
# C++17, with every warning an error, natively and for 32-bit Windows when
# MinGW is there, and checks that a wrong record size stops a C89 build too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Declarations first and block comments only, as a C89 compiler wants them.
cat > "$work/consumer.c" <<'C'
#include "taverlin.h"

typedef uint32_t (TAVERLIN_CALL *OpenFunction)(uint32_t, uint32_t, uint32_t);

int main(void) {
    OpenFunction open_device = VELA_OpenDevice;
    TAVERLIN_ReceiveRecord record;
    record.frame.dlc = 0;
    return open_device == 0 ? 1 : (int)record.frame.dlc;
}
C
flags=(-pedantic -Wall -Wextra -Werror -fsyntax-only -I "$root/include")
failed=0
check() {
    if "$@" 2> "$work/errors"; then
        echo "header ok: ${*:1:2}"
    else
        echo "header FAILS: $*" >&2
        cat "$work/errors" >&2
        failed=1
    fi
}
for std in c89 c99 c11; do check gcc -std=$std "${flags[@]}" "$work/consumer.c"; done
for std in c++11 c++17; do check g++ -std=$std "${flags[@]}" -x c++ "$work/consumer.c"; done
if command -v i686-w64-mingw32-gcc >/dev/null; then
    for std in c89 c99; do check i686-w64-mingw32-gcc -std=$std "${flags[@]}" "$work/consumer.c"; done
    check i686-w64-mingw32-g++ -std=c++11 "${flags[@]}" -x c++ "$work/consumer.c"
fi

# The size checks must bite where C has no static assertion.
sed 's/sizeof(TAVERLIN_CanFrame) == 16/sizeof(TAVERLIN_CanFrame) == 17/' "$root/include/taverlin.h" > "$work/taverlin.h"
if gcc -std=c89 -fsyntax-only -I "$work" "$work/consumer.c" 2>/dev/null; then
    echo "header FAILS: a wrong record size passes a C89 build" >&2
    failed=1
fi
exit $failed
