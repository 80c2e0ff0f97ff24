#!/usr/bin/env bash
# Installs what the build and the tests need on Debian, when it is missing.
set -euo pipefail

packages=(mingw-w64 wine wine64 cmake ninja-build g++ googletest libbenchmark-dev libcli11-dev sox)
# The recorder's tests read its files back with sox and with libsndfile (Python's
# soundfile, and numpy for the spectra).
packages+=(python3-soundfile python3-numpy)
# The package test: pkg-config, llvm-dlltool (krasio.lib for MSVC hosts), and
# clang with lld-link to link an MSVC-style host against it.
packages+=(pkgconf llvm lld clang)
# The package's consumers: Go and Rust hosts cross-built for Windows, and an
# MSVC-ABI host on Wine's C runtime headers and import libraries.
packages+=(golang-go rustc libstd-rust-dev-windows libwine-dev)
# ... and a Free Pascal host, with the win64 units built from the sources.
packages+=(fp-compiler fp-utils fpc-source)
# The fuzz targets and the ThreadSanitizer tests: clang with its runtimes
# (the release's default clang, whichever version that is).
packages+=(libclang-rt-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
