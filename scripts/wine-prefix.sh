#!/usr/bin/env bash
# Private Wine prefix for the tests and the tools.
#   wine-prefix.sh setup PREFIX SIM_DLL   create PREFIX if needed, register the simulated driver
#   wine-prefix.sh stop PREFIX            end PREFIX's wineserver
set -euo pipefail
cmd=${1:?usage: wine-prefix.sh setup|stop PREFIX [SIM_DLL]}
prefix=${2:?prefix folder}
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=d;mshtml=d"
case $cmd in
  setup)
    sim=${3:?simulated driver DLL}
    if [ ! -f "$prefix/system.reg" ]; then
      mkdir -p "$prefix"
      wineboot -i >/dev/null 2>&1
    fi
    wine regsvr32 /s "$(winepath -w "$sim")"
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    ;;
  *) echo "unknown command $cmd" >&2; exit 2 ;;
esac
