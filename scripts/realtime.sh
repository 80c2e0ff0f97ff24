#!/usr/bin/env bash
# Real-time check on demand (not part of the tests): builds the library, the
# simulated driver and krasio-realtime.exe in build/win, registers the
# driver in the build tree's private Wine prefix and captures from it in
# paced mode, reporting late and missed buffer switches.
#
#   bash scripts/realtime.sh                      ten minutes at 48 kHz, 64 frames
#   bash scripts/realtime.sh --seconds 60         a shorter run
#   bash scripts/realtime.sh --rate 96000 --frames 128
# KRASIO_BUILD_DIR chooses another build folder (default build/win).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KRASIO_BUILD_DIR:-$root/build/win}
prefix=$build/wineprefix

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build" --target krasio krasio_sim krasio-realtime

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=d;mshtml=d"
bash "$root/scripts/wine-prefix.sh" setup "$prefix" "$build/bin/krasio_sim.dll"
exec wine "$build/bin/krasio-realtime.exe" "$@"
