#!/usr/bin/env bash
# Builds the release files of Debian and Python (scripts/package-deb.sh,
# which also has lintian check the package) and tries them as a user would,
# without touching the machine's own packages: the .deb unpacked into a
# scratch root, its tools found through PATH and its library through
# LD_LIBRARY_PATH. There taverlin-sim, taverlin-send and taverlin-dump run
# against each other with the packaged example configuration, a consumer
# project finds the library through its CMake package and through
# pkg-config, and the Python package finds it from the .deb's own files,
# from the wheel (installed with the README's commands) and from the sdist,
# each in a virtual environment that sees Debian's python-can; and from the
# wheel's install with the library in the package's folder. The packaged
# systemd unit is the example's, its sandbox rated by systemd-analyze
# (scripts/check-systemd-unit.sh).
#   scripts/test-package.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/typed-sim.sh
. "$root/scripts/typed-sim.sh"
work=$(mktemp -d)
trap 'stop_typed_sim; rm -rf "$work"' EXIT
fail() { echo "test-package: FAIL: $*" >&2; exit 1; }

"$root/scripts/package-deb.sh" "$work/dist"
version=$(sed -n 's/^project(taverlin VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
deb=$work/dist/taverlin_${version}_$(dpkg --print-architecture).deb
wheel=$work/dist/taverlin-$version-py3-none-any.whl
sdist=$work/dist/taverlin-$version.tar.gz
for file in "$deb" "$wheel" "$sdist"; do [ -f "$file" ] || fail "no $(basename "$file")"; done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
# The licence, MIT: LICENSE's text in the package's copyright file (for the
# package's own files, "Files: *"), and in the wheel and the sdist beside
# their metadata's licence fields.
licence_text() { sed -n '/^Permission is hereby granted/,$p'; }
copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/taverlin/copyright) || fail "the package has no copyright file"
[ "$(awk 'BEGIN { RS = ""; FS = "\n" } $1 == "Files: *" { for (i = 2; i <= NF; i++) if ($i ~ /^License:/) print $i }' <<< "$copyright")" = "License: MIT" ] ||
    fail "the copyright file does not give the MIT licence for the package's own files"
[ "$(awk 'BEGIN { RS = ""; FS = "\n" } $1 == "License: MIT" { for (i = 2; i <= NF; i++) print ($i == " ." ? "" : substr($i, 2)) }' <<< "$copyright")" = \
  "$(licence_text < "$root/LICENSE")" ] || fail "the copyright file does not hold LICENSE's text as the MIT licence"
check_python_licence() {
    local name=$1 metadata=$2 licence=$3 field
    for field in "License: MIT" "Classifier: License :: OSI Approved :: MIT License" "License-File: LICENSE"; do
        grep -qxF "$field" <<< "$metadata" || fail "the $name's metadata lacks '$field'"
    done
    [ "$licence" = "$(cat "$root/LICENSE")" ] || fail "the $name's LICENSE is not the project's"
}
check_python_licence wheel "$(unzip -p "$wheel" "taverlin-$version.dist-info/METADATA")" \
    "$(unzip -p "$wheel" "taverlin-$version.dist-info/LICENSE")"
