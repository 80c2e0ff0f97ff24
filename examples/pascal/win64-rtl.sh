#!/usr/bin/env bash
# Builds Free Pascal's run-time library for 64-bit Windows from Debian's
# fpc-source into DEST (a few seconds): Debian's fpc brings the Linux units
# only. Compile Windows programs then with
#   ppcx64 -Twin64 -FuDEST/win64/units/x86_64-win64 program.pas
# (the folder this script prints last).
#   win64-rtl.sh DEST
set -euo pipefail
dest=${1:?usage: win64-rtl.sh DEST}
version=$(ppcx64 -iV)
source=/usr/share/fpcsrc/$version/rtl
[ -d "$source" ] || { echo "win64-rtl.sh: $source is missing: install fpc-source" >&2; exit 1; }
rm -rf "$dest"
mkdir -p "$dest"
cp -r "$source/." "$dest"
# The packaged sources lack this generated include of the x86_64 make rules;
# the Windows build needs nothing from it.
touch "$dest/x86_64/makefile.cpu"
(cd "$dest/win64" && fpcmake -Tx86_64-win64 Makefile.fpc >/dev/null)
make -C "$dest/win64" OS_TARGET=win64 CPU_TARGET=x86_64 FPC="$(command -v ppcx64)" >"$dest/build.log" 2>&1 ||
  { tail -20 "$dest/build.log" >&2; exit 1; }
units=$dest/win64/units/x86_64-win64
[ -f "$units/system.ppu" ] || { echo "win64-rtl.sh: no system unit built (see $dest/build.log)" >&2; exit 1; }
echo "$units"
