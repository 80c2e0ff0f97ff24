#!/usr/bin/env bash
# A library-only build (-DKRASIO_BUILD_TESTS=OFF) configures, builds and
# installs without GoogleTest and without running Wine: the GoogleTest
# folder points nowhere, and the Wine commands found first on PATH fail and
# leave a mark if anything runs them. The installed tree holds the library,
# the recorder and the package files, and no simulated driver.
#   library_only.sh SOURCE_DIR WORK_DIR
set -uo pipefail
source=$1 work=$2
rm -rf "$work"
mkdir -p "$work/shims"
for tool in wine wine64 wineserver wineboot winepath; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/ran-wine"\nexit 1\n' "$tool" "$work" >"$work/shims/$tool"
  chmod +x "$work/shims/$tool"
done
passed=0 failed=0
ok() { echo "ok: $*"; passed=$((passed + 1)); }
bad() { echo "FAILED: $*"; failed=$((failed + 1)); }

export PATH="$work/shims:$PATH"
if cmake -S "$source" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-w64-x86_64.cmake" \
     -DKRASIO_BUILD_TESTS=OFF -DKRASIO_GTEST_SOURCE_DIR="$work/no-googletest" >"$work/build.log" 2>&1 &&
   cmake --build "$work/build" >>"$work/build.log" 2>&1 &&
   cmake --install "$work/build" --prefix "$work/prefix" >>"$work/build.log" 2>&1; then
  ok "configured, built and installed"
else
  bad "library-only build (see $work/build.log)"; tail -20 "$work/build.log"
fi
[ -e "$work/ran-wine" ] && bad "Wine was run: $(tr '\n' ';' <"$work/ran-wine")" || ok "Wine was not run"
for f in bin/krasio.dll bin/krasio.exe include/krasio.h include/krasio_c.h include/krasio_records.h include/krasio.hpp lib/libkrasio.dll.a \
         lib/cmake/krasio/krasio-config.cmake lib/pkgconfig/krasio.pc LICENSE; do
  [ -f "$work/prefix/$f" ] || bad "not installed: $f"
done
[ -e "$work/prefix/bin/krasio_sim.dll" ] && bad "the simulated driver was installed" || ok "no simulated driver"
[ -e "$work/build/bin/krasio_sim.dll" ] && bad "the simulated driver was built" || ok "the simulated driver was not built"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
