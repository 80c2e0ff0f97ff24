#!/usr/bin/env bash
# The main job: build the library, the simulated driver and the example host,
# register the driver in the private Wine prefix and run the host against it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/win

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build" --target krasio krasio_sim krasio-list

prefix=$build/wineprefix
bash "$root/scripts/wine-prefix.sh" setup "$prefix" "$build/bin/krasio_sim.dll"
WINEPREFIX=$prefix WINEDEBUG=-all wine "$build/bin/krasio-list.exe" "$@"