check_python_licence sdist "$(tar -xOzf "$sdist" "taverlin-$version/PKG-INFO")" "$(tar -xOzf "$sdist" "taverlin-$version/LICENSE")"
echo "the MIT licence in the package's copyright file, the wheel and the sdist: ok"
# The README's command names the package that is built.
apt_install=$("$root/scripts/readme-block.sh" "### Debian 12" 1 "$root/README.md")
[ "$(cd "$work/dist" && eval "echo ${apt_install##* }")" = "./$(basename "$deb")" ] ||
    fail "the README's '$apt_install' does not name $(basename "$deb")"

scratch=$work/root
dpkg-deb -x "$deb" "$scratch"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=$scratch/usr/lib/$multiarch
docdir=$scratch/usr/share/doc/taverlin
for required in usr/include/taverlin.h usr/lib/$multiarch/libtaverlin.so "usr/lib/$multiarch/libtaverlin.so.$version" \
                usr/lib/$multiarch/pkgconfig/taverlin.pc usr/lib/$multiarch/cmake/taverlin/taverlinConfig.cmake \
                usr/lib/python3/dist-packages/taverlin/can_plugin.py \
                "usr/lib/python3/dist-packages/taverlin-$version.dist-info/entry_points.txt" \
                usr/share/doc/taverlin/copyright usr/share/doc/taverlin/CHANGELOG.md \
                usr/share/doc/taverlin/examples/taverlin-server.service; do
    [ -e "$scratch/$required" ] || fail "the package lacks $required"
done
# grep reads to the end: with pipefail, a writer cut off by grep -q's early
# exit would fail the pipeline.
objdump -p "$libdir/libtaverlin.so.$version" | grep -E 'SONAME +libtaverlin\.so\.0$' >/dev/null || fail "the library's soname is not libtaverlin.so.0"
[ "$(readlink "$libdir/libtaverlin.so.0")" = "libtaverlin.so.$version" ] || fail "libtaverlin.so.0 does not name the library"
packaged_unit=$docdir/examples/taverlin-server.service
cmp -s "$packaged_unit" <(sed 's|/usr/local/bin/|/usr/bin/|g' "$root/examples/systemd/taverlin-server.service") ||
    fail "the packaged unit is not examples/systemd/taverlin-server.service with the packaged server"
grep -qx "ExecStart=/usr/bin/taverlin-server .*" "$packaged_unit" ||
    fail "the example unit does not start the packaged server"
"$root/scripts/check-systemd-unit.sh" "$packaged_unit" "$scratch/usr/bin/taverlin-server" | sed 's/^/  /'

export PATH=$scratch/usr/bin:$PATH LD_LIBRARY_PATH=$libdir
unset TAVERLIN_LIBRARY
for tool in taverlin-sim taverlin-dump taverlin-send taverlin-config taverlin-server; do
    [ "$(command -v "$tool")" = "$scratch/usr/bin/$tool" ] || fail "$tool is not the packaged one"
    # A packaged program finds its library where the system's loader looks,
    # not through a search path of its own.
    ! readelf -d "$scratch/usr/bin/$tool" | grep -E 'RPATH|RUNPATH' >/dev/null || fail "$tool has a library search path"
    case $tool in
        taverlin-dump|taverlin-send|taverlin-server)
            ldd "$scratch/usr/bin/$tool" | grep "libtaverlin.so.0 => $libdir/" >/dev/null ||
                fail "$tool does not load the packaged library";;
    esac
    [ "$("$tool" --version)" = "$tool $version" ] || fail "$tool --version does not say $tool $version"
    [ -f "$scratch/usr/share/man/man1/$tool.1.gz" ] || fail "no man page for $tool"
done
echo "package contents, soname, tools' versions and man pages: ok"

# The simulator with a person typing a frame into it, and the tools, as in
# the README's session.
ini=$docdir/examples/transparent.ini
cd "$work"
start_typed_sim "7FF#0102" "$work/com3" taverlin-sim --config "$ini" --link "$work/com3" ||
    { cat sim.err >&2; fail "the simulator made no link"; }
export TAVERLIN_COM3=$work/com3
timeout 60 taverlin-send COM3 "$ini" 123#1122 || fail "taverlin-send failed"
timeout 60 taverlin-dump -n 1 COM3 "$ini" > dump.out || fail "taverlin-dump failed"
for _ in $(seq 100); do grep -q ' 123#1122$' sim.out && break; sleep 0.1; done
grep -q ' 123#1122$' sim.out || { cat sim.out sim.err >&2; fail "the sent frame did not reach the bus"; }
grep -q ' COM3 7FF#0102$' dump.out || { cat dump.out >&2; fail "taverlin-dump did not print the bus's frame"; }
stop_typed_sim
unset TAVERLIN_COM3
echo "taverlin-sim, taverlin-send and taverlin-dump from the package: ok"

cmake -S "$root/tests/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$scratch/usr" >/dev/null
grep -qx "taverlin_DIR:PATH=$libdir/cmake/taverlin" "$work/consumer/CMakeCache.txt" ||
    fail "find_package(taverlin) did not find the packaged CMake package"
cmake --build "$work/consumer" >/dev/null
"$work/consumer/taverlin_consumer" | sed 's/^/  find_package: /'
# The package's .pc file names the installed folders plainly; the sysroot
# puts them in the unpacked copy.
export PKG_CONFIG_PATH=$libdir/pkgconfig PKG_CONFIG_SYSROOT_DIR=$scratch
[ "$(pkg-config --variable=includedir taverlin)" = "$scratch/usr/include" ] ||
    fail "pkg-config names the header's folder otherwise than /usr/include"
[ "$(pkg-config --variable=libdir taverlin)" = "$scratch/usr/lib/$multiarch" ] ||
    fail "pkg-config names the library's folder otherwise than /usr/lib/$multiarch"
# shellcheck disable=SC2046 # the flags are separate words
cc -std=c11 -Wall -Wextra -Werror -o "$work/consumer_pc" "$root/tests/consumer/consumer.c" \
    $(pkg-config --cflags --libs taverlin)
"$work/consumer_pc" | sed 's/^/  pkg-config: /'
echo "a consumer project through the CMake package and pkg-config: ok"

check=$root/tests/package/check_python_install.py
export PYTHONDONTWRITEBYTECODE=1
echo "Python package of the .deb, Debian's python3:"
PYTHONPATH=$scratch/usr/lib/python3/dist-packages /usr/bin/python3 "$check" "$version" "$libdir"
# The wheel installed with the README's commands, as written, in the folder
# of the release files, into a fresh home with only the system's programs
# behind a python3 that is not Debian's (as pyenv's on such machines).
install=$("$root/scripts/readme-block.sh" "### Python" 1 "$root/README.md")
mkdir "$work/home"
"$root/scripts/foreign-python3.sh" "$work/foreign"
(cd "$work/dist" &&
    env -i HOME="$work/home" PATH="$work/foreign:/usr/bin:/bin" LANG=C.UTF-8 bash -euc "$install" >/dev/null)
echo "the wheel, installed as the README says, library from the package:"
"$work/home/.venvs/taverlin/bin/python3" "$check" "$version" "$libdir"
/usr/bin/python3 -m venv --system-site-packages "$work/venv-sdist"
"$work/venv-sdist/bin/pip" install --quiet --no-index --no-deps --no-build-isolation "$sdist"
echo "the sdist in a virtual environment, library from the package:"
"$work/venv-sdist/bin/python3" "$check" "$version" "$libdir"
site=$("$work/home/.venvs/taverlin/bin/python3" -c 'import os, taverlin; print(os.path.dirname(taverlin.__file__))')
cp "$libdir/libtaverlin.so.$version" "$site/libtaverlin.so"
echo "the wheel's install with the library in the package's folder, no library path:"
env -u LD_LIBRARY_PATH "$work/home/.venvs/taverlin/bin/python3" "$check" "$version" "$site"
echo "test-package: the Debian and Python release files work"
