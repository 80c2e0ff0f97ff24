#!/usr/bin/env bash
# Builds the Release DLL alone (cross, no tests) in build/release-size and
# prints how much of it the conversion kernels take: the code and tables of
# the 16-bit kernels (namespace krasio::kernels) and of the stream kernels
# (krasio::stream and its two entry points), summed from the symbol sizes
# `x86_64-w64-mingw32-nm --size-sort -S` reports, and the size of the DLL
# once stripped.
#
#   bash bench/kernel_size.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release-size}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DKRASIO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target krasio >/dev/null

dll=$build/bin/krasio.dll
stripped=$(mktemp)
trap 'rm -f "$stripped"' EXIT
x86_64-w64-mingw32-strip --strip-all -o "$stripped" "$dll"

x86_64-w64-mingw32-nm --size-sort -S -C "$dll" | python3 -c '
import re, sys
groups = {"16-bit kernels": 0, "stream kernels": 0}
sets = {}
for line in sys.stdin:
    parts = line.split(None, 3)
    if len(parts) < 4:
        continue
    size, name = int(parts[1], 16), parts[3]
    if "krasio::kernels" in name:
        group = "16-bit kernels"
    elif re.search(r"krasio::(stream\b|convert_stream|make_stream_converter)", name):
        group = "stream kernels"
    else:
        continue
    groups[group] += size
    # The instruction set: the first template argument of a kernel
    # (Sse<true> is SSE4.1, Avx512<true> the set with VBMI), or the prefix
    # of a table.
    tag = re.search(r"<[^<>]*?::(Sse2|Sse41|Sse|Avx2|Avx512|Generic)\b(<(true|false)>)?", name)
    if tag:
        kind = tag.group(1).lower()
        if kind == "sse":
            kind = "sse41" if tag.group(3) == "true" else "sse2"
        elif kind == "avx512" and tag.group(3) == "true":
            kind = "avx512vbmi"
    else:
        prefix = re.search(r"::(sse2|sse41|avx2|avx512vbmi|avx512|generic)_", name)
        kind = prefix.group(1) if prefix else "shared"
    key = (group, kind)
    sets[key] = sets.get(key, 0) + size
for (group, kind), size in sorted(sets.items()):
    print(f"  {group:15} {kind:11} {size / 1024:6.1f} KiB")
for group, size in groups.items():
    print(f"{group:17} {size / 1024:6.1f} KiB")
total = sum(groups.values())
label = "all kernels"
print(f"{label:17} {total / 1024:6.1f} KiB ({total:,} bytes)")
'
printf '%-17s %s bytes\n' "stripped DLL" "$(stat -c %s "$stripped")"
