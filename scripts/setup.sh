#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine. Idempotent: quick
# when everything is present.
set -euo pipefail

packages=(
  cmake ninja-build
  g++-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686
  libz-mingw-w64-dev nlohmann-json3-dev googletest
  wine wine32:i386
  osslsigncode openssl python3 python3-pytest icoutils
  zip unzip libarchive-tools curl
  # The native fuzzers: clang 16 (libstdc++'s std::source_location needs 15 or later),
  # its sanitizer and libFuzzer runtimes, zlib.
  clang-16 libclang-rt-16-dev zlib1g-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo=()
if ((EUID != 0)); then sudo=(sudo); fi
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
