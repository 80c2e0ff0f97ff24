#!/usr/bin/env bash
# The main job: build what is missing (the library, the simulated driver and
# the recorder), register the simulated driver in the private Wine prefix,
# record a few seconds from it into a WAV file and print the summary.
#
#   bash scripts/run.sh                  record 3 s from the simulator into build/win/demo.wav
#   bash scripts/run.sh ARGS...          run the recorder with these arguments instead,
#                                        e.g. `bash scripts/run.sh probe 0`
# KRASIO_BUILD_DIR chooses another build folder (default build/win).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KRASIO_BUILD_DIR:-$root/build/win}
prefix=$build/wineprefix

# With arguments the recorder's output is the point (`run.sh list --json |
# jq`): everything before it goes to standard error.
if [ $# -gt 0 ]; then exec 3>&1 1>&2; else exec 3>&1; fi
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
# The whole package (library, recorder, simulated driver, krasio.lib), so
# that `cmake --install` of this tree finds all of it.
cmake --build "$build" --target krasio_package

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=d;mshtml=d"
# Wine's background programs started here must not hold the saved output
# (fd 3) open, or a reader of it would wait for them to end.
registered() { wine reg query 'HKLM\Software\ASIO\KrAsio Simulator' >/dev/null 2>&1 3>&-; }
bash "$root/scripts/wine-prefix.sh" setup "$prefix" "$build/bin/krasio_sim.dll" 3>&-
# The first boot of a new prefix can still be settling when the driver is
# registered; register again when the entry did not stick.
if ! registered; then
  wineserver -w 3>&-
  bash "$root/scripts/wine-prefix.sh" setup "$prefix" "$build/bin/krasio_sim.dll" 3>&-
fi

if [ $# -gt 0 ]; then
  exec wine "$build/bin/krasio.exe" "$@" 1>&3 3>&-
fi
exec 1>&3 3>&-

wav=$build/demo.wav
status=0
wine "$build/bin/krasio.exe" record "KrAsio Simulator" -o "$(winepath -w "$wav")" --seconds 3 || status=$?
if [ "$status" -eq 0 ] && command -v soxi >/dev/null; then
  echo "$wav: $(soxi -r "$wav") Hz, $(soxi -c "$wav") channels, $(soxi -D "$wav") s"
  for channel in $(seq 1 "$(soxi -c "$wav")"); do
    echo "  channel $channel: $(sox "$wav" -n remix "$channel" stat 2>&1 | sed -n 's/^Rough *frequency: *//p') Hz"
  done
fi
exit "$status"
