#!/usr/bin/env bash
# Builds everything and runs every test: the pure code natively under
# AddressSanitizer and UndefinedBehaviorSanitizer (the fuzz corpus replays
# included), the concurrent code under ThreadSanitizer, the library under Wine
# against the simulated driver.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
# The Wine tests share one wineserver and several run in real time: more
# than eight at once only makes them wait on each other.
wine_jobs=$(( jobs > 8 ? 8 : jobs ))

"$root/scripts/install-deps.sh"

cmake -S "$root" -B "$root/build/native" -G Ninja
cmake --build "$root/build/native"

# ThreadSanitizer tests of the concurrent code, in a tree of their own, built
# with clang: its instrumentation also checks the bytes that memcpy moves.
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/tsan" -G Ninja -DKRASIO_TSAN=ON
cmake --build "$root/build/tsan"

cmake -S "$root" -B "$root/build/win" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
cmake --build "$root/build/win"

status=0
ctest --test-dir "$root/build/native" -j "$jobs" --output-on-failure || status=1
ctest --test-dir "$root/build/tsan" -j "$jobs" --output-on-failure || status=1
ctest --test-dir "$root/build/win" -j "$wine_jobs" --output-on-failure || status=1
exit $status
