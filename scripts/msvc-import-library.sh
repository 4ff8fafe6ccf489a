#!/usr/bin/env bash
# Makes an import library for Microsoft's linker (COFF, as lib.exe makes
# one) from a .def file that lists the exports under their 32-bit stdcall
# names (Name@argument-bytes), with Debian's LLVM:
#   x86: a 32-bit MSVC program asks for _Name@8; each such symbol imports
#        the undecorated export Name (-k).
#   x64: there is no decoration; the names without their @N.
#   scripts/msvc-import-library.sh x86|x64 STDCALL.def DLL-NAME OUT.lib
set -euo pipefail
if [ "$#" -ne 4 ]; then
    echo "usage: $0 x86|x64 STDCALL.def DLL-NAME OUT.lib" >&2
    exit 2
fi
arch=$1 def=$2 dll=$3 out=$4
dlltool=llvm-dlltool-14
case "$arch" in
x86) "$dlltool" -m i386 -D "$dll" -d "$def" -k -l "$out" ;;
x64)
    plain=$(mktemp)
    trap 'rm -f "$plain"' EXIT
    sed 's/^\([[:space:]]*[A-Za-z_][A-Za-z0-9_]*\)@[0-9][0-9]*/\1/' "$def" > "$plain"
    "$dlltool" -m i386:x86-64 -D "$dll" -d "$plain" -l "$out"
    ;;
*)
    echo "$0: architecture '$arch' is neither x86 nor x64" >&2
    exit 2
    ;;
esac
