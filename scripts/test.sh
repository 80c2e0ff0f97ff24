#!/usr/bin/env bash
# Builds everything and runs every test: the pure code natively under
# AddressSanitizer and UndefinedBehaviorSanitizer, the library under Wine
# against the simulated driver.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/scripts/install-deps.sh"

cmake -S "$root" -B "$root/build/native" -G Ninja
cmake --build "$root/build/native"

cmake -S "$root" -B "$root/build/win" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
cmake --build "$root/build/win"

status=0
ctest --test-dir "$root/build/native" -j "$jobs" --output-on-failure || status=1
ctest --test-dir "$root/build/win" -j "$jobs" --output-on-failure || status=1
exit $status
