#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, and nothing when
# it is all there already. Needs root (or sudo) only when something is missing.
set -euo pipefail

packages=(
  cmake make g++ pkg-config
  g++-multilib
  googletest libbenchmark-dev
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  wine wine32:i386 wine64
  socat can-utils python3-can python3-serial python3-venv python3-setuptools python3-wheel python3-canmatrix
  libmodbus-dev libasio-dev libboost-dev
  libmosquitto-dev libssl-dev openssl mosquitto python3-paho-mqtt
  chromium chromium-driver python3-selenium
  clang-14 libclang-rt-14-dev llvm-14 lld-14 zip unzip
  dpkg-dev file lintian help2man systemd
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
